#pragma once
// The script client injected into the top frame of every page the shell serves, before the
// page's own scripts: window.__VK_IPC__ (invoke, transformCallback, and `deliver` for the
// shell's event batches), window.__VK__ (the deployment's values for the page) and the
// drag-region reports. Pure text generation.
#include <string>
#include <string_view>

#include "bridge/app_context.hpp"

namespace shell {

// The name of the script message handler the client posts to.
inline constexpr std::string_view kMessageHandler = "vk";

// The client for one page load; `key` is known only to it and to the shell.
std::string client_script(std::string_view key, const bridge::PageGlobals& globals);

// A fresh page-load key: 256 random bits as hex.
std::string new_page_key();

}  // namespace shell
