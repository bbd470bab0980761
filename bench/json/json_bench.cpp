// Reading speed of the JSON reader on the two largest documents the engine reads: an asset
// index of 4,000 objects and a version document of 100 libraries, each read into its records,
// against a DOM parse of the same bytes by nlohmann::json and by simdjson.
// Single-threaded.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "engine/util/json.hpp"

namespace bench {

struct AssetObject {
    std::string hash;
    std::uint64_t size = 0;
};
struct AssetIndex {
    std::unordered_map<std::string, AssetObject> objects;
};

enum class Action { Allow, Disallow };
enum class OsName { Linux, Osx, Windows };
struct Os {
    std::optional<OsName> name;
    std::optional<std::string> arch;
};
struct Rule {
    Action action = Action::Allow;
    std::optional<Os> os;
};
struct File {
    std::string sha1;
    std::int64_t size = 0;
    std::string url;
    std::optional<std::string> path;
};
struct Classifiers {
    std::optional<File> natives_linux;
    std::optional<File> natives_windows;
};
struct LibraryDownloads {
    std::optional<File> artifact;
    std::optional<Classifiers> classifiers;
};
struct Library {
    std::optional<LibraryDownloads> downloads;
    std::string name;
    std::optional<std::vector<Rule>> rules;
    bool skip_args = false;
};
struct ArgValue {
    std::variant<std::string, std::vector<std::string>> value;
};
struct Class {
    std::vector<Rule> rules;
    ArgValue value;
};
struct Element {
    std::variant<Class, std::string> value;
};
struct Arguments {
    std::vector<Element> game;
    std::vector<Element> jvm;
};
struct Version {
    std::optional<Arguments> arguments;
    std::string id;
    std::vector<Library> libraries;
    std::string main_class;
    std::string type;
};

}  // namespace bench

namespace engine::json {
using namespace bench;
template <>
struct Record<AssetObject> {
    static constexpr std::string_view expected = "struct AssetObject";
    static constexpr auto fields = std::tuple{field("hash", &AssetObject::hash, required, always),
                                              field("size", &AssetObject::size, required, always)};
};
template <>
struct Record<AssetIndex> {
    static constexpr std::string_view expected = "struct AssetIndex";
    static constexpr auto fields =
        std::tuple{field("objects", &AssetIndex::objects, required, always)};
};
template <>
struct Enum<Action> {
    static constexpr std::array values = {
        std::pair{Action::Allow, std::string_view{"allow"}},
        std::pair{Action::Disallow, std::string_view{"disallow"}}};
};
template <>
struct Enum<OsName> {
    static constexpr std::array values = {std::pair{OsName::Linux, std::string_view{"linux"}},
                                          std::pair{OsName::Osx, std::string_view{"osx"}},
                                          std::pair{OsName::Windows, std::string_view{"windows"}}};
};
template <>
struct Record<Os> {
    static constexpr std::string_view expected = "struct Os";
    static constexpr auto fields = std::tuple{field("name", &Os::name, optional, omitted),
                                              field("arch", &Os::arch, optional, omitted)};
};
template <>
struct Record<Rule> {
    static constexpr std::string_view expected = "struct Rule";
    static constexpr auto fields = std::tuple{field("action", &Rule::action, required, always),
                                              field("os", &Rule::os, optional, omitted)};
};
template <>
struct Record<File> {
    static constexpr std::string_view expected = "struct File";
    static constexpr auto fields = std::tuple{
        field("sha1", &File::sha1, required, always), field("size", &File::size, required, always),
        field("url", &File::url, required, always), field("path", &File::path, optional, null)};
};
template <>
struct Record<Classifiers> {
    static constexpr std::string_view expected = "struct Classifiers";
    static constexpr auto fields =
        std::tuple{field("natives-linux", &Classifiers::natives_linux, optional, omitted),
                   field("natives-windows", &Classifiers::natives_windows, optional, omitted)};
};
template <>
struct Record<LibraryDownloads> {
    static constexpr std::string_view expected = "struct LibraryDownloads";
    static constexpr auto fields =
        std::tuple{field("artifact", &LibraryDownloads::artifact, optional, omitted),
                   field("classifiers", &LibraryDownloads::classifiers, optional, omitted)};
};
template <>
struct Record<Library> {
    static constexpr std::string_view expected = "struct Library";
    static constexpr auto fields =
        std::tuple{field("downloads", &Library::downloads, optional, null),
                   field("name", &Library::name, required, always),
                   field("rules", &Library::rules, optional, omitted),
                   field("skip_args", &Library::skip_args, defaulted, always)};
};
template <>
struct Untagged<ArgValue> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Value";
};
template <>
struct Record<Class> {
    static constexpr std::string_view expected = "struct Class";
    static constexpr auto fields = std::tuple{field("rules", &Class::rules, required, always),
                                              field("value", &Class::value, required, always)};
};
template <>
struct Untagged<Element> {
    static constexpr std::string_view failure =
        "data did not match any variant of untagged enum Element";
};
template <>
struct Record<Arguments> {
    static constexpr std::string_view expected = "struct Arguments";
    static constexpr auto fields = std::tuple{field("game", &Arguments::game, required, always),
                                              field("jvm", &Arguments::jvm, required, always)};
};
template <>
struct Record<Version> {
    static constexpr std::string_view expected = "struct VersionMeta";
    static constexpr auto fields =
        std::tuple{field("arguments", &Version::arguments, optional, omitted),
                   field("id", &Version::id, required, always),
                   field("libraries", &Version::libraries, required, always),
                   field("mainClass", &Version::main_class, required, always),
                   field("type", &Version::type, required, always)};
};
}  // namespace engine::json

