#pragma once
// Reading what the site generator wrote: whole files, and its layout.tsv (one "key<TAB>value"
// per line, naming where each document of the loopback site lies). Pure; any thread.
#include <filesystem>
#include <map>
#include <string>

namespace bench {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The layout's keys and values.
std::map<std::string, std::string> read_layout(const std::filesystem::path& file);

}  // namespace bench
