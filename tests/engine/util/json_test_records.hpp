/*
 * Mirrors the version document's records with small test types and registers each one with the
 * reader and writer through specializations in engine::json. Enum specializations pair each
 * enumerator with its text. Record specializations give the name used in failure messages and a
 * tuple of fields, each with its key, member pointer, read rule and write mark. Untagged
 * specializations give the message used when a value fits no alternative of a variant. A record's
 * field order is the order its keys are written and the order of positions in its array form, and
 * outcome turns any read into one string so that success and failure compare alike.
 */
#pragma once
// Small records shaped like the version document's library, rule and argument records, so
// that the reader's rules are tested on their own, apart from the engine's real records.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/util/json.hpp"
#include "engine/util/json_value.hpp"

namespace json_test {

enum class Action { Allow, Disallow };
enum class OsName { Linux, Osx, OsxArm64, Windows, LinuxArm64, LinuxArm32 };

struct Os {
    std::optional<OsName> name;
    std::optional<std::string> arch;
    bool operator==(const Os&) const = default;
};

struct Features {
    std::optional<bool> is_demo_user;
    std::optional<bool> has_custom_resolution;
    bool operator==(const Features&) const = default;
};

struct Rule {
    Action action = Action::Allow;
    std::optional<Os> os;
    std::optional<Features> features;
    bool operator==(const Rule&) const = default;
};

struct File {
    std::string sha1;
    std::int64_t size = 0;
    std::string url;
    std::optional<std::string> path;
    bool operator==(const File&) const = default;
};

struct Downloads {
    std::optional<File> artifact;
    std::optional<std::map<std::string, File>> classifiers;
    bool operator==(const Downloads&) const = default;
};

struct Extract {
    std::vector<std::string> exclude;
    bool operator==(const Extract&) const = default;
};

struct Library {
    std::optional<Downloads> downloads;
    std::string name;
    std::optional<std::vector<Rule>> rules;
    std::optional<Extract> extract;
    std::optional<std::unordered_map<std::string, std::string>> natives;
    bool skip_args = false;
    bool operator==(const Library&) const = default;
};

struct ArgValue {
    std::variant<std::string, std::vector<std::string>> value;
    bool operator==(const ArgValue&) const = default;
};

struct Class {
    std::vector<Rule> rules;
    ArgValue value;
    bool operator==(const Class&) const = default;
};

struct Element {
    std::variant<Class, std::string> value;
    bool operator==(const Element&) const = default;
};

struct Widths {
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    std::uint32_t u32 = 0;
    std::uint16_t u16 = 0;
    bool operator==(const Widths&) const = default;
};

// A whole document: a list of libraries, argument lists, a map and any-JSON extras.
struct Version {
    std::string id;
    std::vector<Library> libraries;
    std::vector<Element> game;
    std::unordered_map<std::string, File> objects;
    std::optional<Widths> widths;
    engine::json::Value extra;
    bool operator==(const Version&) const = default;
};

// The same map twice, once sized by the text (as the asset index's objects) and once grown
// as it is read, so that the two reads can be compared.
struct SizedIndex {
    std::unordered_map<std::string, File> objects;
    std::optional<std::string> tail;
    bool operator==(const SizedIndex&) const = default;
};
struct GrownIndex {
    std::unordered_map<std::string, File> objects;
    std::optional<std::string> tail;
    bool operator==(const GrownIndex&) const = default;
};

}  // namespace json_test

