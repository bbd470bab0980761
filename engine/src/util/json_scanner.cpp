/*
 * Turns JSON text into Value trees, or checks and skips it, through a Scanner whose cursor cur_
 * moves from begin_ toward end_. read_value dispatches on the peeked byte to the readers for null,
 * booleans, strings and numbers and recurses into lists and objects; skip_value checks the same
 * grammar with an explicit stack and keeps nothing. Each reader returns false on failure. The
 * fail_ helpers record only the first error, with a line and column computed from the text, so a
 * failing call can simply be returned upward.
 */
#include "engine/util/json.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/util/json_value.hpp"
#include "engine/util/utf8.hpp"

// Each Scanner is used by one read on one thread; nothing here is shared.
namespace engine::json::detail {
namespace {

// Reported when a raw byte below 0x20 stands inside a string.
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any byte that is not a hex digit, which read_hex turns into a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a well-formed number that the double conversion found out of range is too large
// (rather than too small, which reads as zero): the decimal exponent of its first
// significant digit decides.
bool too_large(const char* p, const char* end) {
    // Example: "1e400" has its first significant digit at exponent 0, and 0 + 400 > 0, so it is
    // too large; "0.0001e-400" gives -4 - 400, too small, so it reads as zero.
    if (p < end && *p == '-') ++p;
    long long position = 0;  // decimal exponent of the digit under p
    const char* int_end = p;
    while (int_end < end && is_digit(*int_end)) ++int_end;
    // The minimum marks that no nonzero digit has been seen yet.
    long long first_significant = std::numeric_limits<long long>::min();
    for (const char* q = p; q < int_end; ++q) {
        if (*q != '0') {
            // In the integer part a digit's exponent is its distance from the last integer digit:
            // in "123" the '1' is at 2.
            first_significant = int_end - q - 1;
            break;
        }
    }
    p = int_end;
    if (p < end && *p == '.') {
        ++p;
        // Fraction digits count down from -1, so in "0.05" the '5' is at -2.
        position = -1;
        for (; p < end && is_digit(*p); ++p, --position) {
            if (*p != '0' && first_significant == std::numeric_limits<long long>::min()) {
                first_significant = position;
            }
        }
    }
    // Only zeros: no magnitude at all, so not too large.
    if (first_significant == std::numeric_limits<long long>::min()) return false;
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p < end && is_digit(*p); ++p) {
            // Digits past about a billion stop adding, keeping the sum below from overflowing
            // while still deciding the sign of the comparison.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return first_significant + exponent > 0;
}

JsonError make_error(const char* begin, const char* pos, std::string message) {
    std::uint64_t line = 1;
    const char* line_start = begin;
    for (const char* p = begin; p < pos; ++p) {
        if (*p == '\n') {
            ++line;
            line_start = p + 1;
        }
    }
    return JsonError{std::move(message), line, static_cast<std::uint64_t>(pos - line_start)};
}

}  // namespace

// Points one past the peeked byte so the column names that byte itself. Only the first failure is
// kept, and false is returned so callers can return the call directly.
bool Scanner::fail_peeked(std::string_view message) {
    if (!failed_) {
        failed_ = true;
        error_ = make_error(begin_, cur_ < end_ ? cur_ + 1 : end_, std::string(message));
    }
    return false;
}

// Used after the offending byte was consumed, so cur_ already stands one past it.
bool Scanner::fail_here(std::string message) {
    if (!failed_) {
        failed_ = true;
        error_ = make_error(begin_, cur_, std::move(message));
    }
    return false;
}

// To describe what was found, a scalar is first read in full and the error placed after it; if
// that read fails, its own error is the one kept. Lists and objects are named at once without
// being read.
bool Scanner::fail_invalid_type(std::string_view expected) {
    int c = peek();
    switch (c) {
        case -1:
            return fail_peeked("EOF while parsing a value");
        case 'n':
            return read_null() && fail_here(invalid_type("null", expected));
        case 't':
        case 'f': {
            bool b = false;
            return read_bool(b) &&
                   fail_here(invalid_type(b ? "boolean `true`" : "boolean `false`", expected));
        }
        case '"': {
            std::string_view text;
            return read_key(text) && fail_here(invalid_type(describe_string(text), expected));
        }
        case '[':
            return fail_here(invalid_type("sequence", expected));
        case '{':
            return fail_here(invalid_type("map", expected));
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                Number n;
                return read_number(n) && fail_here(invalid_type(describe(n), expected));
            }
            return fail_peeked("expected value");
    }
}

