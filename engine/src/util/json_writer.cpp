// The JSON writer: compact or indented output into one string. Each Writer belongs to one
// write on one thread.
#include "engine/util/json.hpp"

#include <charconv>

#include "engine/util/json_scanner.hpp"
#include "engine/util/json_string.hpp"
#include "engine/util/json_value.hpp"

namespace engine::json::detail {

// Twenty-four bytes hold any 64-bit integer with its sign, so to_chars cannot run out of room and
// its error code is ignored.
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
    append_quoted(out_, s);
}

// Containers are written recursively, and every member goes through key() and every element
// through element() before its value, which places the commas and indentation.
void Writer::value(const Value& v) {
    switch (v.type()) {
        case Value::Type::null:
            null();
            break;
        case Value::Type::boolean:
            boolean(v.as_bool());
            break;
        case Value::Type::signed_integer:
            // A signed zero is `-0` as read: written back so, it reads back the same.
            if (*v.signed_if() == 0) {
                out_ += "-0";
            } else {
                integer(*v.signed_if());
            }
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

// Each open container gets one flag, false until its first item is written.
void Writer::open(char bracket) {
    out_ += bracket;
    filled_.push_back(false);
}

// Only the first item of a level goes without a leading comma. When pretty, each item starts a new
// line indented two spaces per open level, so a member of the outermost object gets two spaces. A
// level must be open here.
void Writer::item() {
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
    if (pretty_) {
        out_ += '\n';
        out_.append(2 * filled_.size(), ' ');
    }
}

// The flag is popped before indenting, so the bracket lines up one level out from the items; an
// empty container closes on the same line, as [] or {}.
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
