// libFuzzer target: arbitrary bytes into the JSON reader for a few record shapes. Every read
// must either fail with a message, or succeed and read back equal from what it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/util/json.hpp"
#include "engine/util/json_value.hpp"

namespace fuzz {

// Each enumerator is written and read as the lowercase text paired with it in Enum<fuzz::Action>
// below, so a round trip must map every text back to the same value.
enum class Action { Allow, Disallow };
enum class OsName { Linux, Osx, Windows };

// Both members are optional and marked omitted in Record<fuzz::Os>, unlike File::path, which is
// marked null; the round trip in check therefore covers both ways of writing an absent value.
struct Os {
    std::optional<OsName> name;
    std::optional<std::string> arch;
    bool operator==(const Os&) const = default;
};

struct Rule {
    Action action = Action::Allow;
    std::optional<Os> os;
    bool operator==(const Rule&) const = default;
};

struct File {
    std::string sha1;
    std::int64_t size = 0;
    std::string url;
    std::optional<std::string> path;
    bool operator==(const File&) const = default;
};

struct Library {
    std::optional<File> artifact;
    std::string name;
    std::optional<std::vector<Rule>> rules;
    // Marked defaulted in Record<fuzz::Library>, so input without "skip_args" still reads, leaving
    // this at false.
    bool skip_args = false;
    bool operator==(const Library&) const = default;
};

struct ArgValue {
    // Read through Untagged<fuzz::ArgValue>, which gives the text reported when the JSON fits
    // neither the string nor the list of strings.
    std::variant<std::string, std::vector<std::string>> value;
    bool operator==(const ArgValue&) const = default;
};

struct Class {
    std::vector<Rule> rules;
    ArgValue value;
    bool operator==(const Class&) const = default;
};

struct Element {
    // Also untagged: one array element may be a Class object or a bare string, and
    // Untagged<fuzz::Element> supplies the failure text.
    std::variant<Class, std::string> value;
    bool operator==(const Element&) const = default;
};

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
    bool operator==(const AssetObject&) const = default;
};

// Shaped as the asset index: a map sized from the text.
struct Index {
    std::unordered_map<std::string, AssetObject> objects;
    std::optional<bool> is_virtual;
    bool operator==(const Index&) const = default;
};

struct Document {
    std::string id;
    std::vector<Library> libraries;
    std::vector<Element> game;
    std::unordered_map<std::string, AssetObject> objects;
    // Optional and omitted, while minor beside it is defaulted, so the two differ in what they
    // write when nothing was read.
    std::optional<std::uint32_t> major;
    std::uint16_t minor = 0;
    // A generic JSON value under "extra", defaulted, so any JSON there is accepted and must still
    // compare equal after writing and reading again.
    engine::json::Value extra;
    bool operator==(const Document&) const = default;
};

}  // namespace fuzz

