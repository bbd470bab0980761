#pragma once
// The tokenizer under the record readers: one pass over one contiguous text. The readers of
// json_impl.hpp drive it directly, so a record is filled straight from the text.
// A Scanner belongs to one read on one thread; it shares nothing.
// Included through engine/util/json.hpp, which declares JsonError first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::json {
class Value;
}

namespace engine::json::detail {

// A number as read: non-negative integers are unsigned, negative ones signed, anything with
// a fraction or exponent (or beyond the 64-bit range) floating point.
struct Number {
    enum class Type { unsigned_integer, signed_integer, floating };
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

class Scanner {
  public:
    explicit Scanner(std::string_view text)
        : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

    // Skips white space (space, tab, line feed, carriage return only) and gives the next
    // byte without taking it, or -1 at the end of the text.
    int peek() {
        while (cur_ != end_) {
            unsigned char c = static_cast<unsigned char>(*cur_);
            if (c > ' ' || (c != ' ' && c != '\t' && c != '\n' && c != '\r')) return c;
            ++cur_;
        }
        return -1;
    }
    void bump() { ++cur_; }
    bool at_end() const { return cur_ == end_; }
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
    bool read_string(std::string& out);
    // A key or enumeration text; the view lives until the next call.
    bool read_key(std::string_view& out);
    bool read_number(Number& out);
    bool read_null();           // the cursor stands on 'n'
    bool read_bool(bool& out);  // the cursor stands on 't' or 'f'
    bool skip_value();          // scans for syntax only, no nesting limit
    bool read_value(Value& out);

    // Punctuation of arrays and objects. The cursor stands just inside the opening bracket.
    // next_element/next_member: 1 when an element or a key follows (the cursor stands on
    // it), 0 at the closing bracket (not taken), -1 on failure.
    int next_element(bool& first);
    int next_member(bool& first);
    bool colon();
    // The end of a record in array form: only "]" may follow.
    bool end_array();

  private:
    template <bool Keep>
    bool scan_string(std::string* out, std::string_view* view);
    bool read_hex(std::uint16_t& out);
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
