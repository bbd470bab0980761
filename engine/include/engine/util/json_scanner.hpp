#pragma once
// The tokenizer under the record readers: one pass over one contiguous text. The readers of
// json_impl.hpp drive it directly, so a record is filled straight from the text.
// A Scanner belongs to one read on one thread; it shares nothing.
// Included through engine/util/json.hpp, which declares JsonError first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::json {
class Value;
}

namespace engine::json::detail {

// A number as read: non-negative integers are unsigned, negative ones signed, anything with
// a fraction or exponent (or beyond the 64-bit range) floating point. `-0` has no fraction
// or exponent, so an integer field reads it as 0 and a Value holds it as its signed zero; to
// anything else it is -0.0 (`d`).
struct Number {
    enum class Type { unsigned_integer, signed_integer, minus_zero, floating };
    Type type = Type::unsigned_integer;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
};

// A double in shortest round-trip form, with a fraction or exponent ("1.5", "1e20").
std::string format_double(double d);

// The description of a found value in "invalid type" and "invalid value" messages.
std::string describe(const Number& n);
std::string describe_string(std::string_view s);
std::string describe(const Value& v);

// The list of an enumeration's texts: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::string_view* texts, std::size_t count);

// Reading failures that do not depend on the source.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view text, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// The first byte at or after p that ends a plain run inside a string: a quote, a backslash,
// a control byte or the first byte of a non-ASCII character.
inline const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compare: bytes 0x80-0xFF are negative, so "below 0x20" catches them too.
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmplt_epi8(v, space));
        int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
        ++p;
    }
    return end;
}

class Scanner {
  public:
    explicit Scanner(std::string_view text)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

