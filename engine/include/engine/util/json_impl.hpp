#pragma once
// Template side of json.hpp: the reader and writer of each value kind, chosen by the member's
// type. Records are read straight from the text in one pass; only untagged alternatives
// buffer their value (once) into a Value and try their alternatives on it.
// Stateless: every read and write owns its Scanner or Writer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/util/json.hpp"
#include "engine/util/json_scanner.hpp"
#include "engine/util/json_value.hpp"
#include "engine/util/json_writer.hpp"

namespace engine::json::detail {

template <class T>
concept IsRecord = requires {
    Record<T>::fields;
    Record<T>::expected;
};
template <class T>
concept IsEnum = requires {
    Enum<T>::values;
};
template <class T>
concept IsUntagged = requires {
    Untagged<T>::failure;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Byte equality of two short texts of one length, without a library call: record keys and
// enumeration texts are compared once per key read.
inline bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    std::size_t n = a.size();
    for (; n >= 8; n -= 8, x += 8, y += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x, 8);
        std::memcpy(&v, y, 8);
        if (u != v) return false;
    }
    for (; n > 0; --n) {
        if (*x++ != *y++) return false;
    }
    return true;
}

// A failure while reading from a buffered Value: only the message, no position.
struct Failure {
    std::string message;
    bool fail(std::string m) {
        message = std::move(m);
        return false;
    }
};

// Kind<T>: static read(Scanner&, T&), read(const Value&, T&, Failure&), write(Writer&, const T&).
template <class T>
struct Kind {
    static_assert(sizeof(T) == 0,
                  "no JSON kind for this type: declare a Record, Enum or Untagged for it");
};

