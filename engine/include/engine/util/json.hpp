#pragma once
// The engine's JSON document reader and writer: the one JSON reader of the whole system.
//
// A record declares its fields once, and both its reader and its writer come from that
// declaration:
//
//   struct AssetObject { std::string hash; std::uint64_t size = 0; };
//   template <> struct engine::json::Record<AssetObject> {
//       static constexpr std::string_view expected = "struct File";
//       static constexpr auto fields = std::tuple{
//           field("hash", &AssetObject::hash, required, always),
//           field("size", &AssetObject::size, required, always),
//       };
//   };
//
// `expected` names the record in reading errors; an array of the wrong length is named with
// the count of the field table ("struct File with 2 elements").
//
// Member types give the value kinds: std::string (text), bool (flag), std::int64_t,
// std::uint64_t, std::uint32_t, std::uint16_t (integers of that width), std::vector<T>
// (list), std::unordered_map<std::string, T> (map; a repeated key keeps the later value),
// std::optional<T> (optional: null gives none), a type with a Record<T> (nested record),
// a type with an Enum<T> (enumeration), a type with an Untagged<T> (untagged alternatives),
// and Value (any JSON, kept as read).
//
// A map field may end with a size hint: field("objects", &Index::objects, required, always,
// fills_document) for a map that makes up most of its document.
//
// Reading marks: `required` (key must be present, null refused), `optional` (absent or
// null gives none; the member is a std::optional), `defaulted` (absent keeps the value the
// member had in a default-constructed record; null refused).
// Writing marks: `always`, `omitted` (left out when none), `null` (written as null when none).
//
// Enumerations:
//   template <> struct engine::json::Enum<Action> {
//       static constexpr std::array values = {std::pair{Action::Allow, std::string_view{"allow"}},
//                                             std::pair{Action::Disallow, std::string_view{"disallow"}}};
//   };
// Untagged alternatives: a type holding `std::variant<A, B, ...> value`, tried in order:
//   template <> struct engine::json::Untagged<Element> {
//       static constexpr std::string_view failure =
//           "data did not match any variant of untagged enum Element";
//   };
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace engine::json {

// A failed read: the message and where the reader stood (line from 1, column in bytes).
struct JsonError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;

    // "{message} at line {line} column {column}"
    std::string display() const;
};

enum class ReadMark { required, optional, defaulted };
enum class WriteMark { always, omitted, null };
// How a map field sizes its table. `fills_document`: the map holds most of its document (the
// asset index's objects), so once a few members are read the reader sizes the table from
// the rest of the text at their size, for no more than a fixed multiple of the members read
// so far, and sizes it again as more are read instead of growing it step by step.
enum class SizeHint { none, fills_document };

inline constexpr ReadMark required = ReadMark::required;
inline constexpr ReadMark optional = ReadMark::optional;
inline constexpr ReadMark defaulted = ReadMark::defaulted;
inline constexpr WriteMark always = WriteMark::always;
inline constexpr WriteMark omitted = WriteMark::omitted;
inline constexpr WriteMark null = WriteMark::null;
inline constexpr SizeHint fills_document = SizeHint::fills_document;

template <class Owner, class Member>
struct FieldDecl {
    std::string_view key;
    Member Owner::*member;
    ReadMark read;
    WriteMark write;
    SizeHint size = SizeHint::none;
};

template <class Owner, class Member>
constexpr FieldDecl<Owner, Member> field(std::string_view key, Member Owner::*member, ReadMark read,
                                         WriteMark write, SizeHint size = SizeHint::none) {
    return {key, member, read, write, size};
}

// Specialised once per record, enumeration and untagged type (see above).
template <class T>
struct Record;
template <class T>
struct Enum;
template <class T>
struct Untagged;

class Value;  // any JSON value, kept as read (engine/util/json_value.hpp)

// Reads one whole document of type T (a record, a list, a map or a Value). The text is
// validated as UTF-8 ("invalid unicode code point"), so file text and response bytes
// follow one set of rules.
template <class T>
std::expected<T, JsonError> parse_json(std::string_view document);

// Reads a T from a value already read (command arguments, buffered alternatives). A
// failure carries the reader's message; line and column are 0.
template <class T>
std::expected<T, JsonError> from_value(const Value& value);

// Compact JSON of a record, list, map, enumeration or Value: no spaces, no line breaks.
template <class T>
std::string to_compact_json(const T& value);

// The same indented by two spaces per level, one member per line, no final line feed.
template <class T>
std::string to_pretty_json(const T& value);

// Converts a record (or any writable value) into a generic Value.
template <class T>
Value to_value(const T& value);

}  // namespace engine::json

#include "engine/util/json_impl.hpp"  // template definitions
