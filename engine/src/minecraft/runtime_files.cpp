// The Java runtime's modes and links, done through folder descriptors. Threads: see
// runtime_files.hpp; each call works on descriptors of its own and keeps no state.
#include "engine/minecraft/runtime_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>

#include "engine/minecraft/rules.hpp"
#include "engine/util/expected.hpp"
#include "engine/util/unique_fd.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Links followed (and names looked at again) in one walk before it gives up, as the system
// gives up on a chain of links.
constexpr std::size_t kMostLinks = 40;

EngineError last_errno() {
    return EngineError::io(std::error_code(errno, std::system_category()));
}

// The components of a document's path: "/" and "\" both separate; empty and "." components
// say nothing.
std::vector<std::string> components(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t cut = text.find_first_of("/\\");
        const std::string_view part = text.substr(0, cut);
        if (!part.empty() && part != ".") out.emplace_back(part);
        if (cut == std::string_view::npos) return out;
        text.remove_prefix(cut + 1);
    }
}

// A link's target in the one form that is accepted: `ups` ".." components, then names.
struct LinkTarget {
    std::size_t ups = 0;
    std::vector<std::string> names;
};

std::optional<LinkTarget> parse_target(std::string_view target) {
    if (target.empty() || target.find('\0') != std::string_view::npos) return std::nullopt;
    if (target[0] == '/' || target[0] == '\\') return std::nullopt;
    if (target.size() >= 2 && target[1] == ':') return std::nullopt;
    LinkTarget out;
    for (std::string& part : components(target)) {
        if (part != "..") {
            out.names.push_back(std::move(part));
        } else if (out.names.empty()) {
            ++out.ups;
        } else {
            return std::nullopt;
        }
    }
    if (out.ups == 0 && out.names.empty()) return std::nullopt;  // the link's own folder
    return out;
}

std::expected<std::string, EngineError> read_link(int folder, const std::string& name) {
    std::string target(256, '\0');
    while (true) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0) return std::unexpected(last_errno());
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The real folders from the runtime folder down to where a walk stands, each opened from the
// one above it without following a link, so going up is always to the real parent.
class Walk {
  public:
    explicit Walk(int root) : root_(root) {}
    int folder() const { return below_.empty() ? root_ : below_.back().get(); }
    std::size_t depth() const { return below_.size(); }
    void up(std::size_t levels) { below_.resize(below_.size() - levels); }
    void down(UniqueFd folder) { below_.push_back(std::move(folder)); }

  private:
    int root_;
    std::vector<UniqueFd> below_;
};

// Whether a link whose real folder is where `walk` stands would lead out of the runtime
// folder; when it stays inside, gives its target.
std::optional<LinkTarget> staying_target(const Walk& walk, std::string_view target) {
    auto parsed = parse_target(target);
    if (!parsed || parsed->ups > walk.depth()) return std::nullopt;
    return parsed;
}

enum class Reached { Folder, Missing, File };