template <>
struct Kind<std::string> {
    [[gnu::always_inline]] static bool read(Scanner& s, std::string& out) {
        if (s.peek() != '"') return s.fail_invalid_type("a string");
        return s.read_string(out);
    }
    static bool read(const Value& v, std::string& out, Failure& f) {
        if (const std::string* text = v.string_if()) {
            out = *text;
            return true;
        }
        return f.fail(invalid_type(describe(v), "a string"));
    }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Kind<bool> {
    static bool read(Scanner& s, bool& out) {
        int c = s.peek();
        if (c == 't' || c == 'f') return s.read_bool(out);
        return s.fail_invalid_type("a boolean");
    }
    static bool read(const Value& v, bool& out, Failure& f) {
        if (const bool* b = v.bool_if()) {
            out = *b;
            return true;
        }
        return f.fail(invalid_type(describe(v), "a boolean"));
    }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class I>
struct IntegerKind {
    static constexpr std::string_view width = std::is_signed_v<I> ? "i64"
                                              : sizeof(I) == 8    ? "u64"
                                              : sizeof(I) == 4    ? "u32"
                                                                  : "u16";

    // Range check of an integer already read; the message when it does not fit.
    static bool convert(const Number& n, I& out, std::string& message) {
        using Limits = std::numeric_limits<I>;
        switch (n.type) {
            case Number::Type::unsigned_integer:
                if (n.u <= static_cast<std::uint64_t>(Limits::max())) {
                    out = static_cast<I>(n.u);
                    return true;
                }
                message = invalid_value(describe(n), width);
                return false;
            case Number::Type::signed_integer:
                if constexpr (std::is_signed_v<I>) {
                    out = static_cast<I>(n.i);
                    return true;
                }
                message = invalid_value(describe(n), width);
                return false;
            case Number::Type::minus_zero:
                out = 0;
                return true;
            case Number::Type::floating:
                break;
        }
        message = invalid_type(describe(n), width);
        return false;
    }

    // Short non-negative integers in line; everything else, the failures included, out of
    // line.
    static bool read(Scanner& s, I& out) {
        std::uint64_t plain = 0;
        if (s.peek() == '-' || !s.read_plain_unsigned(plain)) return read_full(s, out);
        if (plain > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
            return too_large(s, plain);
        }
        out = static_cast<I>(plain);
        return true;
    }
    [[gnu::noinline]] static bool too_large(Scanner& s, std::uint64_t plain) {
        return s.fail_here(invalid_value(describe(Number{.u = plain}), width));
    }
    [[gnu::noinline]] static bool read_full(Scanner& s, I& out) {
        int c = s.peek();
        if (c != '-' && (c < '0' || c > '9')) return s.fail_invalid_type(width);
        Number n;
        if (!s.read_number(n)) return false;
        std::string message;
        return convert(n, out, message) || s.fail_here(std::move(message));
    }
    static bool read(const Value& v, I& out, Failure& f) {
        Number n;
        if (const std::uint64_t* u = v.unsigned_if()) {
            n.u = *u;
        } else if (const std::int64_t* i = v.signed_if()) {
            n.type = *i < 0 ? Number::Type::signed_integer : Number::Type::unsigned_integer;
            n.i = *i;
            n.u = static_cast<std::uint64_t>(*i);
        } else if (const double* d = v.double_if()) {
            n.type = Number::Type::floating;
            n.d = *d;
        } else {
            return f.fail(invalid_type(describe(v), width));
        }
        return convert(n, out, f.message);
    }
    static void write(Writer& w, I v) {
        if constexpr (std::is_signed_v<I>) {
            w.integer(v);
        } else {
            w.unsigned_integer(v);
        }
    }
};

template <>
struct Kind<std::int64_t> : IntegerKind<std::int64_t> {};
template <>
struct Kind<std::uint64_t> : IntegerKind<std::uint64_t> {};
template <>
struct Kind<std::uint32_t> : IntegerKind<std::uint32_t> {};
template <>
struct Kind<std::uint16_t> : IntegerKind<std::uint16_t> {};

template <>
struct Kind<Value> {
    static bool read(Scanner& s, Value& out) { return s.read_value(out); }
    static bool read(const Value& v, Value& out, Failure&) {
        out = v;
        return true;
    }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Kind<std::optional<T>> {
    static bool read(Scanner& s, std::optional<T>& out) {
        if (s.peek() == 'n') {
            out.reset();
            return s.read_null();
        }
        out.emplace();
        return Kind<T>::read(s, *out);
    }
    static bool read(const Value& v, std::optional<T>& out, Failure& f) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        out.emplace();
        return Kind<T>::read(v, *out, f);
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) {
            Kind<T>::write(w, *v);
        } else {
            w.null();
        }
    }
};

template <class T, class A>
struct Kind<std::vector<T, A>> {
    static bool read(Scanner& s, std::vector<T, A>& out) {
        if (s.peek() != '[') return s.fail_invalid_type("a sequence");
        if (!s.enter()) return false;
        out.clear();
        bool first = true;
        for (;;) {
            int next = s.next_element(first);
            if (next < 0) return false;
            if (next == 0) break;
            if (!Kind<T>::read(s, out.emplace_back())) return false;
        }
        s.bump();
        s.leave();
        return true;
    }
    static bool read(const Value& v, std::vector<T, A>& out, Failure& f) {
        const Value::Array* array = v.array_if();
        if (array == nullptr) return f.fail(invalid_type(describe(v), "a sequence"));
        out.clear();
        out.reserve(array->size());
        for (const Value& element : *array) {
            if (!Kind<T>::read(element, out.emplace_back(), f)) return false;
        }
        return true;
    }
    static void write(Writer& w, const std::vector<T, A>& v) {
        w.begin_array();
        for (const T& element : v) {
            w.element();
            Kind<T>::write(w, element);
        }
        w.end_array();
    }
};

// Maps from text: a repeated key keeps the later value; written in iteration order.
template <class M>
struct MapKind {
    using Mapped = typename M::mapped_type;

    // Members read before a map sized by the text first reserves its table: enough to
    // average out the length of single names. It looks again each time the members read have
    // grown `stage` times, and never reserves for more than `reach` times the members read:
    // the rest of the text may hold anything after the map, and only its members fill it.
    // With the reach well above the stage, a large map gets its full table while it holds a
    // sixteenth to a quarter of its members, so the nodes moved stay a small part of it.
    static constexpr std::size_t sample = 8;
    static constexpr std::size_t stage = 4;
    static constexpr std::size_t reach = 16;

    // Room for five times the members the map would hold with the rest of the text at the
    // size of the members read (`used` bytes). The first may be shorter or longer than the
    // rest, and a table grown once more near the end costs a pass over every node; and in a
    // table a fifth full, a new name seldom lands in a bucket already taken, whose chain it
    // would have to walk (a cache miss per node once the table outgrows the caches), for 8
    // bytes a bucket. At 400k members that reads a tenth faster than a table a third full;
    // fuller or emptier tables are no faster at any size. A table within a quarter of that
    // size is kept: moving its nodes would cost more than the fuller table.
    static void reserve_ahead(M& out, std::size_t members, std::size_t used,
                              std::size_t remaining) {
        std::size_t expected = std::min(members + remaining * members / used, members * reach);
        std::size_t wanted = expected * 5;
        if (wanted > out.bucket_count() + out.bucket_count() / 4) out.reserve(wanted);
    }

