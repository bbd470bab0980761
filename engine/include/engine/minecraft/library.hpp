/*
 * Records of a version document's libraries, rules and launch arguments, each tied to its document
 * keys and presence marks by the Record, Enum and Untagged specializations below. A Library holds
 * its downloads (an artifact and native classifiers), its Maven coordinate, optional rules,
 * extract exclusions and natives keys; a Natives key names the Classifiers entry that holds an
 * operating system's natives. Rules gate both libraries and conditional arguments, and each rule
 * is an action with an optional os and features. An Element is either a Class of rules and a
 * Value, or a plain text. os_name_text is the only function declared here.
 */
#pragma once
// The library, rule and launch-argument records of the version document (the Fabric
// profile reuses `LibraryDownloads` and `Element`). Plain values, read and written only
// through the document reader and writer as part of the document that holds them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/util/json.hpp"

namespace engine {

// One downloadable file; also the client and server files of a version document.
struct File {
    std::string sha1;
    // Signed 64-bit here, while the size of the Java runtime manifest's FileMap is unsigned.
    std::int64_t size = 0;
    std::string url;
    // Below the libraries folder, "/" separated.
    std::optional<std::string> path;
    bool operator==(const File&) const = default;
};

// A library's native files by classifier; other classifier keys are not kept.
struct Classifiers {
    std::optional<File> natives_linux;
    // osx and macos are separate document keys and separate members; nothing here merges them, so
    // a lookup of one does not see the other.
    std::optional<File> natives_osx;
    std::optional<File> natives_macos;
    std::optional<File> natives_windows;
    bool operator==(const Classifiers&) const = default;
};

struct LibraryDownloads {
    std::optional<File> artifact;
    std::optional<Classifiers> classifiers;
    bool operator==(const LibraryDownloads&) const = default;
};

// Per operating system, the classifier key holding its natives; only its presence matters.
struct Natives {
    std::optional<std::string> linux_key;  // "linux"
    std::optional<std::string> linux_arm64;
    std::optional<std::string> linux_arm32;
    std::optional<std::string> osx;
    std::optional<std::string> windows;
    bool operator==(const Natives&) const = default;
};

struct Extract {
    std::vector<std::string> exclude;
    bool operator==(const Extract&) const = default;
};

enum class Action { Allow, Disallow };

enum class OsName { Linux, Osx, OsxArm64, Windows, LinuxArm64, LinuxArm32 };

// The os name's text: "linux", "osx", "osx-arm64", "windows", "linux-arm64", "linux-arm32".
std::string_view os_name_text(OsName name);

struct Os {
    std::optional<OsName> name;
    // Free text, not an enum; nothing in these records limits its values.
    std::optional<std::string> arch;
    bool operator==(const Os&) const = default;
};

// Carried only; no rule evaluation consults it.
struct Features {
    std::optional<bool> is_demo_user;
    std::optional<bool> has_custom_resolution;
    std::optional<bool> has_quick_plays_support;
    std::optional<bool> is_quick_play_singleplayer;
    std::optional<bool> is_quick_play_multiplayer;
    std::optional<bool> is_quick_play_realms;
    bool operator==(const Features&) const = default;
};

struct Rule {
    // Allow is only the initial value; the action key is marked required, so a rule that is read
    // takes its action from the document.
    Action action = Action::Allow;
    std::optional<Os> os;
    std::optional<Features> features;
    bool operator==(const Rule&) const = default;
};

struct Library {
    std::optional<LibraryDownloads> downloads;
    // The Maven coordinate.
    std::string name;
    // An absent rules key and an empty list are different values of this member and compare
    // unequal.
    std::optional<std::vector<Rule>> rules;
    std::optional<Extract> extract;
    std::optional<Natives> natives;
    // Marked defaulted rather than required, so the key may be missing from a document; the member
    // initializer makes that case false.
    bool skip_args = false;
    bool operator==(const Library&) const = default;
};

// The argument or arguments of a conditional argument: a text, else a list of texts.
struct Value {
    // A document value that is neither a text nor a list of texts fails with the failure text of
    // Untagged<Value>.
    std::variant<std::string, std::vector<std::string>> value;
    bool operator==(const Value&) const = default;
};

// A conditional launch argument.
struct Class {
    std::vector<Rule> rules;
    Value value;
    bool operator==(const Class&) const = default;
};

// One launch-argument entry: a conditional argument first, else a plain text.
struct Element {
    // The entries of a Fabric profile's game and jvm lists are Elements as well; an entry that
    // fits neither alternative fails with the failure text of Untagged<Element>.
    std::variant<Class, std::string> value;
    bool operator==(const Element&) const = default;
};

}  // namespace engine

