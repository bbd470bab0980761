#pragma once
// The application context: the launcher's built-in configuration that the shell receives
// at start-up (identity, the window `main`, the icon, the page files, the plugin settings
// and the window's grant). ui builds it once on the context-creation thread; then it is
// moved to the main thread and only read from then on; no lock.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_files.hpp"

namespace bridge {

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    bool operator==(const SemVer&) const = default;
};

// Parses "major.minor.patch".
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct Identity {
    std::string product_name;  // also the window's and the page's title
    std::string version;       // "2.0.0"
    SemVer semver;
    std::string identifier;  // names the per-user data folders and the program's window
    std::string package_name;
    std::string description;
    std::vector<std::string> authors;
};

// The settings of one window that mean something on this shell.
struct WindowConfig {
    std::string label;
    std::string url;  // the start page, a key of the file table without its "/"
    std::string title;
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    bool center = false;
    bool decorations = true;
    bool resizable = true;
    bool maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false;
    bool visible = true, focus = true;
    bool always_on_top = false, skip_taskbar = false;
    bool zoom_hotkeys = false;
    bool incognito = false;
    bool devtools = false;
};

// Square RGBA image, 8 bits per channel, rows top to bottom, no padding.
struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> rgba;  // size * size * 4 bytes
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // URL templates with {{target}}, {{arch}}, ...
    std::string pubkey;
};

// The window's resolved grant: the plugin commands ("plugin:{plugin}|{command}") that pages
// served by the shell in a window matching one of the patterns may call.
struct Grant {
    std::vector<std::string> window_patterns;
    std::vector<std::string> commands;  // sorted

    bool grants(std::string_view command) const;
    bool window_matches(std::string_view label) const;
};

// What the page's script reads from the shell at load (window.__VK__).
struct PageGlobals {
    std::string server_host;
    std::string map_url;
};

// Settings that serve only the build; kept for completeness, unused at run time.
struct BuildSettings {
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> icon_files;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;  // exactly one: "main"
    IconImage window_icon;              // 32 x 32
    std::vector<IconImage> icons;       // every size of the program icon
    const PageFiles* files = nullptr;
    UpdaterSettings updater;
    Grant grant;
    PageGlobals page;
    BuildSettings build;

    const WindowConfig* window(std::string_view label) const;
};

}  // namespace bridge
