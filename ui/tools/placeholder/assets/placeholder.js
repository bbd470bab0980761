// The title bar's two buttons, so even the placeholder window can be minimised and closed.
for (const [id, command] of [["min", "plugin:window|minimize"], ["close", "plugin:window|close"]]) {
  document.getElementById(id).addEventListener("click", () => {
    window.__VK_IPC__.invoke(command, { label: "main" }).catch(() => {});
  });
}