// Consumes one byte per letter before comparing, so a mismatch is reported with the column of the
// wrong byte; running out of text gives the EOF message instead.
bool Scanner::skip_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (cur_ == end_) return fail_here("EOF while parsing a value");
        if (*cur_++ != *rest) return fail_here("expected ident");
    }
    return true;
}

// Expects cur_ on the 'n' that the caller peeked.
bool Scanner::read_null() {
    ++cur_;
    return skip_ident("ull");
}

// Expects cur_ on the 't' or 'f' that the caller peeked.
bool Scanner::read_bool(bool& out) {
    out = *cur_ == 't';
    ++cur_;
    return skip_ident(out ? "rue" : "alse");
}

// The four hexadecimal digits after `\u`. The first byte that is not one fails with
// `not_hex`, however little text follows it; only a text that ends among the digits ends
// inside the string.
bool Scanner::read_hex(std::uint16_t& out, std::string_view not_hex) {
    // Each digit shifts in four bits: "00e9" gives 0x00E9.
    unsigned n = 0;
    for (int i = 0; i < 4; ++i) {
        if (cur_ == end_) return fail_here("EOF while parsing a string");
        int v = hex_value(*cur_++);
        if (v < 0) return fail_here(std::string(not_hex));
        n = (n << 4) | static_cast<unsigned>(v);
    }
    out = static_cast<std::uint16_t>(n);
    return true;
}

// Scans a string from its opening quote past its closing one. Keep: decode into *out, or
// for a key into *view (a view into the text when there are no escapes).
template <bool Keep>
bool Scanner::scan_string(std::string* out, std::string_view* view) {
    ++cur_;
    // run marks the start of plain bytes not yet copied into the decoded text.
    const char* run = cur_;
    bool escaped = false;
    bool bad_utf8 = false;  // reported at the closing quote, after the syntax checks
    // Decoded text goes into *out when given, else into scratch_, which serves keys that contain
    // escapes.
    std::string* buffer = out != nullptr ? out : &scratch_;
    for (;;) {
        cur_ = find_special(cur_, end_);
        if (cur_ == end_) return fail_here("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(*cur_);
        if (c == '"') {
            if constexpr (Keep) {
                std::size_t length = static_cast<std::size_t>(cur_ - run);
                if (out != nullptr) {
                    out->append(run, length);
                } else if (escaped) {
                    scratch_.append(run, length);
                    *view = scratch_;
                } else {
                    *view = std::string_view(run, length);
                }
            }
            ++cur_;
            // Bad UTF-8 is reported only once the string has closed, so an earlier syntax failure
            // in the same string wins.
            return !bad_utf8 || fail_here("invalid unicode code point");
        }
        if (c == '\\') {
            if constexpr (Keep) {
                // scratch_ is cleared at a key's first escape so text left by an earlier key does
                // not prefix this one.
                if (!escaped && out == nullptr) scratch_.clear();
                // Copies the plain bytes before the backslash, then the escape's decoded form
                // follows them.
                buffer->append(run, static_cast<std::size_t>(cur_ - run));
            }
            escaped = true;
            ++cur_;
            if (cur_ == end_) return fail_here("EOF while parsing a string");
            char e = *cur_++;
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    std::uint16_t first = 0;
                    if (!read_hex(first, "invalid escape")) return false;
                    std::uint32_t code = first;
                    // A low surrogate cannot begin a pair.
                    if (first >= 0xDC00 && first <= 0xDFFF) {
                        return fail_here("lone leading surrogate in hex escape");
                    }
                    if (first >= 0xD800 && first <= 0xDBFF) {
                        for (char expected : {'\\', 'u'}) {
                            if (cur_ == end_) return fail_here("EOF while parsing a string");
                            if (*cur_++ != expected) {
                                return fail_here("unexpected end of hex escape");
                            }
                        }
                        // Digits missing here leave the high half without its pair.
                        std::uint16_t second = 0;
                        if (!read_hex(second, "unexpected end of hex escape")) return false;
                        if (second < 0xDC00 || second > 0xDFFF) {
                            return fail_here("lone leading surrogate in hex escape");
                        }
                        code = 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                               (second - 0xDC00);
                    }
                    // Appends the code point's UTF-8 encoding; run restarts after the escape.
                    if constexpr (Keep) utf8::append(*buffer, code);
                    run = cur_;
                    continue;
                }
                default:
                    return fail_here("invalid escape");
            }
            if constexpr (Keep) *buffer += plain;
            run = cur_;
            continue;
        }
        if (c < 0x20) {
            // Stepping past the byte makes the column point at it.
            ++cur_;
            return fail_here(std::string(kControlCharacter));
        }
        // A well-formed sequence is skipped whole; a bad byte is stepped over alone and only
        // flagged.
        const int length = utf8::sequence_at(std::string_view(cur_, end_ - cur_), 0);
        if (length < 0) {
            bad_utf8 = true;
            ++cur_;
        } else {
            cur_ += length;
        }
    }
}

