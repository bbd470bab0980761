// Failure texts and found-value descriptions of the JSON reader. Pure functions.
#include <charconv>
#include <cstdio>
#include <string>

#include "engine/util/json.hpp"
#include "engine/util/json_value.hpp"

namespace engine::json {

std::string JsonError::display() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace detail {

// A double in its shortest round-trip digits, in plain notation for moderate exponents and
// scientific beyond (1.5, 100000.0, 1e20, 1.5e-7), always with a fraction or an exponent.
std::string format_double(double d) {
    // The buffer is far larger than any shortest scientific form of a double (about 24
    // characters), which is why ec goes unused.
    char buffer[64];
    // Scientific form with no precision gives the shortest digits that read back to the same
    // double, e.g. 1.5 as "1.5e+00" and 100000.0 as "1e+05".
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    // The sign is taken off first so the layout below handles only the magnitude; -0.0 thus comes
    // out as "-0.0".
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    // Infinities and NaN have no exponent part, so they are returned as spelled.
    if (text == "inf" || text == "nan") return out + std::string(text);
    std::size_t e = text.find('e');
    std::string digits;
    // The mantissa's digits without its point: "1.5e-07" gives "15".
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    // A leading '+' is dropped first because from_chars accepts only '-'; "1e+05" gives exponent
    // 5.
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    int length = static_cast<int>(digits.size());
    // For 1.5 (exponent 0) point is 1; for 100000 (exponent 5) point is 6.
    int point = exponent + 1;  // digits before the decimal point
    // All digits fall before the point, so zeros pad them and ".0" is added: digits "1", point 6
    // gives "100000.0"; "0e+00" gives "0.0".
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

// Integers are printed exactly; minus_zero and floating both format n.d.
std::string describe(const Number& n) {
    switch (n.type) {
        case Number::Type::unsigned_integer:
            return "integer `" + std::to_string(n.u) + "`";
        case Number::Type::signed_integer:
            return "integer `" + std::to_string(n.i) + "`";
        case Number::Type::minus_zero:
        case Number::Type::floating:
            break;
    }
    return "floating point `" + format_double(n.d) + "`";
}

// Quotes the text with its quote, backslash and common control bytes escaped; bytes at or above
// 0x80 pass through unchanged.
std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Uses the same words that fail_invalid_type uses for unparsed text, so both paths give matching
// messages.
std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::Type::null:
            return "null";
        case Value::Type::boolean:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Type::signed_integer:
            // A signed zero is `-0` as read, named as a read from the text names it.
            if (*v.signed_if() == 0) return "floating point `" + format_double(-0.0) + "`";
            return "integer `" + std::to_string(*v.signed_if()) + "`";
        case Value::Type::unsigned_integer:
            return "integer `" + std::to_string(*v.unsigned_if()) + "`";
        case Value::Type::floating:
            return "floating point `" + format_double(*v.double_if()) + "`";
        case Value::Type::string:
            return describe_string(v.as_string());
        case Value::Type::array:
            return "sequence";
        case Value::Type::object:
            break;
    }
    return "map";
}

// No variants gives a fixed text, one or two are quoted alone or joined by "or", three or more
// read "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* texts, std::size_t count) {
    auto quoted = [](std::string_view t) { return "`" + std::string(t) + "`"; };
    if (count == 0) return "there are no variants";
    if (count == 1) return quoted(texts[0]);
    if (count == 2) return quoted(texts[0]) + " or " + quoted(texts[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += quoted(texts[i]);
    }
    return out;
}

// These builders share one pattern, what was found and then what was expected, e.g. "invalid type:
// null, expected a string".
std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view text, std::string_view expected) {
    return "unknown variant `" + std::string(text) + "`, expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

}  // namespace detail
}  // namespace engine::json