    static bool read(Scanner& s, M& out, SizeHint hint = SizeHint::none) {
        if (s.peek() != '{') return s.fail_invalid_type("a map");
        if (!s.enter()) return false;
        out.clear();
        bool first = true;
        std::size_t start = s.offset();
        std::size_t members = 0;
        std::size_t due = sample;
        for (;;) {
            // Nearly every member's key is plain: taken with its comma and colon at once.
            std::string_view key;
            bool taken = s.take_any_key(first, key);
            if (!taken) {
                int next = s.next_member(first);
                if (next < 0) return false;
                if (next == 0) break;
                if (!s.read_key(key)) return false;
            }
            first = false;
            if constexpr (requires { out.reserve(members); }) {
                if (hint == SizeHint::fills_document && ++members == due) {
                    due *= stage;
                    reserve_ahead(out, members, s.offset() - start, s.remaining());
                }
            }
            auto [it, inserted] = out.try_emplace(std::string(key));
            if (!inserted) it->second = Mapped{};
            if ((!taken && !s.colon()) || !Kind<Mapped>::read(s, it->second)) return false;
        }
        s.bump();
        s.leave();
        return true;
    }
    static bool read(const Value& v, M& out, Failure& f) {
        const Value::Object* object = v.object_if();
        if (object == nullptr) return f.fail(invalid_type(describe(v), "a map"));
        out.clear();
        for (const auto& [key, value] : *object) {
            auto [it, inserted] = out.try_emplace(key);
            if (!inserted) it->second = Mapped{};
            if (!Kind<Mapped>::read(value, it->second, f)) return false;
        }
        return true;
    }
    static void write(Writer& w, const M& v) {
        w.begin_object();
        for (const auto& [key, value] : v) {
            w.key(key);
            Kind<Mapped>::write(w, value);
        }
        w.end_object();
    }
};

template <class T, class H, class E, class A>
struct Kind<std::unordered_map<std::string, T, H, E, A>>
    : MapKind<std::unordered_map<std::string, T, H, E, A>> {};
template <class T, class C, class A>
struct Kind<std::map<std::string, T, C, A>> : MapKind<std::map<std::string, T, C, A>> {};

template <class T>
requires IsRecord<T>
struct Kind<T> {
    using R = Record<T>;
    using Fields = std::remove_cvref_t<decltype(R::fields)>;
    static constexpr std::size_t count = std::tuple_size_v<Fields>;
    static_assert(count <= 64, "a record holds at most 64 fields");
    using Index = std::make_index_sequence<count>;

    template <std::size_t... I>
    static constexpr std::array<std::string_view, count> keys_of(std::index_sequence<I...>) {
        return {std::get<I>(R::fields).key...};
    }
    static constexpr std::array<std::string_view, count> keys = keys_of(Index{});

