/*
 * Plain records for the publisher's Java runtime index and for one component's file manifest, each
 * paired below with a Record that names its document keys and presence marks. The index nests
 * platform and component maps over lists of builds. Each build carries its availability, a
 * manifest file given by sha1, size and URL, and a version name and release text. A manifest maps
 * relative paths to entries that hold a type text and, when present, downloads, an executable flag
 * and a target. Every record compares member by member through its defaulted ==, so an added
 * member takes part in equality without more code.
 */
#pragma once
// The publisher's Java runtime index and the file manifest of one runtime component.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/util/json.hpp"

namespace engine {

struct Availability {
    std::uint32_t group = 0;
    std::uint16_t progress = 0;
    bool operator==(const Availability&) const = default;
};

// Serves both a build's manifest and each download of a runtime file; its size is unsigned 64-bit,
// unlike the signed size of the version document's File.
struct FileMap {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
    bool operator==(const FileMap&) const = default;
};

struct RuntimeVersion {
    std::string name;
    std::string released;
    bool operator==(const RuntimeVersion&) const = default;
};

// One published build of a runtime component.
struct Gamecore {
    Availability availability;
    FileMap manifest;
    RuntimeVersion version;
    bool operator==(const Gamecore&) const = default;
};

// Platform key ("windows-x64") -> component name -> builds, in document order.
using JavaRuntimeIndex =
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<Gamecore>>>;

// raw is present in every entry that has downloads; lzma may be absent, so code reading lzma has
// to check it, while raw needs no check.
struct RuntimeDownloads {
    std::optional<FileMap> lzma;
    FileMap raw;
    bool operator==(const RuntimeDownloads&) const = default;
};

// A file, folder or link of a runtime.
struct RuntimeFile {
    // Kept as free text rather than an enum, so any kind of entry reads; which optional members
    // are present varies from entry to entry.
    std::string type;
    std::optional<RuntimeDownloads> downloads;
    std::optional<bool> executable;
    std::optional<std::string> target;
    bool operator==(const RuntimeFile&) const = default;
};

struct JavaFileManifest {
    // Relative path ("/" separated) to its entry.
    std::unordered_map<std::string, RuntimeFile> files;
    bool operator==(const JavaFileManifest&) const = default;
};

}  // namespace engine

// Never written by the engine; the writing marks only keep the declarations complete.
namespace engine::json {

template <>
struct Record<Availability> {
    static constexpr std::string_view expected = "struct Availability";
    static constexpr auto fields = std::tuple{
        field("group", &Availability::group, required, always),
        field("progress", &Availability::progress, required, always),
    };
};

template <>
struct Record<FileMap> {
    static constexpr std::string_view expected = "struct FileMap";
    static constexpr auto fields = std::tuple{
        field("sha1", &FileMap::sha1, required, always),
        field("size", &FileMap::size, required, always),
        field("url", &FileMap::url, required, always),
    };
};

template <>
struct Record<RuntimeVersion> {
    // The expected texts do not follow the C++ names, and "struct File" below is also the expected
    // text of the version document's File record, so that text alone does not tell the two apart.
    static constexpr std::string_view expected = "struct Version";
    static constexpr auto fields = std::tuple{
        field("name", &RuntimeVersion::name, required, always),
        field("released", &RuntimeVersion::released, required, always),
    };
};

template <>
struct Record<Gamecore> {
    static constexpr std::string_view expected = "struct Gamecore";
    static constexpr auto fields = std::tuple{
        field("availability", &Gamecore::availability, required, always),
        field("manifest", &Gamecore::manifest, required, always),
        field("version", &Gamecore::version, required, always),
    };
};

template <>
struct Record<RuntimeDownloads> {
    static constexpr std::string_view expected = "struct Downloads";
    static constexpr auto fields = std::tuple{
        field("lzma", &RuntimeDownloads::lzma, optional, omitted),
        field("raw", &RuntimeDownloads::raw, required, always),
    };
};

template <>
struct Record<RuntimeFile> {
    static constexpr std::string_view expected = "struct File";
    static constexpr auto fields = std::tuple{
        field("type", &RuntimeFile::type, required, always),
        field("downloads", &RuntimeFile::downloads, optional, omitted),
        field("executable", &RuntimeFile::executable, optional, omitted),
        field("target", &RuntimeFile::target, optional, omitted),
    };
};

template <>
struct Record<JavaFileManifest> {
    static constexpr std::string_view expected = "struct JavaFileManifest";
    static constexpr auto fields = std::tuple{
        field("files", &JavaFileManifest::files, required, always),
    };
};

}  // namespace engine::json
