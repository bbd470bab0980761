#pragma once
// The launcher's temporary folders: a set of files is built in a folder of its own beside
// the target, named "<target name>.<16 hex digits>.partdir", and renamed over the target
// once complete, so the target appears whole or not at all. The builder holds an exclusive
// advisory lock (flock) on the folder for as long as it lives; the lock goes with the
// process, so a sweep can tell the leftovers of a killed run (no lock) from a folder still
// being built (locked), also in another process. Removal never follows a link.
//
// Threads: a TempFolder belongs to one thread at a time. Sweeps and creations may run on any
// threads at once; the lock decides which folders a sweep may take.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "engine/util/held_temporary.hpp"

namespace engine {

class TempFolder {
  public:
    // Creates the temporary folder of `target` in the target's folder, which must exist. It
    // is handed out only once its lock is held and its name is still its own.
    static std::expected<TempFolder, std::error_code> create(const std::filesystem::path& target);

    // Moving hands the folder over; dropping one uncommitted removes it with all below it.
    TempFolder(TempFolder&&) noexcept = default;
    TempFolder& operator=(TempFolder&&) noexcept = default;

    const std::filesystem::path& path() const { return held_.path(); }

    // Puts the folder at its target, which must be missing or an empty folder (otherwise
    // ENOTEMPTY or EEXIST, and the folder stays to be removed with this object).
    std::expected<void, std::error_code> commit();

  private:
    explicit TempFolder(detail::HeldTemporary held) : held_(std::move(held)) {}

    detail::HeldTemporary held_;  // its descriptor holds the lock
};

// Whether a name is one of the launcher's temporary folders: "<name>.<16 hex>.partdir" (the
// name cut where the whole would not fit in a file name).
bool is_temporary_folder_name(std::string_view name);

// Removes from the top level of `folder` every folder named as a temporary folder of one of
// `targets` (the names the caller builds there) whose builder is gone, with all below it.
// Links and every other name, even one of the pattern, are left alone; nothing fails. Gives
// how many folders it removed.
std::size_t sweep_temporary_folders(const std::filesystem::path& folder,
                                    std::span<const std::string_view> targets);

// Removes `path` and, when it is a folder, everything below it. A link met on the way (the
// path itself included) is removed as a link; what it points at is never touched. A missing
// path is no failure.
std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path);

}  // namespace engine
