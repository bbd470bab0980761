#pragma once
// How the shell finds the file for a request path in the embedded table, and the content
// type it is served with. Pure functions over the constant table; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_files.hpp"

namespace shell {

struct Asset {
    std::string key;  // the table key that answered
    std::vector<std::uint8_t> bytes;
    std::string_view content_type;
};

// The keys tried for a request path, in order: the path itself, then with ".html", then
// with "/index.html", then the start page. A trailing "/" is dropped and an empty path is
// the start page.
std::vector<std::string> candidate_keys(std::string_view request_path);

// The first candidate that the table answers; nothing when even the start page is missing.
std::optional<Asset> resolve_asset(const bridge::PageFiles& files, std::string_view request_path);

// By file extension (html, js, css, woff2, png, svg, json, ...); "application/octet-stream"
// for anything else.
std::string_view content_type_for(std::string_view key);

}  // namespace shell
