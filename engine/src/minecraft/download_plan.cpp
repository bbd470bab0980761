// Threads: see download_plan.hpp; nothing here is shared beyond the inputs, which are only
// read.
#include "engine/minecraft/download_plan.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "engine/http/file_sha1.hpp"
#include "engine/minecraft/path_text.hpp"
#include "engine/minecraft/rules.hpp"
#include "engine/util/expected.hpp"
#include "engine/util/regular_file.hpp"
#include "engine/util/temp_file.hpp"

namespace engine {
namespace {

// A document's "/"-separated relative path with the platform's separator.
std::string with_separator(std::string_view path, char separator) {
    // With '\\' as separator, "com/x/a.jar" becomes "com\\x\\a.jar". With '/' the text is
    // unchanged.
    std::string out(path);
    std::ranges::replace(out, '/', separator);
    return out;
}

// The last component of a URL read as a path, either separator counting.
std::string last_segment(std::string_view url) {
    while (!url.empty() && (url.back() == '/' || url.back() == '\\')) url.remove_suffix(1);
    std::size_t cut = url.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? url : url.substr(cut + 1);
    // ".." becomes an empty name, so the segment can never name the parent folder.
    if (last == "..") return {};
    return std::string(last);
}

// Builds an invalid-input error that names the kind of item and the path that escapes.
EngineError leaves_folder(std::string_view what, std::string_view path) {
    return EngineError::io_invalid_input(std::string(what) +
                                         " leaves its folder: " + std::string(path));
}

// Three keys are matched explicitly, and any other natives key falls through to natives_macos.
const std::optional<File>& natives_file(const Classifiers& classifiers, const Platform& platform) {
    if (platform.natives_key == "natives-windows") return classifiers.natives_windows;
    if (platform.natives_key == "natives-linux") return classifiers.natives_linux;
    if (platform.natives_key == "natives-osx") return classifiers.natives_osx;
    return classifiers.natives_macos;
}

std::expected<void, EngineError> plan_assets(const AssetIndexDocument& index,
                                             const EngineConfig& config,
                                             std::vector<DownloadEntry>& plan) {
    std::string service = config.endpoints.resources;
    while (!service.empty() && service.back() == '/') service.pop_back();
    // Every asset entry of this index shares one kind, and a flag absent from the index counts as
    // false.
    const DownloadKind kind = DownloadKind::asset(index.is_virtual.value_or(false),
                                                  index.map_to_resources.value_or(false));
    const std::filesystem::path objects = config.game_dir / "assets" / "objects";

    // Larger objects first: the window takes results in order, so a large object late in
    // the plan would hold back the starts behind it.
    std::vector<std::pair<const std::string*, const AssetObject*>> members;
    members.reserve(index.objects.size());
    // These pointers point into index.objects, which outlives this function, so the sort moves no
    // strings.
    for (const auto& [name, object] : index.objects) members.emplace_back(&name, &object);
    // Equal sizes are ordered by name, so the plan's order does not depend on the map's iteration
    // order.
    std::ranges::sort(members, [](const auto& a, const auto& b) {
        if (a.second->size != b.second->size) return a.second->size > b.second->size;
        return *a.first < *b.first;
    });

    // A hash shorter than two bytes is rejected, as is one whose third byte is a UTF-8
    // continuation byte (10xxxxxx), because that would split a character across the folder name.
    for (const auto& [name, object] : members) {
        const std::string& hash = object->hash;
        // The folder is the hash's first two bytes; they must be whole characters.
        if (hash.size() < 2 ||
            (hash.size() > 2 && (static_cast<unsigned char>(hash[2]) & 0xC0) == 0x80))
            return std::unexpected(
                EngineError::io_invalid_input("asset hash cannot name its object folder: " + hash));
        // For example, hash "ab12…" lands in folder "ab". A hash of exactly two bytes names
        // itself, giving "ab/ab".
        const std::string folder = hash.substr(0, 2);
        // Each asset's joined folder/hash path must pass is_confined_path, and the first that
        // fails ends planning with an error naming it.
        if (!is_confined_path(folder + "/" + hash))
            return std::unexpected(leaves_folder("asset object", folder + "/" + hash));
        // The index's member name is kept as the entry name, which copy_target later uses for the
        // virtual or resources copy.
        plan.push_back({*name, hash, service + "/" + folder + "/" + hash, objects / folder / hash,
                        kind, object->size});
    }
    return {};
}

std::expected<void, EngineError> plan_libraries(const VersionMeta& version,
                                                const EngineConfig& config, bool natives_needed,
                                                std::vector<NativeArchive>& natives,
                                                std::vector<DownloadEntry>& plan) {
    const Platform& platform = config.platform;
    const std::filesystem::path libraries = config.game_dir / "libraries";
    // Dereferences file.path, so every caller checks it first. The name is the URL's last segment,
    // and a non-positive size becomes 0.
    auto entry_for = [&](const File& file) -> std::expected<DownloadEntry, EngineError> {
        if (!is_confined_path(*file.path))
            return std::unexpected(leaves_folder("library", *file.path));
        return DownloadEntry{last_segment(file.url),
                             file.sha1,
                             file.url,
                             libraries / with_separator(*file.path, platform.path_separator),
                             DownloadKind::library(),
                             declared_size(file.size)};
    };

    // Libraries whose rules reject this platform, or that carry no downloads, add nothing.
    for (const Library& library : version.libraries) {
        if (!check_rules(library.rules, platform) || !library.downloads) continue;
        const LibraryDownloads& downloads = *library.downloads;
        // A native for this platform takes the library's place: the continue skips its artifact.
        // The archive is also recorded in natives with its destination's path text.
        if (natives_needed && downloads.classifiers) {
            const std::optional<File>& native = natives_file(*downloads.classifiers, platform);
            if (native && native->path) {
                // TRY returns the first error from the whole function. Entries already pushed stay
                // in plan and natives, both of which belong to the caller.
                DownloadEntry entry = TRY(entry_for(*native));
                natives.push_back({native->sha1, native->url, path_text(entry.path), native->size});
                plan.push_back(std::move(entry));
                continue;
            }
        }
        // An artifact with no path is skipped without an error.
        if (downloads.artifact && downloads.artifact->path)
            plan.push_back(TRY(entry_for(*downloads.artifact)));
    }
    return {};
}

std::expected<void, EngineError> plan_runtime(const JavaFileManifest& manifest,
                                              const std::filesystem::path& runtime_folder,
                                              const Platform& platform,
                                              std::vector<DownloadEntry>& plan) {
    // Manifest entries without downloads get no plan entry. The pointers into manifest.files are
    // only read.
    std::vector<std::pair<const std::string*, const FileMap*>> members;
    for (const auto& [name, file] : manifest.files)
        if (file.downloads) members.emplace_back(&name, &file.downloads->raw);
    // Larger files first, as for the assets.
    std::ranges::sort(members, [](const auto& a, const auto& b) {
        if (a.second->size != b.second->size) return a.second->size > b.second->size;
        return *a.first < *b.first;
    });
    for (const auto& [name, raw] : members) {
        if (!is_confined_path(*name)) return std::unexpected(leaves_folder("runtime file", *name));
        // The display name is the text after the last backslash, so "bin\\java" gives "java",
        // while a "/"-separated name such as "bin/java" stays whole.
        std::size_t cut = name->find_last_of('\\');
        plan.push_back({cut == std::string::npos ? *name : name->substr(cut + 1), raw->sha1,
                        raw->url, runtime_folder / with_separator(*name, platform.path_separator),
                        DownloadKind::java(), raw->size});
    }
    return {};
}

// The file at `source` copied to `target` through a temporary renamed over it, so that
// whatever stands at the target (a pipe, a link to a device) is replaced, never opened. A
// failure leaves the target as it was.
void place_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
    // A missing or non-regular source, or a temporary that cannot be made, ends the copy silently
    // with the target untouched.
    auto from = open_regular_file(source);
    if (!from) return;
    auto to = TempFile::create(target);
    if (!to) return;
    // After a failed write the remaining pieces are still read but no longer written, and commit
    // runs only when both the read and every write succeeded.
    bool written = true;
    char buffer[65536];
    auto read = read_pieces(from->get(), buffer, [&](std::span<const char> piece) {
        if (written) written = to->write_all(piece).has_value();
    });
    if (read && written) (void)to->commit();
}

}  // namespace

