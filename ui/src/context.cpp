#include "ui/context.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace ui {
namespace {

constexpr std::string_view kVersion = "2.0.0";
constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kWindowPattern = "main";
constexpr std::string_view kUpdaterFeed = "/updater/{{target}}-{{arch}}/{{current_version}}";

// The plugin commands the window `main` may call: the event plugin, the window actions the
// page needs and the window queries this shell answers, and the updater's four commands.
constexpr std::string_view kGranted[] = {
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:window|close",
    "plugin:window|inner_size",
    "plugin:window|minimize",
    "plugin:window|outer_size",
    "plugin:window|scale_factor",
    "plugin:window|start_dragging",
    "plugin:window|title",
};

bool parse_unsigned(std::string_view text, unsigned& out) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// "scheme://host:port/path" with a numeric port.
std::expected<void, std::string> check_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return std::unexpected("relative URL without a base: " + std::string(url));
    }
    std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    const auto colon = authority.rfind(':');
    unsigned port = 0;
    if (authority.empty() || colon == 0 ||
        (colon != std::string_view::npos &&
         (!parse_unsigned(authority.substr(colon + 1), port) || port > 65535))) {
        return std::unexpected("invalid URL: " + std::string(url));
    }
    return {};
}

std::expected<void, std::string> check_pattern(std::string_view pattern) {
    if (pattern.empty()) return std::unexpected(std::string("empty window pattern"));
    if (std::ranges::count(pattern, '[') != std::ranges::count(pattern, ']')) {
        return std::unexpected("invalid window pattern: " + std::string(pattern));
    }
    return {};
}

}  // namespace

bool Grant::grants(std::string_view command) const {
    return std::ranges::binary_search(commands, command, std::less<>{});
}

bool Grant::window_matches(std::string_view label) const {
    const std::string name(label);
    return std::ranges::any_of(window_patterns, [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    });
}

const WindowConfig* AppContext::window(std::string_view label) const {
    auto it = std::ranges::find(windows, label, &WindowConfig::label);
    return it == windows.end() ? nullptr : &*it;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::string_view rest = text;
    for (int i = 0; i < 3; ++i) {
        const auto dot = i < 2 ? rest.find('.') : rest.size();
        if (dot == std::string_view::npos || !parse_unsigned(rest.substr(0, dot), *parts[i])) {
            return std::unexpected("invalid version: " + std::string(text));
        }
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::expected<AppContext, std::string> build_context(const EmbeddedFiles& files,
                                                     const engine::Deployment& deployment) {
    AppContext c;
    if (auto ok = check_url(kDevUrl); !ok) return std::unexpected(ok.error());
    auto semver = parse_semver(kVersion);
    if (!semver) return std::unexpected(semver.error());
    if (auto ok = check_pattern(kWindowPattern); !ok) return std::unexpected(ok.error());

    c.identity = Identity{
        .product_name = "VEL KAVRO Launcher",
        .version = std::string(kVersion),
        .semver = *semver,
        .identifier = deployment.identifier,
        .package_name = "vel-kavro-launcher",
        .description = "VEL KAVRO Minecraft Launcher",
        .authors = {"ostrelle"},
    };

    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = c.identity.product_name;
    main.width = 880;
    main.height = 620;
    main.min_width = 760;
    main.min_height = 520;
    main.center = true;
    main.decorations = false;
    c.windows.push_back(std::move(main));

    for (int size : kIconSizes) c.icons.push_back(render_icon(size));
    c.window_icon = render_icon(32);
    c.files = &files;

    c.updater.endpoints = {deployment.endpoint() + std::string(kUpdaterFeed)};
    c.updater.pubkey = deployment.updater_pubkey;

    c.grant.window_patterns = {std::string(kWindowPattern)};
    c.grant.commands.assign(std::begin(kGranted), std::end(kGranted));
    std::ranges::sort(c.grant.commands);

    c.page.server_host = deployment.server_host;
    c.page.map_url = deployment.endpoint() + "/map/";

    c.build = BuildSettings{std::string(kDevUrl), "../dist", {"icons/icon.ico", "icons/icon.png"}};
    return c;
}

}  // namespace ui
