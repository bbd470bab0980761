// The generic JSON value. Plain data; no shared state.
#include "engine/util/json_value.hpp"

namespace engine::json {

// Members are scanned from the last added to the first, so when a key occurs more than once the
// newest value is found; a value that is not an object, or a key that is absent, gives null.
const Value* Value::find(std::string_view key) const {
    const Object* object = object_if();
    if (object == nullptr) return nullptr;
    for (auto it = object->rbegin(); it != object->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

// A null value becomes an empty object first; an existing key is not replaced but added again,
// which find then prefers.
Value& Value::add(std::string key, Value value) {
    if (is_null()) data_ = Object{};
    return as_object().emplace_back(std::move(key), std::move(value)).second;
}

Value& Value::push_back(Value value) {
    if (is_null()) data_ = Array{};
    return as_array().emplace_back(std::move(value));
}

// Integers compare by numeric value across signedness: a negative signed value never equals an
// unsigned one, and signed 5 equals unsigned 5.
bool operator==(const Value& a, const Value& b) {
    if (a.is_integer() && b.is_integer()) {
        const std::int64_t* as = a.signed_if();
        const std::int64_t* bs = b.signed_if();
        if (as && bs) return *as == *bs;
        if (!as && !bs) return *a.unsigned_if() == *b.unsigned_if();
        std::int64_t s = as ? *as : *bs;
        std::uint64_t u = as ? *b.unsigned_if() : *a.unsigned_if();
        return s >= 0 && static_cast<std::uint64_t>(s) == u;
    }
    return a.data_ == b.data_;
}

}  // namespace engine::json
