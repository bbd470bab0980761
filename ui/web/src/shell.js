// The shell's script client: the page's only way to reach the back-end and
// its own window. Runs on the web view's single script thread.
//
// Transport. Before the page's scripts run, the shell injects
// `window.__VK_IPC__` with two functions:
//
//   invoke(cmd, args) -> Promise
//       Runs a command by name with a JSON object of named arguments. The
//       promise resolves with the command's JSON answer and rejects with its
//       error value (the back-end's error text as a string, or the shell's own
//       refusal text). Back-end commands go by their own name ("load_config",
//       "get_status", ...); commands without arguments send {}.
//   transformCallback(fn) -> number
//       Registers a page callback and returns its numeric id. The shell later
//       calls fn({ event, id, payload }) for each event delivered to it.
//
// Plugin commands, invoked by these exact names:
//   "plugin:event|listen"      { event, target: { kind: "Any" }, handler: <callback id> }
//                              -> resolves with the listener's event id (number)
//   "plugin:event|unlisten"    { event, eventId }
//                              (the shell may forget the listener's callback then)
//   "plugin:window|minimize"   { label: "main" }
//   "plugin:window|close"      { label: "main" }
//
// Tests replace the transport by assigning another object to
// `window.__VK_IPC__`; it is looked up on every call.

/** The page's one window. */
export const WINDOW_LABEL = "main";

/**
 * @typedef {object} Transport
 * @property {(cmd: string, args: object) => Promise<unknown>} invoke
 * @property {(fn: (message: {event: string, id: number, payload: unknown}) => void) => number} transformCallback
 */

/** @returns {Transport} */
function transport() {
  const ipc = typeof window !== "undefined" ? window.__VK_IPC__ : undefined;
  if (!ipc || typeof ipc.invoke !== "function") {
    throw new Error("shell transport unavailable");
  }
  return ipc;
}

/**
 * Invokes a command by name. Always answers through the promise, also when
 * the transport is missing or throws.
 * @param {string} cmd
 * @param {object} [args]
 * @returns {Promise<unknown>}
 */
export function invoke(cmd, args = {}) {
  try {
    return Promise.resolve(transport().invoke(cmd, args));
  } catch (err) {
    return Promise.reject(err);
  }
}

/**
 * Listens to a back-end event.
 * @param {string} event
 * @param {(message: {event: string, id: number, payload: unknown}) => void} handler
 * @returns {Promise<() => Promise<unknown>>} resolves with the stop function
 */
export async function listen(event, handler) {
  // Cleared by the stop function before the shell is told, so a delivery
  // already under way never reaches a stopped listener.
  let active = true;
  const callbackId = transport().transformCallback((message) => {
    if (active) handler(message);
  });
  const eventId = await invoke("plugin:event|listen", {
    event,
    target: { kind: "Any" },
    handler: callbackId,
  });
  return () => {
    active = false;
    return invoke("plugin:event|unlisten", { event, eventId });
  };
}

/** @returns {Promise<unknown>} */
export function minimize() {
  return invoke("plugin:window|minimize", { label: WINDOW_LABEL });
}

/** @returns {Promise<unknown>} */
export function close() {
  return invoke("plugin:window|close", { label: WINDOW_LABEL });
}