// Walks down `names` from where `walk` stands. A link on the way is followed when it stays
// inside and removed (the way then goes on as if it were missing) when it would lead out.
// With `make`, missing folders are made. Stops at a missing name, at a file, or once the
// links go round in a circle.
std::expected<Reached, EngineError> descend(Walk& walk, std::vector<std::string> path, bool make) {
    std::deque<std::string> names(std::make_move_iterator(path.begin()),
                                  std::make_move_iterator(path.end()));
    std::size_t budget = kMostLinks + 2 * names.size();
    while (!names.empty()) {
        std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") return Reached::Missing;  // never a name of a confined path
        struct stat info {};
        if (::fstatat(walk.folder(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return std::unexpected(last_errno());
            if (!make) return Reached::Missing;
            if (::mkdirat(walk.folder(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return std::unexpected(last_errno());
            if (budget-- == 0) return Reached::Missing;
            names.push_front(std::move(name));  // look again at what now stands there
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (budget-- == 0) return Reached::Missing;
            const auto target = staying_target(walk, TRY(read_link(walk.folder(), name)));
            if (!target) {
                if (::unlinkat(walk.folder(), name.c_str(), 0) != 0 && errno != ENOENT)
                    return std::unexpected(last_errno());
                names.push_front(std::move(name));
                continue;
            }
            walk.up(target->ups);
            names.insert(names.begin(), target->names.begin(), target->names.end());
            continue;
        }
        if (!S_ISDIR(info.st_mode)) return Reached::File;
        UniqueFd next(
            ::openat(walk.folder(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return std::unexpected(last_errno());
        walk.down(std::move(next));
    }
    return Reached::Folder;
}

// A link named `name` in the folder where `walk` stands: removed when it would lead out;
// else the links along its target are checked the same way. The walk moves.
std::expected<void, EngineError> clear_link(Walk& walk, const std::string& name) {
    struct stat info {};
    if (::fstatat(walk.folder(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode))
        return {};
    const auto target = staying_target(walk, TRY(read_link(walk.folder(), name)));
    if (!target) {
        if (::unlinkat(walk.folder(), name.c_str(), 0) != 0 && errno != ENOENT)
            return std::unexpected(last_errno());
        return {};
    }
    walk.up(target->ups);
    TRY(descend(walk, target->names, false));
    return {};
}

std::expected<void, EngineError> remove_link(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
        return {};
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(last_errno());
    return {};
}

std::expected<void, EngineError> make_executable(int folder, const std::string& name) {
    // O_NOFOLLOW: a link standing where the program should be is not the program.
    UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT || errno == ELOOP) return {};  // not downloaded: nothing to mark
        return std::unexpected(last_errno());
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(last_errno());
    if (!S_ISREG(info.st_mode)) return {};
    if (::fchmod(file.get(), (info.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH) != 0)
        return std::unexpected(last_errno());
    return {};
}

std::expected<void, EngineError> make_link(int folder, const std::string& name,
                                           const std::string& target) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode)) return {};  // a real folder is not thrown away for a link
        if (S_ISLNK(info.st_mode) && TRY(read_link(folder, name)) == target) return {};
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
            return std::unexpected(last_errno());
    } else if (errno != ENOENT) {
        return std::unexpected(last_errno());
    }
    if (::symlinkat(target.c_str(), folder, name.c_str()) != 0)
        return std::unexpected(last_errno());
    return {};
}

// One link entry: its folders made below the real folders already there, then the link,
// when its target resolved from the real folder it stands in stays inside.
std::expected<void, EngineError> place_link(int root, std::vector<std::string> folders,
                                            const std::string& name, std::string_view target,
                                            bool on_paper) {
    Walk walk(root);
    const Reached reached = TRY(descend(walk, std::move(folders), on_paper));
    if (reached == Reached::File)
        return std::unexpected(EngineError::io(std::make_error_code(std::errc::not_a_directory)));
    if (reached != Reached::Folder) return {};
    const auto resolved = on_paper ? staying_target(walk, target) : std::nullopt;
    if (!resolved) return remove_link(walk.folder(), name);  // refused: no stale link left

    UniqueFd folder(::fcntl(walk.folder(), F_DUPFD_CLOEXEC, 0));
    if (!folder) return std::unexpected(last_errno());
    walk.up(resolved->ups);
    TRY(descend(walk, resolved->names, false));  // links on the way that lead out go
    std::string text(target);
    for (char& c : text)
        if (c == '\\') c = '/';
    return make_link(folder.get(), name, text);
}

std::expected<UniqueFd, EngineError> open_root(const fs::path& runtime_folder) {
    UniqueFd root(::open(runtime_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) return std::unexpected(last_errno());
    return root;
}

}  // namespace

bool runtime_link_confined(std::string_view link_name, std::string_view target) {
    if (!is_confined_path(link_name)) return false;
    const auto parsed = parse_target(target);
    return parsed && parsed->ups < components(link_name).size();
}

std::expected<void, EngineError> clear_links_leading_out(const std::vector<DownloadEntry>& plan,
                                                         const fs::path& runtime_folder) {
    std::error_code ec;
    if (!fs::is_directory(runtime_folder, ec)) return {};  // nothing there to lead anywhere
    const UniqueFd root = TRY(open_root(runtime_folder));
    for (const DownloadEntry& entry : plan) {
        const fs::path relative = entry.path.lexically_relative(runtime_folder);
        std::vector<std::string> folders;
        for (const fs::path& part : relative)
            if (part != ".") folders.push_back(part.string());
        if (folders.empty() || folders.front() == "..") continue;  // not below the folder
        const std::string name = std::move(folders.back());
        folders.pop_back();
        Walk walk(root.get());
        if (TRY(descend(walk, std::move(folders), false)) != Reached::Folder) continue;
        // The file's own name too: the download would replace a link there, but the presence
        // test reads through it first.
        TRY_VOID(clear_link(walk, name));
    }
    return {};
}

std::expected<void, EngineError> finish_runtime_files(const JavaFileManifest& manifest,
                                                      const fs::path& runtime_folder,
                                                      const Platform& platform) {
    if (platform != Platform::linux_x64()) return {};
    std::error_code ec;
    fs::create_directories(runtime_folder, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    const UniqueFd root = TRY(open_root(runtime_folder));
    for (const auto& [name, file] : manifest.files) {
        if (!is_confined_path(name)) continue;
        std::vector<std::string> folders = components(name);
        if (folders.empty()) continue;
        const std::string base = std::move(folders.back());
        folders.pop_back();
        if (file.type == "file" && file.executable.value_or(false)) {
            Walk walk(root.get());
            if (TRY(descend(walk, std::move(folders), false)) != Reached::Folder) continue;
            TRY_VOID(make_executable(walk.folder(), base));
        } else if (file.type == "link" && file.target) {
            TRY_VOID(place_link(root.get(), std::move(folders), base, *file.target,
                                runtime_link_confined(name, *file.target)));
        }
    }
    return {};
}

}  // namespace engine