namespace engine::json {

template <>
struct Enum<json_test::Action> {
    // Each enumerator is paired with its text in both directions; on read, an unlisted text fails
    // with these texts listed in this order, as in "unknown variant `deny`, expected `allow` or
    // `disallow`".
    static constexpr std::array values = {
        std::pair{json_test::Action::Allow, std::string_view{"allow"}},
        std::pair{json_test::Action::Disallow, std::string_view{"disallow"}},
    };
};

template <>
struct Enum<json_test::OsName> {
    static constexpr std::array values = {
        std::pair{json_test::OsName::Linux, std::string_view{"linux"}},
        std::pair{json_test::OsName::Osx, std::string_view{"osx"}},
        std::pair{json_test::OsName::OsxArm64, std::string_view{"osx-arm64"}},
        std::pair{json_test::OsName::Windows, std::string_view{"windows"}},
        std::pair{json_test::OsName::LinuxArm64, std::string_view{"linux-arm64"}},
        std::pair{json_test::OsName::LinuxArm32, std::string_view{"linux-arm32"}},
    };
};

template <>
struct Record<json_test::Os> {
    static constexpr std::string_view expected = "struct Os";
    // Both fields are optional and omitted when empty, so a default Os writes as "{}" and an Os
    // with only arch writes as {"arch":"x86"}.
    static constexpr auto fields = std::tuple{
        field("name", &json_test::Os::name, optional, omitted),
        field("arch", &json_test::Os::arch, optional, omitted),
    };
};

template <>
struct Record<json_test::Features> {
    static constexpr std::string_view expected = "struct Features";
    // These are marked null rather than omitted: an absent flag is still written, as
    // "hasCustomResolution":null, and a null on read gives an empty optional.
    static constexpr auto fields = std::tuple{
        field("isDemoUser", &json_test::Features::is_demo_user, optional, null),
        field("hasCustomResolution", &json_test::Features::has_custom_resolution, optional, null),
    };
};

template <>
struct Record<json_test::Rule> {
    static constexpr std::string_view expected = "struct Rule";
    // There are three fields, so the array form of a Rule takes its values by position as action,
    // os, features; an empty array fails with "invalid length 0, expected struct Rule with 3
    // elements".
    static constexpr auto fields = std::tuple{
        field("action", &json_test::Rule::action, required, always),
        field("os", &json_test::Rule::os, optional, omitted),
        field("features", &json_test::Rule::features, optional, omitted),
    };
};

template <>
struct Record<json_test::File> {
    static constexpr std::string_view expected = "struct File";
    // size is signed, so a size of -1 reads and writes back unchanged; path is null-marked, so a
    // File without one is still written with "path":null.
    static constexpr auto fields = std::tuple{
        field("sha1", &json_test::File::sha1, required, always),
        field("size", &json_test::File::size, required, always),
        field("url", &json_test::File::url, required, always),
        field("path", &json_test::File::path, optional, null),
    };
};

template <>
struct Record<json_test::Downloads> {
    // This is the name used in failure messages, as in "expected struct LibraryDownloads", and it
    // differs from the C++ type's name.
    static constexpr std::string_view expected = "struct LibraryDownloads";
    static constexpr auto fields = std::tuple{
        field("artifact", &json_test::Downloads::artifact, optional, omitted),
        field("classifiers", &json_test::Downloads::classifiers, optional, omitted),
    };
};

template <>
struct Record<json_test::Extract> {
    static constexpr std::string_view expected = "struct Extract";
    static constexpr auto fields = std::tuple{
        field("exclude", &json_test::Extract::exclude, required, always),
    };
};

template <>
struct Record<json_test::Library> {
    static constexpr std::string_view expected = "struct Library";
    // downloads is null-marked and the other optional fields are omitted, so a Library with only a
    // name writes as {"downloads":null,"name":"a","skip_args":false}; skip_args carries the always
    // mark and is written even when false.
    static constexpr auto fields = std::tuple{
        field("downloads", &json_test::Library::downloads, optional, null),
        field("name", &json_test::Library::name, required, always),
        field("rules", &json_test::Library::rules, optional, omitted),
        field("extract", &json_test::Library::extract, optional, omitted),
        field("natives", &json_test::Library::natives, optional, omitted),
        field("skip_args", &json_test::Library::skip_args, defaulted, always),
    };
};

template <>
struct Untagged<json_test::ArgValue> {
    // This is the message a read of ArgValue gives when the value fits neither alternative of its
    // variant.
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Value";
};

template <>
struct Record<json_test::Class> {
    static constexpr std::string_view expected = "struct Class";
    static constexpr auto fields = std::tuple{
        field("rules", &json_test::Class::rules, required, always),
        field("value", &json_test::Class::value, required, always),
    };
};

template <>
struct Untagged<json_test::Element> {
    // An Element holds a Class or a string, and a write gives the held alternative bare, with no
    // tag, as in ["--x",{"rules":[],"value":["a"]}].
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Element";
};

template <>
struct Record<json_test::Widths> {
    static constexpr std::string_view expected = "struct Widths";
    // Each width checks its range on read, so 4294967296 fails for u32 with "invalid value:
    // integer `4294967296`, expected u32"; an integer field takes -0 as 0 but refuses a floating
    // -0.0.
    static constexpr auto fields = std::tuple{
        field("i64", &json_test::Widths::i64, defaulted, always),
        field("u64", &json_test::Widths::u64, defaulted, always),
        field("u32", &json_test::Widths::u32, defaulted, always),
        field("u16", &json_test::Widths::u16, defaulted, always),
    };
};

template <>
struct Record<json_test::Version> {
    static constexpr std::string_view expected = "struct Version";
    // extra holds any JSON as a Value, so its member order and repeated keys, such as two "k"
    // members, survive a write and read back.
    static constexpr auto fields = std::tuple{
        field("id", &json_test::Version::id, required, always),
        field("libraries", &json_test::Version::libraries, defaulted, always),
        field("game", &json_test::Version::game, defaulted, always),
        field("objects", &json_test::Version::objects, defaulted, always),
        field("widths", &json_test::Version::widths, optional, omitted),
        field("extra", &json_test::Version::extra, defaulted, always),
    };
};

template <>
struct Record<json_test::SizedIndex> {
    static constexpr std::string_view expected = "struct Index";
    // This differs from GrownIndex only in fills_document, and both use "struct Index", so even
    // their failure messages can be compared.
    static constexpr auto fields = std::tuple{
        field("objects", &json_test::SizedIndex::objects, required, always, fills_document),
        field("tail", &json_test::SizedIndex::tail, optional, omitted),
    };
};

template <>
struct Record<json_test::GrownIndex> {
    static constexpr std::string_view expected = "struct Index";
    static constexpr auto fields = std::tuple{
        field("objects", &json_test::GrownIndex::objects, required, always),
        field("tail", &json_test::GrownIndex::tail, optional, omitted),
    };
};

}  // namespace engine::json

namespace json_test {

// What a read gives, as one comparable text: "ok " and the document written back compactly,
// or the failure's display text.
template <class T>
std::string outcome(std::string_view document) {
    // parse_json gives either the record or an error; display() is the error's message followed by
    // its position, while message alone has no position.
    auto read = engine::json::parse_json<T>(document);
    if (!read) return read.error().display();
    // A success writes the record back compactly, so a field missing from the document shows up
    // under its write mark.
    return "ok " + engine::json::to_compact_json(*read);
}

}  // namespace json_test
