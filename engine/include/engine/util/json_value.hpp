#pragma once
// Any JSON value, kept as read: buffered untagged alternatives and the back-end's command
// arguments. Objects keep their members in reading order, repeated keys included.
// Plain data: no shared state; a Value may be read from any thread while no one writes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine::json {

class Value {
  public:
    using Array = std::vector<Value>;
    using Member = std::pair<std::string, Value>;
    using Object = std::vector<Member>;

    // Integers keep the form the reader gave them: a negative one is signed, any other
    // unsigned, so every 64-bit value of either sign survives a round trip. The one signed
    // zero is `-0` as read: integer fields take it as 0, to anything else it is -0.0, and it
    // is written back as `-0`.
    enum class Type {
        null,
        boolean,
        signed_integer,
        unsigned_integer,
        floating,
        string,
        array,
        object
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    // In the reader's form, so that a 0 built in code is a plain one.
    Value(int i) {
        if (i < 0) {
            data_ = static_cast<std::int64_t>(i);
        } else {
            data_ = static_cast<std::uint64_t>(i);
        }
    }
    // As given: std::int64_t{0} is `-0`.
    Value(std::int64_t i) : data_(i) {}
    Value(std::uint64_t u) : data_(u) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool is_null() const { return type() == Type::null; }
    bool is_bool() const { return type() == Type::boolean; }
    bool is_integer() const {
        return type() == Type::signed_integer || type() == Type::unsigned_integer;
    }
    bool is_number() const { return is_integer() || type() == Type::floating; }
    bool is_string() const { return type() == Type::string; }
    bool is_array() const { return type() == Type::array; }
    bool is_object() const { return type() == Type::object; }

    // Typed access; nullptr when the value is of another kind.
    const bool* bool_if() const { return std::get_if<bool>(&data_); }
    const std::int64_t* signed_if() const { return std::get_if<std::int64_t>(&data_); }
    const std::uint64_t* unsigned_if() const { return std::get_if<std::uint64_t>(&data_); }
    const double* double_if() const { return std::get_if<double>(&data_); }
    const std::string* string_if() const { return std::get_if<std::string>(&data_); }
    const Array* array_if() const { return std::get_if<Array>(&data_); }
    const Object* object_if() const { return std::get_if<Object>(&data_); }
    std::string* string_if() { return std::get_if<std::string>(&data_); }
    Array* array_if() { return std::get_if<Array>(&data_); }
    Object* object_if() { return std::get_if<Object>(&data_); }

    // Unchecked access: the caller has tested the kind.
    bool as_bool() const { return std::get<bool>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The member of an object under `key`; for a repeated key the later one, as a map reads
    // it. nullptr when absent or when this is not an object.
    const Value* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Appends a member to an object (a null value becomes an empty object first).
    Value& add(std::string key, Value value);
    // Appends an element to an array (a null value becomes an empty array first).
    Value& push_back(Value value);

    // Integers compare by their numeric value whichever form holds them.
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        data_;
};

}  // namespace engine::json