// Non-positive declared sizes become 0: -1 gives 0 and 1024 gives 1024.
std::uint64_t declared_size(std::int64_t size) {
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::expected<std::vector<DownloadEntry>, EngineError> build_download_list(
    const AssetIndexDocument& asset_index, const VersionMeta& version,
    const JavaFileManifest& runtime_manifest, const std::filesystem::path& runtime_folder,
    const EngineConfig& config, bool natives_needed, std::vector<NativeArchive>& natives) {
    // One slot for the jar plus each source's full count, an upper bound because skipped items
    // push nothing.
    std::vector<DownloadEntry> plan;
    plan.reserve(1 + asset_index.objects.size() + version.libraries.size() +
                 runtime_manifest.files.size());

    const std::filesystem::path jar = version_jar(config);
    const File& client = version.downloads.client;
    // A pipe or a device in the jar's place counts as no jar; a folder fails the plan.
    const std::optional<std::string> present = TRY(present_file_sha1(jar));
    if (present != client.sha1)
        plan.push_back({jar.filename().string(), client.sha1, client.url, jar,
                        DownloadKind::library(), declared_size(client.size)});

    // The order is jar, assets, libraries, runtime. The first error discards plan, but natives
    // keeps whatever plan_libraries had added.
    TRY_VOID(plan_assets(asset_index, config, plan));
    TRY_VOID(plan_libraries(version, config, natives_needed, natives, plan));
    TRY_VOID(plan_runtime(runtime_manifest, runtime_folder, config.platform, plan));
    return plan;
}

// Two lookups, by OS key and then by component, each with its own error. The first build listed is
// taken.
std::expected<std::string, EngineError> select_java_runtime(const JavaRuntimeIndex& index,
                                                            std::string_view component,
                                                            const Platform& platform) {
    auto by_os = index.find(std::string(platform.java_runtime_key));
    if (by_os == index.end())
        return std::unexpected(EngineError::not_found("Java map by operating system"));
    auto builds = by_os->second.find(std::string(component));
    if (builds == by_os->second.end())
        return std::unexpected(EngineError::unknown_version("Java version"));
    if (builds->second.empty()) return std::unexpected(EngineError::not_found("Java gamecore"));
    return builds->second.front().manifest.url;
}

namespace {

// Where an asset entry's second copy goes, or nothing for an entry that gets none.
std::optional<std::filesystem::path> copy_target(const std::filesystem::path& game_dir,
                                                 const DownloadEntry& entry) {
    // Only asset entries with a confined name get a copy. When both flags are set, virtual wins
    // over map_to_resources.
    if (entry.kind.tag != DownloadKind::Asset || !is_confined_path(entry.name)) return {};
    if (entry.kind.is_virtual) return game_dir / "assets" / "virtual" / "legacy" / entry.name;
    if (entry.kind.map_to_resources) return game_dir / "resources" / entry.name;
    return {};
}

void copy_to(const std::filesystem::path& target, const DownloadEntry& entry) {
    // Errors here are dropped. A folder that cannot be made shows up below as a hashing error or a
    // failed temporary, and either one ends the copy.
    std::error_code ec;
    if (!std::filesystem::is_directory(target.parent_path(), ec))
        std::filesystem::create_directories(target.parent_path(), ec);
    // A pipe or a device at the target counts as no copy: it is renamed over.
    auto present = present_file_sha1(target);
    // An error hashing the target (a folder, an unreadable file) skips the copy, as does an exact
    // hash match.
    if (!present || *present == entry.sha1) return;
    place_copy(entry.path, target);
}

}  // namespace

// Copies one entry, without the temporaries sweep that copy_assets does.
void copy_asset(const std::filesystem::path& game_dir, const DownloadEntry& entry) {
    if (auto target = copy_target(game_dir, entry)) copy_to(*target, entry);
}

void copy_assets(const std::filesystem::path& game_dir, const std::vector<DownloadEntry>& plan) {
    // Each target is paired with its plan index, so the parallel workers only read plan.
    std::vector<std::pair<std::filesystem::path, std::size_t>> copies;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (auto target = copy_target(game_dir, plan[i])) copies.emplace_back(*target, i);
    // Each copy runs as its own task, and this returns only when every copy has finished.
    tbb::parallel_for(std::size_t{0}, copies.size(),
                      [&](std::size_t i) { copy_to(copies[i].first, plan[copies[i].second]); });

    // What copies cut off by a kill left beside their targets: in each copy folder once, the
    // temporaries of the copies' names there, and only those no writer holds.
    const auto split = [](const std::filesystem::path& target) {
        // Splits at the last '/', with views into copies' paths, which outlive targets.
        const std::string_view text = target.native();
        const std::size_t cut = text.rfind('/');
        return std::pair{text.substr(0, cut), text.substr(cut + 1)};
    };
    std::vector<std::pair<std::string_view, std::string_view>> targets;
    targets.reserve(copies.size());
    for (const auto& copy : copies) targets.push_back(split(copy.first));
    // Sorting groups the targets by folder, so a/x, b/y, a/z become a:{x,z} and b:{y}, and each
    // folder is swept once.
    std::ranges::sort(targets);
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < targets.size();) {
        const std::string_view folder = targets[i].first;
        names.clear();
        // The inner loop advances i past the whole group, so the outer loop needs no increment.
        for (; i < targets.size() && targets[i].first == folder; ++i)
            names.push_back(targets[i].second);
        // Runs after parallel_for has returned, so no copy started by this call is still writing.
        sweep_temporaries(std::filesystem::path(folder), names);
    }
}

}  // namespace engine