namespace {

std::string hex40(std::uint64_t seed) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        out += kHex[(seed >> 59) & 0xF];
    }
    return out;
}

// Shaped as the publisher writes it: ": " and ", " separators, one line.
std::string asset_index(int count) {
    std::string out = "{\"objects\": {";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        out += "\"minecraft/sounds/block/stone/step" + std::to_string(i) + ".ogg\": {\"hash\": \"" +
               hex40(static_cast<std::uint64_t>(i)) +
               "\", \"size\": " + std::to_string(1000 + i * 37) + "}";
    }
    out += "}}";
    return out;
}

std::string version_document(int libraries) {
    std::string out =
        "{\"arguments\": {\"game\": [\"--username\", \"${auth_player_name}\", "
        "\"--version\", \"${version_name}\", {\"rules\": [{\"action\": \"allow\", "
        "\"features\": {\"is_demo_user\": true}}], \"value\": \"--demo\"}, {\"rules\": "
        "[{\"action\": \"allow\"}], \"value\": [\"--width\", \"${resolution_width}\"]}], "
        "\"jvm\": [{\"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"osx\"}}], "
        "\"value\": [\"-XstartOnFirstThread\"]}, \"-Djava.library.path=${natives_directory}\", "
        "\"-cp\", \"${classpath}\"]}, \"id\": \"1.20.1\", \"libraries\": [";
    for (int i = 0; i < libraries; ++i) {
        if (i > 0) out += ", ";
        std::string group = "org/example/lib" + std::to_string(i);
        std::string path =
            group + "/1.0." + std::to_string(i) + "/lib" + std::to_string(i) + "-1.0.jar";
        out += "{\"downloads\": {\"artifact\": {\"path\": \"" + path + "\", \"sha1\": \"" +
               hex40(static_cast<std::uint64_t>(i) + 99) +
               "\", \"size\": " + std::to_string(10000 + i) +
               ", \"url\": \"https://libraries.example.net/" + path + "\"}";
        if (i % 10 == 0) {
            out += ", \"classifiers\": {\"natives-linux\": {\"path\": \"" + path +
                   "\", \"sha1\": \"" + hex40(static_cast<std::uint64_t>(i) + 7) +
                   "\", \"size\": 5, \"url\": \"https://x/" + path +
                   "\"}, \"natives-windows\": {\"path\": \"" + path + "\", \"sha1\": \"" +
                   hex40(static_cast<std::uint64_t>(i) + 8) +
                   "\", \"size\": 6, \"url\": \"https://x/" + path + "\"}}";
        }
        out += "}, \"name\": \"org.example:lib" + std::to_string(i) + ":1.0." + std::to_string(i) +
               "\"";
        if (i % 3 == 0) {
            out +=
                ", \"rules\": [{\"action\": \"allow\"}, {\"action\": \"disallow\", \"os\": "
                "{\"name\": \"osx\"}}]";
        }
        out += "}";
    }
    out += "], \"mainClass\": \"net.minecraft.client.main.Main\", \"type\": \"release\"}";
    return out;
}

// The best of several rounds, each the mean of `reps` reads, in microseconds. Only reading
// is timed: each value read is freed after the clock stops (simdjson's parser keeps its
// document in memory that it reuses, so it frees nothing either).
template <class F>
double best_us(int reps, F&& read) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int round = 0; round < 7; ++round) {
        Clock::duration total{};
        for (int i = 0; i < reps; ++i) {
            auto start = Clock::now();
            [[maybe_unused]] auto value = read();
            total += Clock::now() - start;
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(total).count() / reps);
    }
    return best;
}

template <class Record>
int compare(const char* name, const std::string& text, int reps) {
    auto parsed = engine::json::parse_json<Record>(text);
    if (!parsed) {
        std::printf("%s: read failed: %s\n", name, parsed.error().display().c_str());
        return 1;
    }
    simdjson::padded_string padded(text);
    simdjson::dom::parser simd;
    double ours = best_us(reps, [&] { return engine::json::parse_json<Record>(text); });
    double nlohmann_us = best_us(reps, [&] { return nlohmann::json::parse(text); });
    double simd_us = best_us(reps, [&] {
        simdjson::dom::element e;
        return simd.parse(padded).get(e) == simdjson::SUCCESS;
    });
    // Copying the records allocates the same strings, nodes and lists without reading
    // anything: the part of the time that any reader into these records pays.
    double copy_us = best_us(reps, [&] { return Record(*parsed); });
    std::printf(
        "%-26s %7zu bytes: records %7.1f us, nlohmann %7.1f us, simdjson %6.1f us, "
        "copy of the records %6.1f us\n",
        name, text.size(), ours, nlohmann_us, simd_us, copy_us);
    std::printf(
        "%-26s records/nlohmann %.2f (target < 1), records/simdjson %.2f (target <= 3), "
        "(records - copy)/simdjson %.2f\n",
        "", ours / nlohmann_us, ours / simd_us, (ours - copy_us) / simd_us);
    return 0;
}

}  // namespace

int main() {
    int failed = 0;
    failed += compare<bench::AssetIndex>("asset index, 4000 objects", asset_index(4000), 50);
    failed += compare<bench::Version>("version, 100 libraries", version_document(100), 300);
    return failed;
}
