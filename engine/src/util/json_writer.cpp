// The JSON writer: compact or indented output into one string. Each Writer belongs to one
// write on one thread.
#include "engine/util/json.hpp"

#include <charconv>

#include "engine/util/json_scanner.hpp"
#include "engine/util/json_value.hpp"

namespace engine::json::detail {
namespace {

// Bytes that a string cannot hold as they are: the quote, the backslash, control bytes.
bool needs_escape(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20;
}

}  // namespace

void Writer::integer(std::int64_t i) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, i);
    (void)ec;
    out_.append(buffer, end);
}

void Writer::unsigned_integer(std::uint64_t u) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, u);
    (void)ec;
    out_.append(buffer, end);
}

void Writer::floating(double d) {
    out_ += format_double(d);
}

void Writer::string(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needs_escape(c)) continue;
        out_.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case 0x08:
                out_ += "\\b";
                break;
            case 0x09:
                out_ += "\\t";
                break;
            case 0x0A:
                out_ += "\\n";
                break;
            case 0x0C:
                out_ += "\\f";
                break;
            case 0x0D:
                out_ += "\\r";
                break;
            default:
                out_ += "\\u00";
                out_ += kHex[c >> 4];
                out_ += kHex[c & 0xF];
        }
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
}

void Writer::value(const Value& v) {
    switch (v.type()) {
        case Value::Type::null:
            null();
            break;
        case Value::Type::boolean:
            boolean(v.as_bool());
            break;
        case Value::Type::signed_integer:
            integer(*v.signed_if());
            break;
        case Value::Type::unsigned_integer:
            unsigned_integer(*v.unsigned_if());
            break;
        case Value::Type::floating:
            floating(*v.double_if());
            break;
        case Value::Type::string:
            string(v.as_string());
            break;
        case Value::Type::array:
            begin_array();
            for (const Value& element : v.as_array()) {
                this->element();
                value(element);
            }
            end_array();
            break;
        case Value::Type::object:
            begin_object();
            for (const auto& [k, member] : v.as_object()) {
                key(k);
                value(member);
            }
            end_object();
            break;
    }
}

void Writer::key(std::string_view k) {
    item();
    string(k);
    if (pretty_) {
        out_ += ": ";
    } else {
        out_ += ':';
    }
}

void Writer::open(char bracket) {
    out_ += bracket;
    filled_.push_back(false);
}

void Writer::item() {
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
    if (pretty_) {
        out_ += '\n';
        out_.append(2 * filled_.size(), ' ');
    }
}

void Writer::close(char bracket) {
    bool filled = filled_.back();
    filled_.pop_back();
    if (pretty_ && filled) {
        out_ += '\n';
        out_.append(2 * filled_.size(), ' ');
    }
    out_ += bracket;
}

}  // namespace engine::json::detail