// Instantiates the keeping form explicitly; the non-keeping form is instantiated by its uses in
// skip_value in this file.
template bool Scanner::scan_string<true>(std::string* out, std::string_view* view);

// Follows JSON's number grammar: optional minus, a lone 0 or digits not starting with 0, optional
// fraction, optional exponent. With a null out it only validates.
bool Scanner::scan_number(Number* out) {
    const char* start = cur_;
    bool negative = false;
    if (*cur_ == '-') {
        negative = true;
        ++cur_;
    }
    if (cur_ == end_) return fail_here("invalid number");
    std::uint64_t value = 0;
    bool floating = false;
    // A zero followed by a digit, as in "01", is rejected.
    if (*cur_ == '0') {
        ++cur_;
        if (cur_ != end_ && is_digit(*cur_)) return fail_peeked("invalid number");
    } else if (is_digit(*cur_)) {
        const char* digits = cur_;
        for (; cur_ != end_ && is_digit(*cur_); ++cur_) {
            // More than 19 digits can wrap around here, which is why such a run is read again
            // below.
            value = value * 10 + static_cast<std::uint64_t>(*cur_ - '0');
        }
        // Up to 19 digits always fit in 64 bits; a longer run is read again with the
        // overflow test.
        if (cur_ - digits > 19) {
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            value = 0;
            for (const char* p = digits; p != cur_; ++p) {
                std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
                // value * 10 + digit fits exactly when value <= (max - digit) / 10:
                // 18446744073709551615 fits, 18446744073709551616 becomes floating.
                if (value > (kMax - digit) / 10) {
                    floating = true;  // beyond 64 bits: read as a floating-point number
                    break;
                }
                value = value * 10 + digit;
            }
        }
    } else {
        ++cur_;
        return fail_here("invalid number");
    }
    if (cur_ != end_ && *cur_ == '.') {
        ++cur_;
        // "1." and "1.x" are both rejected; a fraction needs a digit.
        if (cur_ == end_) return fail_peeked("EOF while parsing a value");
        if (!is_digit(*cur_)) return fail_peeked("invalid number");
        while (cur_ != end_ && is_digit(*cur_)) ++cur_;
        floating = true;
    }
    if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
        ++cur_;
        if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
        // An exponent needs at least one digit: "1e" and "1e+" fail.
        if (cur_ == end_) return fail_here("invalid number");
        if (!is_digit(*cur_)) {
            ++cur_;
            return fail_here("invalid number");
        }
        while (cur_ != end_ && is_digit(*cur_)) ++cur_;
        floating = true;
    }
    if (!floating) {
        if (out == nullptr) return true;  // any integer of 64 bits is within a double's range
        if (!negative) {
            out->type = Number::Type::unsigned_integer;
            out->u = value;
            return true;
        }
        // "-0" is kept apart from 0 as minus_zero carrying -0.0.
        if (value == 0) {
            out->type = Number::Type::minus_zero;
            out->d = -0.0;
            return true;
        }
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        // A magnitude of 2^63 maps to the int64 minimum, since negating it as an int64 would
        // overflow; -9223372036854775809 is one beyond and falls through to floating.
        if (value <= kMinMagnitude) {
            out->type = Number::Type::signed_integer;
            out->i = value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(value);
            return true;
        }
        // Negatives beyond the signed range read as floating point.
    }
    // Converted even when skipped: a number too large for a double fails wherever it stands.
    double d = 0;
    // from_chars reads from start, so the sign is included; any text left unread counts as
    // invalid.
    auto [end, ec] = std::from_chars(start, cur_, d);
    if (ec == std::errc::result_out_of_range) {
        if (too_large(start, cur_)) return fail_here("number out of range");
        // Out of range but small: 1e-400 reads as 0.0 and -1e-400 as -0.0.
        d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != cur_) {
        return fail_here("invalid number");
    }
    if (out != nullptr) {
        out->type = Number::Type::floating;
        out->d = d;
    }
    return true;
}

