#include "launcher/mods/mod_sync.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "engine/http/client.hpp"
#include "engine/minecraft/path_text.hpp"
#include "engine/util/temp_file.hpp"
#include "launcher/net/http_get.hpp"
#include "launcher/settings/local_paths.hpp"
#include "launcher/manifest/manifest.hpp"
#include "launcher/mods/sha256.hpp"

namespace launcher {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNulInName = "file name contained an unexpected NUL byte";

class ProgressReporter {
  public:
    ProgressReporter(PageEvents& events, std::uint64_t total) : events_(events), total_(total) {}

    void emit(std::string_view stage, std::uint64_t current, std::string_view file,
              std::uint64_t bytes_done, std::uint64_t bytes_total) const {
        const SyncProgressPayload payload{std::string(stage), current,    total_,
                                          std::string(file),  bytes_done, bytes_total};
        events_.emit("sync://progress", engine::json::to_compact_json(payload));
    }

  private:
    PageEvents& events_;
    std::uint64_t total_;
};

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Whether the target is present and already holds the expected bytes. A target that
// cannot be read counts as absent: it is downloaded again.
bool already_in_place(const fs::path& target, const ModFile& mod) {
    if (has_nul(mod.path)) return false;
    std::error_code error;
    if (!fs::exists(target, error)) return false;
    auto hash = sha256_file(target);
    return hash && hashes_match(*hash, mod.sha256);
}

// The largest body accepted for `mod`: its stated size and the slack, without overflow.
std::uint64_t body_limit(const ModFile& mod) {
    return mod.size > UINT64_MAX - kModSizeSlack ? UINT64_MAX : mod.size + kModSizeSlack;
}

// Checks one file and, unless it is in place, downloads it into a temporary file beside the
// target while hashing it, then puts it in place.
std::expected<void, AppError> sync_one(engine::http::Client& client, const fs::path& mods_folder,
                                       const ModFile& mod, std::uint64_t current,
                                       const ProgressReporter& progress) {
    if (!is_confined_mod_path(mod.path)) {
        return std::unexpected(AppError::io_text("invalid input: mod path `" + mod.path +
                                                 "` leads outside the mod folder"));
    }
    progress.emit("check", current, mod.path, 0, mod.size);
    const fs::path target = mods_folder / utf8_path(mod.path);
    if (already_in_place(target, mod)) return {};

    progress.emit("download", current, mod.path, 0, mod.size);
    // A write that cannot be made (a missing parent folder, a full disk) fails the file only
    // after "verify" and the hash check, as a failed write of the whole file would.
    std::optional<AppError> write_failure;
    std::optional<engine::TempFile> temporary;
    if (has_nul(mod.path)) {
        write_failure = AppError::io_text(std::string(kNulInName));
    } else if (auto created = engine::TempFile::create(target); created) {
        temporary.emplace(*std::move(created));
    } else {
        write_failure = AppError::io(created.error());
    }
    Sha256 hasher;
    auto received = http_get_stream(client, mod.url, body_limit(mod), [&](std::string_view piece) {
        hasher.update(piece);
        if (write_failure) return;
        if (auto written = temporary->write_all(piece); !written) {
            write_failure = AppError::io(written.error());
        }
    });
    if (!received) return std::unexpected(std::move(received).error());

    progress.emit("verify", current, mod.path, *received, mod.size);
    std::string got = hasher.hex_digest();
    if (!hashes_match(got, mod.sha256)) {
        return std::unexpected(AppError::integrity(mod.path, mod.sha256, std::move(got)));
    }
    if (write_failure) return std::unexpected(*std::move(write_failure));
    // Parent folders of a nested path are not made: a missing one has failed the write.
    if (auto placed = temporary->commit(); !placed) {
        return std::unexpected(AppError::io(placed.error()));
    }
    return {};
}

// Deletes the ".jar" files at the top of the folder that no listed path writes. Names are
// compared as the file system holds them, so a name not valid as UTF-8 never passes for a
// listed one. Anything that cannot be listed, read or deleted is left alone.
void remove_unlisted_jars(const fs::path& mods_folder, const std::vector<ModFile>& files) {
    std::set<fs::path> listed;
    for (const ModFile& mod : files) {
        if (auto name = top_level_mod_name(mod.path, engine::Platform::host())) {
            listed.insert(utf8_path(*name));
        }
    }
    std::error_code error;
    fs::directory_iterator entries(mods_folder, error);
    if (error) return;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) break;
        const fs::path& entry = it->path();
        const fs::path name = entry.filename();
        if (!engine::path_text(name).ends_with(".jar") || listed.contains(name)) continue;
        // A file only: a folder named "x.jar" stays.
        std::error_code kind_error;
        if (fs::is_directory(fs::symlink_status(entry, kind_error))) continue;
        std::error_code ignored;
        fs::remove(entry, ignored);
    }
}

// What runs killed mid-download left of the listed mods, in each folder that holds some:
// only their temporaries, as the folders hold the player's files too. A writer still at work
// (an overlapping sync) holds its file's lock and keeps it.
void sweep_listed_mods(const fs::path& mods_folder, const std::vector<ModFile>& files) {
    std::map<fs::path, std::vector<std::string>> names;
    for (const ModFile& mod : files) {
        const fs::path target = mods_folder / utf8_path(mod.path);
        names[target.parent_path().lexically_normal()].push_back(target.filename().native());
    }
    for (const auto& [folder, in_folder] : names) {
        const std::vector<std::string_view> views(in_folder.begin(), in_folder.end());
        engine::sweep_temporaries(folder, views);
    }
}

}  // namespace

bool is_confined_mod_path(std::string_view path) {
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> top_level_mod_name(std::string_view path,
                                              const engine::Platform& platform) {
    const char separators[] = {'/', platform.path_separator};
    bool named = false;  // a name came before the current component
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of(std::string_view(separators, 2), start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") return std::nullopt;
        const bool step = part.empty() || part == ".";
        if (end == std::string_view::npos) {
            // What ends in a separator or "." names a folder; a name after another is below it.
            if (step || named) return std::nullopt;
            return std::string(part);
        }
        if (!step) {
            if (named) return std::nullopt;
            named = true;
        }
        start = end + 1;
    }
}

std::expected<void, AppError> sync_mods(const engine::Deployment& deployment,
                                        const fs::path& mods_folder, PageEvents& events,
                                        const engine::http::ClientOptions& options) {
    auto manifest = fetch_manifest(deployment, options);
    if (!manifest) return std::unexpected(std::move(manifest).error());
    std::error_code error;
    fs::create_directories(mods_folder, error);
    if (error) return std::unexpected(AppError::io(error));

    const std::vector<ModFile>& files = manifest->mods.files;
    const ProgressReporter progress(events, files.size());
    engine::http::Client client(options);  // one for all files, so connections are reused
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto synced = sync_one(client, mods_folder, files[i], i + 1, progress);
        if (!synced) return std::unexpected(std::move(synced).error());
    }
    remove_unlisted_jars(mods_folder, files);
    // Every listed path has passed sync_one, so each is confined and free of NUL bytes.
    sweep_listed_mods(mods_folder, files);
    progress.emit("done", files.size(), "", 0, 0);
    return {};
}

}  // namespace launcher