    template <std::size_t I>
    using MemberType =
        std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(R::fields).member))>;

    template <std::size_t... I>
    static constexpr bool marks_fit(std::index_sequence<I...>) {
        return ((std::get<I>(R::fields).read != ReadMark::optional ||
                 IsOptional<MemberType<I>>::value) &&
                ...);
    }
    static_assert(marks_fit(Index{}), "a field marked optional must be a std::optional");

    // A record read from an array of the wrong length is named with its field count, taken
    // from the field table so the text can never lag behind a field added or removed.
    static std::string array_form() {
        return std::string(R::expected) + " with " + std::to_string(count) +
               (count == 1 ? " element" : " elements");
    }

    static std::size_t find(std::string_view key) {
        for (std::size_t i = 0; i < count; ++i) {
            if (same_text(keys[i], key)) return i;
        }
        return count;
    }

    // Keys usually come in declaration order, spelled without escapes: the key of the field
    // after the last one read is first compared with the raw text, and only a miss decodes
    // the key and looks it up.
    static constexpr bool plain(std::string_view key) {
        for (char c : key) {
            unsigned char u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\' || u < 0x20 || u >= 0x80) return false;
        }
        return true;
    }
    template <std::size_t I>
    static bool match_one(Scanner& s) {
        constexpr std::string_view key = std::get<I>(R::fields).key;
        if constexpr (plain(key)) {
            return s.match_key(key);
        } else {
            return false;
        }
    }
    template <std::size_t... I>
    static bool match_at(Scanner& s, std::size_t index, std::index_sequence<I...>) {
        bool ok = false;
        (void)((index == I ? (ok = match_one<I>(s), true) : false) || ...);
        return ok;
    }

    template <std::size_t I>
    [[gnu::always_inline]] static bool read_field(Scanner& s, T& out) {
        constexpr const auto& decl = std::get<I>(R::fields);
        if constexpr (decl.size != SizeHint::none) {
            static_assert(
                requires(MemberType<I> & m) { m.reserve(std::size_t{}); },
                "a size hint needs a map member that can reserve");
            return Kind<MemberType<I>>::read(s, out.*(decl.member), decl.size);
        } else {
            return Kind<MemberType<I>>::read(s, out.*(decl.member));
        }
    }
    template <std::size_t I>
    static bool read_field(const Value& v, T& out, Failure& f) {
        return Kind<MemberType<I>>::read(v, out.*(std::get<I>(R::fields).member), f);
    }
    template <std::size_t... I>
    static bool read_field_at(Scanner& s, T& out, std::size_t index, std::index_sequence<I...>) {
        bool ok = false;
        (void)((index == I ? (ok = read_field<I>(s, out), true) : false) || ...);
        return ok;
    }
    template <std::size_t... I>
    static bool read_field_at(const Value& v, T& out, Failure& f, std::size_t index,
                              std::index_sequence<I...>) {
        bool ok = false;
        (void)((index == I ? (ok = read_field<I>(v, out, f), true) : false) || ...);
        return ok;
    }

    // The first required field not seen, or count.
    static std::size_t first_missing(std::uint64_t seen) {
        if ((seen & required_fields) == required_fields) return count;
        for (std::size_t i = 0; i < count; ++i) {
            if (!(seen & (std::uint64_t{1} << i)) && read_mark(i) == ReadMark::required) return i;
        }
        return count;
    }
    template <std::size_t... I>
    static constexpr std::array<ReadMark, count> marks_of(std::index_sequence<I...>) {
        return {std::get<I>(R::fields).read...};
    }
    static ReadMark read_mark(std::size_t i) {
        static constexpr std::array<ReadMark, count> marks = marks_of(Index{});
        return marks[i];
    }
    template <std::size_t... I>
    static constexpr std::uint64_t required_of(std::index_sequence<I...>) {
        return ((std::get<I>(R::fields).read == ReadMark::required ? std::uint64_t{1} << I
                                                                   : std::uint64_t{0}) |
                ... | std::uint64_t{0});
    }
    static constexpr std::uint64_t required_fields = required_of(Index{});

    static bool read(Scanner& s, T& out) {
        int c = s.peek();
        if (c == '{') return read_object(s, out);
        if (c == '[') return read_array(s, out);
        return s.fail_invalid_type(R::expected);
    }

    // The fields from the first on, as long as each key stands in its place spelled in the
    // plain way: each value is read straight after its key, with no lookup and no record of
    // what was seen. `done` counts the fields so read; false only when a value fails.
    template <std::size_t I>
    [[gnu::always_inline]] static bool read_in_place(Scanner& s, T& out, std::size_t& done,
                                                     bool& failed) {
        constexpr std::string_view key = std::get<I>(R::fields).key;
        if constexpr (plain(key)) {
            if (!s.take_key(key, I == 0)) return false;
            if (!read_field<I>(s, out)) {
                failed = true;
                return false;
            }
            done = I + 1;
            return true;
        } else {
            return false;
        }
    }
    template <std::size_t... I>
    static bool read_leading(Scanner& s, T& out, std::size_t& done, std::index_sequence<I...>) {
        bool failed = false;
        (void)(read_in_place<I>(s, out, done, failed) && ...);
        return !failed;
    }

    static bool read_object(Scanner& s, T& out) {
        if (!s.enter()) return false;
        std::size_t done = 0;
        if (!read_leading(s, out, done, Index{})) return false;
        if (done == count && s.peek() == '}') {  // every field in its place, and no other key
            s.bump();
            s.leave();
            return true;
        }
        return read_rest(s, out, done);
    }
    // The members after the `done` fields in place, step by step.
    [[gnu::noinline]] static bool read_rest(Scanner& s, T& out, std::size_t done) {
        std::uint64_t seen = done == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << done) - 1;
        std::size_t due = done;  // the field expected next
        bool first = done == 0;
        for (;;) {
            int next = s.next_member(first);
            if (next < 0) return false;
            if (next == 0) break;
            std::size_t index = due;
            if (due == count || !match_at(s, due, Index{})) {
                std::string_view key;
                if (!s.read_key(key)) return false;
                index = find(key);
                if (index == count) {
                    if (!s.colon() || !s.skip_value()) return false;
                    continue;
                }
            }
            due = index + 1;
            std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) {
                s.peek();
                return s.fail_here(duplicate_field(keys[index]));
            }
            seen |= bit;
            if (!s.colon() || !read_field_at(s, out, index, Index{})) return false;
        }
        s.bump();
        s.leave();
        if (std::size_t missing = first_missing(seen); missing != count) {
            return s.fail_here(missing_field(keys[missing]));
        }
        return true;
    }

    template <std::size_t I>
    static bool read_element(Scanner& s, T& out, bool& first, bool& ended) {
        if (!ended) {
            int next = s.next_element(first);
            if (next < 0) return false;
            if (next > 0) return read_field<I>(s, out);
            ended = true;
        }
        if (std::get<I>(R::fields).read == ReadMark::defaulted) return true;
        s.bump();  // the closing bracket, as the array has been read to its end
        return s.fail_here(invalid_length(I, array_form()));
    }
    template <std::size_t... I>
    static bool read_elements(Scanner& s, T& out, std::index_sequence<I...>) {
        bool first = true;
        bool ended = false;
        if (!(read_element<I>(s, out, first, ended) && ...)) return false;
        if (ended) {
            s.bump();
            return true;
        }
        return s.end_array();
    }
    static bool read_array(Scanner& s, T& out) {
        if (!s.enter() || !read_elements(s, out, Index{})) return false;
        s.leave();
        return true;
    }

    template <std::size_t... I>
    static bool read_elements(const Value::Array& array, T& out, Failure& f,
                              std::index_sequence<I...>) {
        auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            if (J < array.size()) return read_field<J>(array[J], out, f);
            if (std::get<J>(R::fields).read == ReadMark::defaulted) return true;
            return f.fail(invalid_length(J, array_form()));
        };
        if (!(one(std::integral_constant<std::size_t, I>{}) && ...)) return false;
        if (array.size() > count) return f.fail(invalid_length(array.size(), array_form()));
        return true;
    }

    static bool read(const Value& v, T& out, Failure& f) {
        if (const Value::Array* array = v.array_if()) return read_elements(*array, out, f, Index{});
        const Value::Object* object = v.object_if();
        if (object == nullptr) return f.fail(invalid_type(describe(v), R::expected));
        std::uint64_t seen = 0;
        for (const auto& [key, value] : *object) {
            std::size_t index = find(key);
            if (index == count) continue;
            std::uint64_t bit = std::uint64_t{1} << index;
            if (seen & bit) return f.fail(duplicate_field(keys[index]));
            seen |= bit;
            if (!read_field_at(value, out, f, index, Index{})) return false;
        }
        if (std::size_t missing = first_missing(seen); missing != count) {
            return f.fail(missing_field(keys[missing]));
        }
        return true;
    }

    template <std::size_t I>
    static void write_field(Writer& w, const T& v) {
        const auto& decl = std::get<I>(R::fields);
        const auto& member = v.*(decl.member);
        if constexpr (IsOptional<MemberType<I>>::value) {
            if (!member.has_value() && decl.write == WriteMark::omitted) return;
        }
        w.key(decl.key);
        Kind<MemberType<I>>::write(w, member);
    }
    template <std::size_t... I>
    static void write_fields(Writer& w, const T& v, std::index_sequence<I...>) {
        (write_field<I>(w, v), ...);
    }
    static void write(Writer& w, const T& v) {
        w.begin_object();
        write_fields(w, v, Index{});
        w.end_object();
    }
};

