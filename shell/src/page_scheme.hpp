#pragma once
// The shell's own URI scheme, under which it serves the embedded page files.
#include <webkit2/webkit2.h>

#include <string_view>

#include "bridge/page_files.hpp"

namespace shell {

inline constexpr std::string_view kScheme = "velkavro";
inline constexpr std::string_view kOrigin = "velkavro://localhost";

// Whether `uri` is a page the shell serves itself.
bool is_own_uri(std::string_view uri);

// Serves `files` under kScheme for every web view of `context`. Main thread; the table
// must outlive the context.
void register_page_scheme(WebKitWebContext* context, const bridge::PageFiles& files);

}  // namespace shell
