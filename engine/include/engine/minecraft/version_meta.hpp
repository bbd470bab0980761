/*
 * Plain records mirror the nested objects of the version document, and the Record specialisations
 * below map each record to its JSON keys, so one declaration drives both the read and the write.
 * Required fields fail the read when they are missing or null. Optional fields become empty
 * optionals; their write mark decides whether an empty one is left out or written as null.
 * Defaulted fields (the Java component, a processor's success) keep the member's initial value
 * when their key is absent.
 */
#pragma once
// The version document of one game version, fetched from the publisher or read from the
// stored file in the version folder. Plain values; no shared state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/minecraft/library.hpp"
#include "engine/util/json.hpp"

namespace engine {

// VersionMeta holds both this and minecraft_arguments as optionals, so a document may carry
// either, both or neither; once present, both lists are required.
struct Arguments {
    std::vector<Element> game;
    std::vector<Element> jvm;
    bool operator==(const Arguments&) const = default;
};

// Also the type of the logging configuration's `file`.
struct AssetIndex {
    std::string id;
    std::string sha1;
    // Required on read, so the zero only stands in a record built in code.
    std::int64_t size = 0;
    // Marked omitted, so an index without a total is written back without the key rather than as
    // null.
    std::optional<std::int64_t> total_size;
    std::string url;
    bool operator==(const AssetIndex&) const = default;
};

struct Downloads {
    File client;
    std::optional<File> client_mappings;
    File server;
    std::optional<File> server_mappings;
    bool operator==(const Downloads&) const = default;
};

struct JavaVersion {
    // "component" is defaulted, so a javaVersion object without it reads as "jre-legacy";
    // "majorVersion" is still required.
    std::string component = "jre-legacy";
    std::int64_t major_version = 0;
    bool operator==(const JavaVersion&) const = default;
};

struct LoggingClient {
    std::string argument;
    // An AssetIndex, so the logging file must carry id, sha1, size and url like an asset index;
    // its totalSize stays optional.
    AssetIndex file;
    std::string type;
    bool operator==(const LoggingClient&) const = default;
};

struct Logging {
    LoggingClient client;
    bool operator==(const Logging&) const = default;
};

// One installer processor; `success` is the engine's own mark of a finished run.
struct Processor {
    std::vector<std::string> classpath;
    std::vector<std::string> args;
    // This field and outputs are the only optional fields here written as null when empty; the
    // rest are left out.
    std::optional<std::vector<std::string>> sides;
    std::optional<std::unordered_map<std::string, std::string>> outputs;
    std::string jar;
    // Defaulted: a processor without "success" reads as false, and the flag is always written, so
    // a stored document keeps it.
    bool success = false;
    bool operator==(const Processor&) const = default;
};

struct Data {
    std::string client;
    std::string server;
    bool operator==(const Data&) const = default;
};

struct VersionMeta {
    std::optional<Arguments> arguments;
    AssetIndex asset_index;
    std::string assets;
    std::optional<std::int64_t> compliance_level;
    Downloads downloads;
    std::string id;
    std::optional<JavaVersion> java_version;
    // Required even though it is a list: a document without a "libraries" key fails the read
    // instead of giving an empty list.
    std::vector<Library> libraries;
    std::optional<Logging> logging;
    std::string main_class;
    std::optional<std::int64_t> minimum_launcher_version;
    std::optional<std::string> minecraft_arguments;
    std::string release_time;
    std::string time;
    // Free text (not the manifest's enumeration).
    std::string type;
    std::optional<std::vector<Processor>> processors;
    // Written as null when empty, unlike the other optional members of this record, which are left
    // out; a repeated key keeps the later value.
    std::optional<std::unordered_map<std::string, Data>> data;
    bool operator==(const VersionMeta&) const = default;
};

}  // namespace engine

