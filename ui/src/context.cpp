#include "ui/context.hpp"

#include "ui/identity.hpp"
#include "ui/window_icon.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace ui {
namespace {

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

std::expected<bridge::AppContext, std::string> build_context(const bridge::PageFiles& files,
                                                             const engine::Deployment& deployment) {
    using namespace bridge;
    AppContext c;
    if (auto ok = check_url(kDevUrl); !ok) return std::unexpected(ok.error());
    auto semver = bridge::parse_semver(kVersion);
    if (!semver) return std::unexpected(semver.error());
    if (auto ok = check_pattern(kWindowPattern); !ok) return std::unexpected(ok.error());

    c.identity = Identity{
        .product_name = std::string(kProductName),
        .version = std::string(kVersion),
        .semver = *semver,
        .identifier = deployment.identifier,
        .package_name = std::string(kPackageName),
        .description = std::string(kDescription),
        .authors = {deployment.author},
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
