#include "shell/content_disposition.hpp"

namespace shell {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

bool disposition_is_inline(std::string_view value) {
    value = trim(value);
    if (value.empty()) return true;
    // The type is what precedes the parameters. Two fields joined ("inline, attachment")
    // name no single type, and count as an attachment like any unknown one.
    return equals_ignoring_case(trim(value.substr(0, value.find(';'))), "inline");
}

}  // namespace shell
