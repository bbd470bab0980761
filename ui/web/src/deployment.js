// The deployment's server address. The shell sets `window.__VK__` before the
// page's scripts run ({ serverHost, mapUrl }); without it the built-in host
// is used. Read on each call so a test can change it.

export const DEFAULT_SERVER_HOST = "mc.ostrelle.example";

function injected() {
  const vk = typeof window !== "undefined" ? window.__VK__ : undefined;
  return vk && typeof vk === "object" ? vk : {};
}

/** @returns {string} the host shown on the status card */
export function serverHost() {
  const { serverHost: host } = injected();
  return typeof host === "string" && host !== "" ? host : DEFAULT_SERVER_HOST;
}

/** @returns {string} the web map's address on the server's HTTPS endpoint */
export function mapUrl() {
  const { mapUrl: url } = injected();
  if (typeof url === "string" && url !== "") return url;
  return `https://${serverHost()}/map/`;
}
