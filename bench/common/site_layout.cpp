/*
 * Reads whole files in binary and turns the layout's lines into a key-to-value map, split at each
 * line's first tab; a repeated key keeps its last value.
 */
#include "site_layout.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::map<std::string, std::string> read_layout(const std::filesystem::path& file) {
    std::map<std::string, std::string> layout;
    std::istringstream lines(read_file(file));
    std::string key, value;
    while (std::getline(lines, key, '\t') && std::getline(lines, value)) layout[key] = value;
    return layout;
}

}  // namespace bench