template <class T>
requires IsEnum<T>
struct Kind<T> {
    static constexpr auto& values = Enum<T>::values;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(values)>>;

    static std::string expected() {
        std::array<std::string_view, count> texts;
        for (std::size_t i = 0; i < count; ++i) texts[i] = values[i].second;
        return one_of(texts.data(), count);
    }
    static bool from_text(std::string_view text, T& out) {
        for (const auto& [value, name] : values) {
            if (same_text(name, text)) {
                out = value;
                return true;
            }
        }
        return false;
    }
    static std::string_view text_of(T value) {
        for (const auto& [v, name] : values) {
            if (v == value) return name;
        }
        return {};
    }

    static bool read_text(Scanner& s, T& out) {
        std::string_view text;
        if (!s.read_key(text)) return false;
        return from_text(text, out) || s.fail_here(unknown_variant(text, expected()));
    }
    static bool read(Scanner& s, T& out) {
        int c = s.peek();
        if (c == '"') return read_text(s, out);
        if (c < 0) return s.fail_peeked("EOF while parsing a value");
        if (c != '{') return s.fail_peeked("expected value");
        // The one-key object form: {"text": null}.
        if (!s.enter()) return false;
        c = s.peek();
        if (c != '"') return s.fail_invalid_type("variant identifier");
        if (!read_text(s, out) || !s.colon()) return false;
        if (s.peek() != 'n') return s.fail_invalid_type("unit");
        if (!s.read_null()) return false;
        c = s.peek();
        if (c < 0) return s.fail_peeked("EOF while parsing an object");
        if (c != '}') return s.fail_peeked("expected value");
        s.bump();
        s.leave();
        return true;
    }
    static bool read(const Value& v, T& out, Failure& f) {
        if (const std::string* text = v.string_if()) {
            return from_text(*text, out) || f.fail(unknown_variant(*text, expected()));
        }
        const Value::Object* object = v.object_if();
        if (object == nullptr || object->size() != 1) return f.fail("expected value");
        const auto& [key, value] = object->front();
        if (!from_text(key, out)) return f.fail(unknown_variant(key, expected()));
        if (!value.is_null()) return f.fail(invalid_type(describe(value), "unit"));
        return true;
    }
    static void write(Writer& w, T v) { w.string(text_of(v)); }
};