namespace engine::json {

template <>
struct Record<Arguments> {
    static constexpr std::string_view expected = "struct Arguments";
    static constexpr auto fields = std::tuple{
        field("game", &Arguments::game, required, always),
        field("jvm", &Arguments::jvm, required, always),
    };
};

template <>
struct Record<AssetIndex> {
    static constexpr std::string_view expected = "struct AssetIndex";
    static constexpr auto fields = std::tuple{
        field("id", &AssetIndex::id, required, always),
        field("sha1", &AssetIndex::sha1, required, always),
        field("size", &AssetIndex::size, required, always),
        field("totalSize", &AssetIndex::total_size, optional, omitted),
        field("url", &AssetIndex::url, required, always),
    };
};

template <>
struct Record<Downloads> {
    static constexpr std::string_view expected = "struct Downloads";
    static constexpr auto fields = std::tuple{
        field("client", &Downloads::client, required, always),
        field("client_mappings", &Downloads::client_mappings, optional, omitted),
        field("server", &Downloads::server, required, always),
        field("server_mappings", &Downloads::server_mappings, optional, omitted),
    };
};

template <>
struct Record<JavaVersion> {
    static constexpr std::string_view expected = "struct JavaVersion";
    static constexpr auto fields = std::tuple{
        field("component", &JavaVersion::component, defaulted, always),
        field("majorVersion", &JavaVersion::major_version, required, always),
    };
};

template <>
struct Record<LoggingClient> {
    static constexpr std::string_view expected = "struct LoggingClient";
    static constexpr auto fields = std::tuple{
        field("argument", &LoggingClient::argument, required, always),
        field("file", &LoggingClient::file, required, always),
        field("type", &LoggingClient::type, required, always),
    };
};

template <>
struct Record<Logging> {
    static constexpr std::string_view expected = "struct Logging";
    static constexpr auto fields = std::tuple{
        field("client", &Logging::client, required, always),
    };
};

template <>
struct Record<Processor> {
    static constexpr std::string_view expected = "struct Processor";
    // The reader compares each key with the one after the previously read field first, so a
    // document that follows this order reads without a lookup per key.
    static constexpr auto fields = std::tuple{
        field("classpath", &Processor::classpath, required, always),
        field("args", &Processor::args, required, always),
        field("sides", &Processor::sides, optional, null),
        field("outputs", &Processor::outputs, optional, null),
        field("jar", &Processor::jar, required, always),
        field("success", &Processor::success, defaulted, always),
    };
};

template <>
struct Record<Data> {
    static constexpr std::string_view expected = "struct Data";
    static constexpr auto fields = std::tuple{
        field("client", &Data::client, required, always),
        field("server", &Data::server, required, always),
    };
};

template <>
struct Record<VersionMeta> {
    static constexpr std::string_view expected = "struct VersionMeta";
    // Reordering these entries changes the order of keys on write, and makes a document in the old
    // order fall back to a lookup for each key, which still reads correctly; a record takes at
    // most 64 fields.
    static constexpr auto fields = std::tuple{
        field("arguments", &VersionMeta::arguments, optional, omitted),
        field("assetIndex", &VersionMeta::asset_index, required, always),
        field("assets", &VersionMeta::assets, required, always),
        field("complianceLevel", &VersionMeta::compliance_level, optional, omitted),
        field("downloads", &VersionMeta::downloads, required, always),
        field("id", &VersionMeta::id, required, always),
        field("javaVersion", &VersionMeta::java_version, optional, omitted),
        field("libraries", &VersionMeta::libraries, required, always),
        field("logging", &VersionMeta::logging, optional, omitted),
        field("mainClass", &VersionMeta::main_class, required, always),
        field("minimumLauncherVersion", &VersionMeta::minimum_launcher_version, optional, omitted),
        field("minecraftArguments", &VersionMeta::minecraft_arguments, optional, omitted),
        field("releaseTime", &VersionMeta::release_time, required, always),
        field("time", &VersionMeta::time, required, always),
        field("type", &VersionMeta::type, required, always),
        field("processors", &VersionMeta::processors, optional, omitted),
        field("data", &VersionMeta::data, optional, null),
    };
};

}  // namespace engine::json
