import { render } from "preact";
import "./index.css";
import { App } from "./App.jsx";

render(<App />, document.getElementById("root"));