template <class T>
requires IsUntagged<T>
struct Kind<T> {
    using Alternatives = decltype(T::value);
    static constexpr std::size_t count = std::variant_size_v<Alternatives>;

    template <std::size_t I>
    static bool try_one(const Value& v, T& out) {
        using A = std::variant_alternative_t<I, Alternatives>;
        A alternative{};
        Failure dropped;
        if (!Kind<A>::read(v, alternative, dropped)) return false;
        out.value.template emplace<I>(std::move(alternative));
        return true;
    }
    template <std::size_t... I>
    static bool try_all(const Value& v, T& out, std::index_sequence<I...>) {
        return (try_one<I>(v, out) || ...);
    }

    static bool read(Scanner& s, T& out) {
        Value buffered;
        if (!s.read_value(buffered)) return false;
        return try_all(buffered, out, std::make_index_sequence<count>{}) ||
               s.fail_here(std::string(Untagged<T>::failure));
    }
    static bool read(const Value& v, T& out, Failure& f) {
        return try_all(v, out, std::make_index_sequence<count>{}) ||
               f.fail(std::string(Untagged<T>::failure));
    }
    static void write(Writer& w, const T& v) {
        std::visit(
            [&w](const auto& alternative) {
                Kind<std::remove_cvref_t<decltype(alternative)>>::write(w, alternative);
            },
            v.value);
    }
};

}  // namespace engine::json::detail

namespace engine::json {

template <class T>
std::expected<T, JsonError> parse_json(std::string_view document) {
    detail::Scanner s(document);
    T out{};
    if (!detail::Kind<T>::read(s, out)) return std::unexpected(s.take_error());
    if (s.peek() != -1) {
        s.fail_peeked("trailing characters");
        return std::unexpected(s.take_error());
    }
    return out;
}

template <class T>
std::expected<T, JsonError> from_value(const Value& value) {
    T out{};
    detail::Failure failure;
    if (!detail::Kind<T>::read(value, out, failure)) {
        return std::unexpected(JsonError{std::move(failure.message), 0, 0});
    }
    return out;
}

template <class T>
std::string to_compact_json(const T& value) {
    detail::Writer w(false);
    detail::Kind<T>::write(w, value);
    return w.take();
}

template <class T>
std::string to_pretty_json(const T& value) {
    detail::Writer w(true);
    detail::Kind<T>::write(w, value);
    return w.take();
}

template <class T>
Value to_value(const T& value) {
    if constexpr (std::is_same_v<T, Value>) {
        return value;
    } else {
        // The writer's output is well-formed JSON by construction, so this read succeeds
        // for anything nested less than the reader's 128 levels.
        auto read = parse_json<Value>(to_compact_json(value));
        if (read) return std::move(*read);
        return Value();
    }
}

}  // namespace engine::json