namespace engine::json {

// Each pair links an enumerator to its JSON text; the texts must stay distinct, or a written value
// could read back as a different enumerator and fail the equality check.
template <>
struct Enum<fuzz::Action> {
    static constexpr std::array values = {
        std::pair{fuzz::Action::Allow, std::string_view{"allow"}},
        std::pair{fuzz::Action::Disallow, std::string_view{"disallow"}}};
};
template <>
struct Enum<fuzz::OsName> {
    static constexpr std::array values = {
        std::pair{fuzz::OsName::Linux, std::string_view{"linux"}},
        std::pair{fuzz::OsName::Osx, std::string_view{"osx"}},
        std::pair{fuzz::OsName::Windows, std::string_view{"windows"}}};
};
template <>
struct Record<fuzz::Os> {
    static constexpr std::string_view expected = "struct Os";
    static constexpr auto fields = std::tuple{field("name", &fuzz::Os::name, optional, omitted),
                                              field("arch", &fuzz::Os::arch, optional, omitted)};
};
template <>
struct Record<fuzz::Rule> {
    static constexpr std::string_view expected = "struct Rule";
    // "action" is required and always written, so a Rule without it fails to read, while "os" may
    // be absent.
    static constexpr auto fields =
        std::tuple{field("action", &fuzz::Rule::action, required, always),
                   field("os", &fuzz::Rule::os, optional, omitted)};
};
template <>
struct Record<fuzz::File> {
    static constexpr std::string_view expected = "struct File";
    // All three of sha1, size and url are required; a File missing any of them makes the whole
    // enclosing record fail to read.
    static constexpr auto fields = std::tuple{field("sha1", &fuzz::File::sha1, required, always),
                                              field("size", &fuzz::File::size, required, always),
                                              field("url", &fuzz::File::url, required, always),
                                              field("path", &fuzz::File::path, optional, null)};
};
template <>
struct Record<fuzz::Library> {
    static constexpr std::string_view expected = "struct Library";
    static constexpr auto fields =
        std::tuple{field("artifact", &fuzz::Library::artifact, optional, null),
                   field("name", &fuzz::Library::name, required, always),
                   field("rules", &fuzz::Library::rules, optional, omitted),
                   field("skip_args", &fuzz::Library::skip_args, defaulted, always)};
};
template <>
struct Untagged<fuzz::ArgValue> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Value";
};
template <>
struct Record<fuzz::Class> {
    static constexpr std::string_view expected = "struct Class";
    static constexpr auto fields =
        std::tuple{field("rules", &fuzz::Class::rules, required, always),
                   field("value", &fuzz::Class::value, required, always)};
};
template <>
struct Untagged<fuzz::Element> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Element";
};
template <>
struct Record<fuzz::AssetObject> {
    static constexpr std::string_view expected = "struct AssetObject";
    static constexpr auto fields =
        std::tuple{field("hash", &fuzz::AssetObject::hash, required, always),
                   field("size", &fuzz::AssetObject::size, required, always)};
};
template <>
struct Record<fuzz::Index> {
    static constexpr std::string_view expected = "struct Index";
    static constexpr auto fields =
        std::tuple{field("objects", &fuzz::Index::objects, required, always, fills_document),
                   field("virtual", &fuzz::Index::is_virtual, optional, omitted)};
};
template <>
struct Record<fuzz::Document> {
    static constexpr std::string_view expected = "struct Document";
    // Only "id" is required; every other key may be missing, so an object holding just an "id"
    // string is the smallest Document that reads.
    static constexpr auto fields =
        std::tuple{field("id", &fuzz::Document::id, required, always),
                   field("libraries", &fuzz::Document::libraries, defaulted, always),
                   field("game", &fuzz::Document::game, defaulted, always),
                   field("objects", &fuzz::Document::objects, defaulted, always),
                   field("major", &fuzz::Document::major, optional, omitted),
                   field("minor", &fuzz::Document::minor, defaulted, always),
                   field("extra", &fuzz::Document::extra, defaulted, always)};
};

}  // namespace engine::json

namespace {

// Prints the label and the offending text, then aborts, so the fuzzer records the input as a
// crash; %.*s with the size is needed because a string_view need not end in a NUL byte.
[[noreturn]] void broken(const char* what, std::string_view detail) {
    std::fprintf(stderr, "json_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// Checks one shape: a failed read must carry a message and a line, and a successful read must
// survive writing in both compact and pretty form and reading back.
template <class T>
void check(std::string_view input) {
    auto read = engine::json::parse_json<T>(input);
    if (!read) {
        const engine::json::JsonError& e = read.error();
        // A line of 0 counts as a failure with no position, just as an empty message counts as one
        // with no text.
        if (e.message.empty() || e.line == 0) broken("failure without message or line", input);
        return;
    }
    // Both written forms go through the same checks, so a fault in either the compact writer or
    // the pretty writer is caught.
    for (const std::string& written :
         {engine::json::to_compact_json(*read), engine::json::to_pretty_json(*read)}) {
        auto again = engine::json::parse_json<T>(written);
        if (!again)
            broken("written document does not read back", again.error().display() + "\n" + written);
        // Values are compared, not texts, because the written text differs from the input in
        // spacing and, for unordered maps, possibly in key order; the defaulted == on
        // unordered_map ignores order.
        if (!(*again == *read)) broken("written document reads back different", written);
    }
}

}  // namespace

// Feeds the same bytes, unterminated and possibly empty, to six independent reads; each returns
// normally or aborts through broken, so the function always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check<fuzz::Document>(input);
    check<fuzz::Library>(input);
    check<std::vector<fuzz::Element>>(input);
    // An ordered std::map, unlike the unordered maps inside Document and Index, so both kinds of
    // map are read from the same bytes.
    check<std::map<std::string, fuzz::AssetObject>>(input);
    check<fuzz::Index>(input);
    check<engine::json::Value>(input);
    return 0;
}