bool Scanner::read_number(Number& out) {
    return scan_number(&out);
}

// Picks the message from the position the caller expected and the peeked byte, records it at that
// byte, and always returns -1 as the failure value.
int Scanner::entry_failure(Due due, int c) {
    bool eof = c < 0;
    switch (due) {
        case Due::first_element:
            fail_peeked("EOF while parsing a list");
            break;
        case Due::comma_in_list:
            fail_peeked(eof ? "EOF while parsing a list" : "expected `,` or `]`");
            break;
        case Due::element:
            fail_peeked(eof ? "EOF while parsing a value" : "trailing comma");
            break;
        case Due::first_member:
            fail_peeked(eof ? "EOF while parsing an object" : "key must be a string");
            break;
        case Due::comma_in_object:
            fail_peeked(eof ? "EOF while parsing an object" : "expected `,` or `}`");
            break;
        case Due::member:
            // Where a member should follow a comma, a '}' means the comma was trailing.
            fail_peeked(c == '}' ? "trailing comma"
                        : eof    ? "EOF while parsing a value"
                                 : "key must be a string");
            break;
    }
    return -1;
}

// After a list's last expected element only ']' may follow; a comma right before ']' is reported
// as a trailing comma, and anything else as trailing characters.
bool Scanner::end_array() {
    int c = peek();
    if (c == ']') {
        ++cur_;
        return true;
    }
    if (c < 0) return fail_peeked("EOF while parsing a list");
    if (c == ',') {
        ++cur_;
        if (peek() == ']') return fail_peeked("trailing comma");
    }
    return fail_peeked("trailing characters");
}