    // Skips white space (space, tab, line feed, carriage return only) and gives the next
    // byte without taking it, or -1 at the end of the text.
    int peek() {
        cur_ = skip_space(cur_);
        return cur_ != end_ ? static_cast<unsigned char>(*cur_) : -1;
    }
    void bump() { ++cur_; }
    // Bytes read so far, and bytes left.
    std::size_t offset() const { return static_cast<std::size_t>(cur_ - begin_); }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - cur_); }

    // Failures. Each records the first failure and returns false, so readers can write
    // `return s.fail_...(...)`.
    bool fail_peeked(std::string_view message);  // at the byte just looked at (counted)
    bool fail_here(std::string message);         // where the reader stands
    // "invalid type" for the value at the cursor; scalars are read so that the message can
    // name them, as the position then stands after them.
    bool fail_invalid_type(std::string_view expected);
    const JsonError& error() const { return error_; }
    JsonError take_error() { return std::move(error_); }

    // Nesting: entering an array or object that is read into a value uses one level.
    bool enter() {
        if (--depth_ == 0) return fail_peeked("recursion limit exceeded");
        ++cur_;
        return true;
    }
    void leave() { ++depth_; }

    // Tokens. The cursor stands on the token's first byte.
    // Strings of plain ASCII without escapes, nearly all of them, are taken in one step; the
    // others are decoded and checked by scan_string from their start.
    [[gnu::always_inline]] bool read_string(std::string& out) {
        const char* start = cur_ + 1;
        const char* stop = find_special(start, end_);
        if (stop != end_ && *stop == '"') {
            // Built whole and moved in: one allocation of the exact size (as a copy of the
            // string would make) and no check for overlap, as an assign would do.
            out = std::string(start, stop);
            cur_ = stop + 1;
            return true;
        }
        out.clear();
        return scan_string<true>(&out, nullptr);
    }
    // A key or enumeration text; the view lives until the next call.
    bool read_key(std::string_view& out) {
        const char* start = cur_ + 1;
        const char* stop = find_special(start, end_);
        if (stop != end_ && *stop == '"') {
            out = std::string_view(start, static_cast<std::size_t>(stop - start));
            cur_ = stop + 1;
            return true;
        }
        return scan_string<true>(nullptr, &out);
    }
    // Takes the key at the cursor when the text spells it as `"key"`, quotes included; `key`
    // holds no byte that a string would escape or check.
    bool match_key(std::string_view key) {
        std::size_t n = key.size();
        if (static_cast<std::size_t>(end_ - cur_) < n + 2 || cur_[n + 1] != '"' ||
            std::memcmp(cur_ + 1, key.data(), n) != 0) {
            return false;
        }
        cur_ += n + 2;
        return true;
    }
    // A member's key with what stands before and after it, taken in one step when the text
    // spells it in the plain way: for a later member the comma first, then the key as a
    // string with no escape, control byte or non-ASCII byte, then the colon, with white
    // space between them as JSON allows. Anything else (the closing brace included) leaves
    // the cursor where it was and gives false, for the step-by-step path to read or reject.
    // take_key: the key `key` (a plain text) only; take_any_key: any plain key, as a view.
    // Both first try the spellings of the compact writer and of the publishers (no white
    // space, or one space after the comma and the colon) with a single test of the room
    // left, and only then look for white space at every place.
    [[gnu::always_inline]] bool take_key(std::string_view key, bool first) {
        const std::size_t n = key.size();
        const char* p = cur_;
        if (static_cast<std::size_t>(end_ - p) >= n + 6) {  // room for `, "key": ` and a byte
            if (!first && *p == ',') {
                ++p;
                if (*p == ' ') ++p;
            }
            if ((first || p != cur_) && *p == '"' && std::memcmp(p + 1, key.data(), n) == 0 &&
                p[n + 1] == '"' && p[n + 2] == ':') {
                p += n + 3;
                cur_ = *p == ' ' ? p + 1 : p;
                return true;
            }
        }
        return take_key_spaced(key, first);
    }
    [[gnu::always_inline]] bool take_any_key(bool first, std::string_view& key) {
        const char* p = cur_;
        if (end_ - p >= 3) {  // room for `, "`
            if (!first && *p == ',') {
                ++p;
                if (*p == ' ') ++p;
            }
            if ((first || p != cur_) && *p == '"') {
                const char* stop = find_special(p + 1, end_);
                if (end_ - stop >= 3 && stop[0] == '"' && stop[1] == ':') {
                    key = std::string_view(p + 1, static_cast<std::size_t>(stop - p - 1));
                    cur_ = stop[2] == ' ' ? stop + 3 : stop + 2;
                    return true;
                }
            }
        }
        return take_any_key_spaced(first, key);
    }
    bool read_number(Number& out);
    // A non-negative integer of at most 19 digits with no fraction or exponent, nearly every
    // number of the documents, taken in one step. Anything else leaves the cursor where it
    // was and gives false, for read_number to read (or reject) from the start.
    bool read_plain_unsigned(std::uint64_t& out) {
        const char* p = cur_;
        auto digit = [this](const char* q) {
            return q != end_ && static_cast<unsigned>(*q - '0') < 10;
        };
        if (!digit(p)) return false;
        std::uint64_t value = static_cast<std::uint64_t>(*p++ - '0');
        if (value != 0) {
            const char* last = end_ - p > 18 ? p + 18 : end_;
            while (p != last && static_cast<unsigned>(*p - '0') < 10) {
                value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
            }
        }
        if (digit(p) || (p != end_ && (*p == '.' || *p == 'e' || *p == 'E'))) return false;
        out = value;
        cur_ = p;
        return true;
    }
    bool read_null();           // the cursor stands on 'n'
    bool read_bool(bool& out);  // the cursor stands on 't' or 'f'
    bool skip_value();          // scans for syntax only, no nesting limit
    bool read_value(Value& out);

    // Punctuation of arrays and objects. The cursor stands just inside the opening bracket.
    // next_element/next_member: 1 when an element or a key follows (the cursor stands on
    // it), 0 at the closing bracket (not taken), -1 on failure.
    int next_element(bool& first) {
        int c = peek();
        if (c == ']') return 0;
        if (first) {
            if (c < 0) return entry_failure(Due::first_element, c);
            first = false;
            return 1;
        }
        if (c != ',') return entry_failure(Due::comma_in_list, c);
        ++cur_;
        c = peek();
        if (c < 0 || c == ']') return entry_failure(Due::element, c);
        return 1;
    }
    int next_member(bool& first) {
        int c = peek();
        if (c == '}') return 0;
        if (first) {
            if (c != '"') return entry_failure(Due::first_member, c);
            first = false;
            return 1;
        }
        if (c != ',') return entry_failure(Due::comma_in_object, c);
        ++cur_;
        c = peek();
        if (c != '"') return entry_failure(Due::member, c);
        return 1;
    }
    bool colon() {
        int c = peek();
        if (c == ':') {
            ++cur_;
            return true;
        }
        return fail_peeked(c < 0 ? "EOF while parsing an object" : "expected `:`");
    }
    // The end of a record in array form: only "]" may follow.
    bool end_array();

  private:
    // Where a member's key may start: past the white space, and past the comma before it
    // unless it is the first member; null when no comma stands there.
    const char* key_start_spaced(bool first) const {
        const char* p = cur_;
        if (!first) {
            p = skip_space(p);
            if (p == end_ || *p != ',') return nullptr;
            ++p;
        }
        return skip_space(p);
    }
    bool take_key_spaced(std::string_view key, bool first) {
        const char* p = key_start_spaced(first);
        if (p == nullptr) return false;
        std::size_t n = key.size();
        if (static_cast<std::size_t>(end_ - p) < n + 2 || p[0] != '"' ||
            std::memcmp(p + 1, key.data(), n) != 0 || p[n + 1] != '"') {
            return false;
        }
        p = skip_space(p + n + 2);
        if (p == end_ || *p != ':') return false;
        cur_ = p + 1;
        return true;
    }
    bool take_any_key_spaced(bool first, std::string_view& key) {
        const char* p = key_start_spaced(first);
        if (p == nullptr || p == end_ || *p != '"') return false;
        const char* stop = find_special(p + 1, end_);
        if (stop == end_ || *stop != '"') return false;
        const char* colon = skip_space(stop + 1);
        if (colon == end_ || *colon != ':') return false;
        key = std::string_view(p + 1, static_cast<std::size_t>(stop - p - 1));
        cur_ = colon + 1;
        return true;
    }
    // The first byte at or after p that is not white space (space, tab, line feed, carriage
    // return), or the end of the text.
    const char* skip_space(const char* p) const {
        while (p != end_) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) break;
            ++p;
        }
        return p;
    }
    // The failures of next_element and next_member at the byte `c` just looked at (-1 at the
    // end of the text), by what was due there. Always -1.
    enum class Due { first_element, comma_in_list, element, first_member, comma_in_object, member };
    int entry_failure(Due due, int c);
    template <bool Keep>
    bool scan_string(std::string* out, std::string_view* view);
    bool read_hex(std::uint16_t& out, std::string_view not_hex);
    bool skip_ident(const char* rest);
    bool scan_number(Number* out);

    const char* begin_;
    const char* cur_;
    const char* end_;
    int depth_ = 128;
    JsonError error_;
    bool failed_ = false;
    std::string scratch_;
};

}  // namespace engine::json::detail
