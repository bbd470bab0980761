#include "shell/asset_resolver.hpp"

#include <array>
#include <utility>

namespace shell {

std::vector<std::string> candidate_keys(std::string_view request_path) {
    std::string_view path = request_path;
    if (path.starts_with('/')) path.remove_prefix(1);
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + std::string(path);
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::optional<Asset> resolve_asset(const bridge::PageFiles& files, std::string_view request_path) {
    for (std::string& key : candidate_keys(request_path)) {
        if (auto bytes = files.get(key)) {
            const std::string_view type = content_type_for(key);
            return Asset{std::move(key), std::move(*bytes), type};
        }
    }
    return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
    }};
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view ext = name.substr(dot);
        for (const auto& [suffix, type] : kTypes) {
            if (ext == suffix) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace shell