bool Scanner::skip_value() {
    // Open containers of the skipped value, innermost last; no nesting limit applies here.
    std::vector<char> open;
    // Reads an object's key and its colon; a key is validated but never decoded.
    auto member_key = [this]() {
        int c = peek();
        if (c != '"') {
            return fail_peeked(c < 0 ? "EOF while parsing an object" : "key must be a string");
        }
        return scan_string<false>(nullptr, nullptr) && colon();
    };
    // Iterative instead of recursive, so deep nesting cannot exhaust the call stack; a container
    // is pushed only after its first entry has begun.
    for (;;) {
        int c = peek();
        switch (c) {
            case -1:
                return fail_peeked("EOF while parsing a value");
            case '"':
                if (!scan_string<false>(nullptr, nullptr)) return false;
                break;
            case 'n':
                if (!read_null()) return false;
                break;
            case 't':
            case 'f': {
                bool b = false;
                if (!read_bool(b)) return false;
                break;
            }
            case '[':
                ++cur_;
                c = peek();
                // An empty list is a whole value, so control goes to the closing loop below.
                if (c == ']') {
                    ++cur_;
                    break;
                }
                if (c < 0) return fail_peeked("EOF while parsing a list");
                open.push_back('[');
                // Continues to read the first element without the closing checks.
                continue;
            case '{':
                ++cur_;
                if (peek() == '}') {
                    ++cur_;
                    break;
                }
                // An object's first key and colon are read before the push, so the loop resumes at
                // that member's value.
                if (!member_key()) return false;
                open.push_back('{');
                continue;
            default:
                if (c == '-' || is_digit(static_cast<char>(c))) {
                    if (!scan_number(nullptr)) return false;
                    break;
                }
                return fail_peeked("expected value");
        }
        // A value ended: close what ends here, then go on with the next entry.
        for (;;) {
            if (open.empty()) return true;
            bool list = open.back() == '[';
            char closing = list ? ']' : '}';
            c = peek();
            // Closing repeats outward: in "[[1]]" both lists close after the 1.
            if (c == closing) {
                ++cur_;
                open.pop_back();
                continue;
            }
            if (c == ',') {
                ++cur_;
                // A comma must be followed by another entry, not by the closing byte.
                if (peek() == closing) return fail_peeked("trailing comma");
                // In an object the next key and colon are consumed here, so the outer loop reads
                // its value.
                if (!list && !member_key()) return false;
                break;
            }
            if (c < 0) {
                return fail_peeked(list ? "EOF while parsing a list"
                                        : "EOF while parsing an object");
            }
            return fail_peeked(list ? "expected `,` or `]`" : "expected `,` or `}`");
        }
    }
}

// Recursive: each list or object reads its entries with read_value, between enter() and leave().
bool Scanner::read_value(Value& out) {
    int c = peek();
    switch (c) {
        case -1:
            return fail_peeked("EOF while parsing a value");
        case 'n':
            out = Value();
            return read_null();
        case 't':
        case 'f': {
            bool b = false;
            if (!read_bool(b)) return false;
            out = Value(b);
            return true;
        }
        case '"': {
            std::string text;
            if (!read_string(text)) return false;
            out = Value(std::move(text));
            return true;
        }
        case '[': {
            if (!enter()) return false;
            Value::Array array;
            bool first = true;
            for (;;) {
                int next = next_element(first);
                if (next < 0) return false;
                // A zero from next_element ends the list, and the ++cur_ below steps over its
                // closing byte.
                if (next == 0) break;
                // Elements are built in place at the end of the array.
                if (!read_value(array.emplace_back())) return false;
            }
            ++cur_;
            leave();
            out = Value(std::move(array));
            return true;
        }
        case '{': {
            if (!enter()) return false;
            Value::Object object;
            bool first = true;
            for (;;) {
                int next = next_member(first);
                if (next < 0) return false;
                if (next == 0) break;
                std::string_view key;
                if (!read_key(key)) return false;
                // Members are appended in text order with their value read in place; no check for
                // duplicate keys is made here.
                Value::Member& member = object.emplace_back(std::string(key), Value());
                if (!colon() || !read_value(member.second)) return false;
            }
            ++cur_;
            leave();
            out = Value(std::move(object));
            return true;
        }
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                Number n;
                // Each number kind maps to the matching Value constructor; only minus_zero changes
                // form.
                if (!read_number(n)) return false;
                switch (n.type) {
                    case Number::Type::unsigned_integer:
                        out = Value(n.u);
                        break;
                    case Number::Type::signed_integer:
                        out = Value(n.i);
                        break;
                    case Number::Type::minus_zero:
                        // The one signed zero a Value holds: 0 to integer fields, -0 when
                        // written back.
                        out = Value(std::int64_t{0});
                        break;
                    case Number::Type::floating:
                        out = Value(n.d);
                        break;
                }
                return true;
            }
            return fail_peeked("expected value");
    }
}

}  // namespace engine::json::detail
