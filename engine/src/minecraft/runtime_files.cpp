#include "engine/minecraft/runtime_files.hpp"

#include "engine/minecraft/rules.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// "/" and "\" both separate in a document's paths.
fs::path document_path(std::string_view text) {
    std::string generic(text);
    for (char& c : generic)
        if (c == '\\') c = '/';
    return fs::path(generic);
}

std::expected<void, EngineError> make_executable(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) return {};  // not downloaded: nothing to mark
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    return {};
}

std::expected<void, EngineError> make_link(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(link, ec);
    ec.clear();  // a missing link is the usual case, not a failure
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, ec) == target && !ec) return {};
        fs::remove(link, ec);
    } else if (fs::is_directory(status)) {
        return {};  // a real folder stands there; it is not thrown away for a link
    } else if (fs::exists(status)) {
        fs::remove(link, ec);
    }
    if (ec) return std::unexpected(EngineError::io(ec));
    fs::create_directories(link.parent_path(), ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    fs::create_symlink(target, link, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    return {};
}

}  // namespace

bool runtime_link_confined(std::string_view link_name, std::string_view target) {
    if (!is_confined_path(link_name) || target.empty()) return false;
    const fs::path target_path = document_path(target);
    if (target_path.is_absolute() || (target.size() >= 2 && target[1] == ':')) return false;
    const fs::path resolved =
        (document_path(link_name).parent_path() / target_path).lexically_normal();
    if (resolved.empty() || resolved == ".") return false;
    return *resolved.begin() != "..";
}

std::expected<void, EngineError> finish_runtime_files(const JavaFileManifest& manifest,
                                                      const fs::path& runtime_folder,
                                                      const Platform& platform) {
    if (platform != Platform::linux_x64()) return {};
    for (const auto& [name, file] : manifest.files) {
        if (!is_confined_path(name)) continue;
        if (file.type == "file" && file.executable.value_or(false)) {
            if (auto done = make_executable(runtime_folder / document_path(name)); !done)
                return done;
        } else if (file.type == "link" && file.target &&
                   runtime_link_confined(name, *file.target)) {
            if (auto done =
                    make_link(runtime_folder / document_path(name), document_path(*file.target));
                !done)
                return done;
        }
    }
    return {};
}

}  // namespace engine