// Document keys, marks and texts of the records above (one declaration gives reader and
// writer).
namespace engine::json {

// path is marked null, like Library::downloads and every Features flag, while most other optional
// keys in these records are marked omitted, so the records differ in how an absent value is
// marked.
template <>
struct Record<File> {
    static constexpr std::string_view expected = "struct File";
    static constexpr auto fields = std::tuple{
        field("sha1", &File::sha1, required, always),
        field("size", &File::size, required, always),
        field("url", &File::url, required, always),
        field("path", &File::path, optional, null),
    };
};

template <>
struct Record<Classifiers> {
    static constexpr std::string_view expected = "struct Classifiers";
    static constexpr auto fields = std::tuple{
        field("natives-linux", &Classifiers::natives_linux, optional, omitted),
        field("natives-osx", &Classifiers::natives_osx, optional, omitted),
        field("natives-macos", &Classifiers::natives_macos, optional, omitted),
        field("natives-windows", &Classifiers::natives_windows, optional, omitted),
    };
};

template <>
struct Record<LibraryDownloads> {
    static constexpr std::string_view expected = "struct LibraryDownloads";
    static constexpr auto fields = std::tuple{
        field("artifact", &LibraryDownloads::artifact, optional, omitted),
        field("classifiers", &LibraryDownloads::classifiers, optional, omitted),
    };
};

// The key texts use hyphens where the members use underscores, and the key "linux" maps to
// linux_key.
template <>
struct Record<Natives> {
    static constexpr std::string_view expected = "struct Natives";
    static constexpr auto fields = std::tuple{
        field("linux", &Natives::linux_key, optional, omitted),
        field("linux-arm64", &Natives::linux_arm64, optional, omitted),
        field("linux-arm32", &Natives::linux_arm32, optional, omitted),
        field("osx", &Natives::osx, optional, omitted),
        field("windows", &Natives::windows, optional, omitted),
    };
};

// exclude is required, so an extract object has to carry the key, even when its list is empty.
template <>
struct Record<Extract> {
    static constexpr std::string_view expected = "struct Extract";
    static constexpr auto fields = std::tuple{
        field("exclude", &Extract::exclude, required, always),
    };
};

template <>
struct Enum<Action> {
    static constexpr std::array values = {
        std::pair{Action::Allow, std::string_view{"allow"}},
        std::pair{Action::Disallow, std::string_view{"disallow"}},
    };
};

// Pairs each OsName with its document text, in the order of the enum's declaration and with the
// same texts that os_name_text lists.
template <>
struct Enum<OsName> {
    static constexpr std::array values = {
        std::pair{OsName::Linux, std::string_view{"linux"}},
        std::pair{OsName::Osx, std::string_view{"osx"}},
        std::pair{OsName::OsxArm64, std::string_view{"osx-arm64"}},
        std::pair{OsName::Windows, std::string_view{"windows"}},
        std::pair{OsName::LinuxArm64, std::string_view{"linux-arm64"}},
        std::pair{OsName::LinuxArm32, std::string_view{"linux-arm32"}},
    };
};

template <>
struct Record<Os> {
    static constexpr std::string_view expected = "struct Os";
    static constexpr auto fields = std::tuple{
        field("name", &Os::name, optional, omitted),
        field("arch", &Os::arch, optional, omitted),
    };
};

template <>
struct Record<Features> {
    static constexpr std::string_view expected = "struct Features";
    static constexpr auto fields = std::tuple{
        field("isDemoUser", &Features::is_demo_user, optional, null),
        field("hasCustomResolution", &Features::has_custom_resolution, optional, null),
        field("hasQuickPlaysSupport", &Features::has_quick_plays_support, optional, null),
        field("isQuickPlaySingleplayer", &Features::is_quick_play_singleplayer, optional, null),
        field("isQuickPlayMultiplayer", &Features::is_quick_play_multiplayer, optional, null),
        field("isQuickPlayRealms", &Features::is_quick_play_realms, optional, null),
    };
};

template <>
struct Record<Rule> {
    static constexpr std::string_view expected = "struct Rule";
    static constexpr auto fields = std::tuple{
        field("action", &Rule::action, required, always),
        field("os", &Rule::os, optional, omitted),
        field("features", &Rule::features, optional, omitted),
    };
};

// Key texts keep the document's spelling: "skip_args" has an underscore, while Features uses camel
// case; member names are free to differ from the keys.
template <>
struct Record<Library> {
    static constexpr std::string_view expected = "struct Library";
    static constexpr auto fields = std::tuple{
        field("downloads", &Library::downloads, optional, null),
        field("name", &Library::name, required, always),
        field("rules", &Library::rules, optional, omitted),
        field("extract", &Library::extract, optional, omitted),
        field("natives", &Library::natives, optional, omitted),
        field("skip_args", &Library::skip_args, defaulted, always),
    };
};

// Value and Element have no Record; as untagged variants they are read by trying their
// alternatives, and these texts are the failure messages when none fits.
template <>
struct Untagged<engine::Value> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Value";
};

// rules is required here, unlike the optional Library::rules, so a conditional argument has to
// carry a rules key.
template <>
struct Record<Class> {
    static constexpr std::string_view expected = "struct Class";
    static constexpr auto fields = std::tuple{
        field("rules", &Class::rules, required, always),
        field("value", &Class::value, required, always),
    };
};

template <>
struct Untagged<Element> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Element";
};

}  // namespace engine::json
