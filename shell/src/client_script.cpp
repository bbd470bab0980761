#include "shell/client_script.hpp"

#include <cstdio>
#include <random>

#include "engine/util/json_string.hpp"

namespace shell {
namespace {

// @KEY@, @HOST@ and @MAP@ are replaced by JSON string literals.
constexpr std::string_view kClient = R"JS((() => {
  "use strict";
  const key = @KEY@;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.vk;
  if (!port) return;
  const send = port.postMessage.bind(port);
  const post = (message) => new Promise((resolve) => resolve(send(message)));

  const callbacks = new Map();
  let nextCallback = 1;
  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, once ? (value) => { callbacks.delete(id); return fn(value); } : fn);
    return id;
  };
  const invoke = (cmd, args = {}) =>
    post({ key, kind: "invoke", cmd: String(cmd), args: args === undefined ? {} : args })
      .then((reply) => {
        if (reply && reply.ok === true) return reply.value;
        throw reply ? reply.value : "no answer";
      });
  // Event batches from the shell: [[callback id, {event, id, payload}], ...] in order.
  const deliver = (batch) => {
    for (const [id, message] of batch) {
      const fn = callbacks.get(id);
      if (!fn) continue;
      try { fn(message); } catch (error) { setTimeout(() => { throw error; }); }
    }
  };
  const fixed = (value) => ({ value: Object.freeze(value), writable: false, configurable: false });
  Object.defineProperty(window, "__VK_IPC__", fixed({ invoke, transformCallback, deliver }));
  Object.defineProperty(window, "__VK__", fixed({ serverHost: @HOST@, mapUrl: @MAP@ }));

  // The web view does not move the window for drag regions itself: report their
  // rectangles so the shell's own press handler can.
  const property = CSS.supports("-webkit-app-region", "drag") ? "-webkit-app-region"
    : CSS.supports("app-region", "drag") ? "app-region" : null;
  const regionOf = (el) => property ? getComputedStyle(el).getPropertyValue(property)
    : el.classList.contains("no-drag") ? "no-drag"
    : el.classList.contains("titlebar-drag") ? "drag" : "";
  let scheduled = false;
  let last = "";
  let resizes = null;
  const report = () => {
    scheduled = false;
    const drag = [];
    const noDrag = [];
    const elements = property ? document.querySelectorAll("*")
      : document.querySelectorAll(".titlebar-drag, .no-drag");
    for (const el of elements) {
      const region = regionOf(el);
      if (region !== "drag" && region !== "no-drag") continue;
      resizes.observe(el);
      for (const r of el.getClientRects()) {
        if (r.width > 0 && r.height > 0) {
          (region === "drag" ? drag : noDrag).push([r.x, r.y, r.width, r.height]);
        }
      }
    }
    const text = JSON.stringify([drag, noDrag]);
    if (text === last) return;
    last = text;
    post({ key, kind: "regions", drag, noDrag }).catch(() => {});
  };
  const schedule = () => {
    if (!scheduled) { scheduled = true; requestAnimationFrame(report); }
  };
  const start = () => {
    resizes = new ResizeObserver(schedule);
    resizes.observe(document.documentElement);
    new MutationObserver(schedule).observe(document.documentElement,
      { subtree: true, childList: true, attributes: true });
    window.addEventListener("resize", schedule);
    document.addEventListener("scroll", schedule, true);
    if (document.fonts) document.fonts.ready.then(schedule);
    schedule();
  };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", start, { once: true });
  } else {
    start();
  }
})();
)JS";

void replace(std::string& text, std::string_view marker, const std::string& value) {
    if (auto at = text.find(marker); at != std::string::npos) {
        text.replace(at, marker.size(), value);
    }
}

}  // namespace

std::string client_script(std::string_view key, const bridge::PageGlobals& globals) {
    std::string script(kClient);
    replace(script, "@KEY@", engine::json::quote(key, engine::json::Quoting::script));
    replace(script, "@HOST@",
            engine::json::quote(globals.server_host, engine::json::Quoting::script));
    replace(script, "@MAP@", engine::json::quote(globals.map_url, engine::json::Quoting::script));
    return script;
}

std::string new_page_key() {
    std::random_device random;  // the system's random source
    std::string key;
    for (int i = 0; i < 8; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        key += part;
    }
    return key;
}

}  // namespace shell
