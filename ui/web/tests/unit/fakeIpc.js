// A stand-in for the shell's transport (window.__VK_IPC__): records every
// invocation, answers back-end commands through per-command handlers and
// delivers events to the callbacks registered through "plugin:event|listen".

export const DEFAULTS = { nick: "", ram_mb: 4096, java_path: null, vpn_enabled: false };

/** A promise with its resolve and reject exposed. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * @param {Record<string, (args: object) => unknown>} handlers answers per
 *   command name; a handler may return a value, a promise, or throw to reject.
 *   Commands without a handler answer null.
 */
export function installFakeIpc(handlers = {}) {
  const calls = [];
  const callbacks = new Map();
  const listeners = new Map();
  let nextCallback = 1;
  let nextEvent = 100;

  const ipc = {
    invoke(cmd, args) {
      calls.push({ cmd, args: structuredClone(args) });
      const handler = handlers[cmd];
      if (handler) {
        try {
          return Promise.resolve(handler(args));
        } catch (err) {
          return Promise.reject(err);
        }
      }
      if (cmd === "plugin:event|listen") {
        const id = nextEvent++;
        listeners.set(id, { event: args.event, handler: args.handler });
        return Promise.resolve(id);
      }
      if (cmd === "plugin:event|unlisten") {
        listeners.delete(args.eventId);
      }
      return Promise.resolve(null);
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
  };

  const fake = {
    ipc,
    calls,
    /** Arguments of every call of one command, in order. */
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
    /** Delivers an event the way the shell does, to every registered listener. */
    emit(event, payload) {
      for (const [id, l] of listeners) {
        if (l.event === event) callbacks.get(l.handler)({ event, id, payload });
      }
    },
    /** Calls a callback directly, as a delivery already under way would. */
    deliverTo: (callbackId, message) => callbacks.get(callbackId)(message),
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
  };
  window.__VK_IPC__ = ipc;
  return fake;
}

/** Lets pending promise callbacks and the renders they cause run. */
export async function flush() {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}
