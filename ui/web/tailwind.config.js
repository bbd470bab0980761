/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{js,jsx}"],
  theme: {
    extend: {
      colors: {
        ink: "#0e0f13",
        panel: "#171922",
        edge: "#2c3040",
        grass: "#5fae3a",
        grasshi: "#7ed957",
        danger: "#ff5555",
      },
      fontFamily: {
        // The reset uses these for the page text and for code elements.
        sans: ['"VT323"', "monospace"],
        mono: ['"VT323"', "monospace"],
      },
    },
  },
  plugins: [],
};
