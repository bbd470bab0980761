#pragma once
// The launcher's temporary files: each new content goes into a file of its own beside the
// target, named "<target name>.<16 hex digits>.part", and is renamed over the target once
// complete. The writer holds an exclusive advisory lock (flock) on its file for as long as
// it lives; the lock goes with the process, so a sweep can tell the leftovers of a killed
// run (no lock) from the file of a writer that is still at work (locked), also in another
// process.
//
// Threads: a TempFile belongs to one thread at a time. Sweeps and creations may run on any
// threads at once; the lock decides which files a sweep may take.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "engine/util/held_temporary.hpp"

namespace engine {

class TempFile {
  public:
    // Creates the temporary file of `target` in the target's folder, which must exist. The
    // name appears only with its lock already held, so no sweep ever sees it unlocked.
    static std::expected<TempFile, std::error_code> create(const std::filesystem::path& target);

    // Moving hands the file over; dropping one uncommitted removes it.
    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&&) noexcept = default;

    int fd() const { return held_.fd(); }
    const std::filesystem::path& path() const { return held_.path(); }

    // Writes every byte, resuming after interruptions and short writes.
    std::expected<void, std::error_code> write_all(std::span<const char> bytes);
    // Makes the content durable before the rename (for what nothing else could restore).
    std::expected<void, std::error_code> sync();
    // Puts the file at its target, replacing what was there, then closes it. The rename
    // comes first so the name never stands unlocked.
    std::expected<void, std::error_code> commit();

  private:
    explicit TempFile(detail::HeldTemporary held) : held_(std::move(held)) {}

    detail::HeldTemporary held_;
};

// Whether a file name is one of the launcher's temporaries: "<name>.<16 hex>.part" (the name
// cut where the whole would not fit in a file name), or the forms older releases used:
// ".<name>.part-<digits>-<digits>" for the settings and mod files, ".<name>.<8 hex>.tmp"
// for the stored documents.
bool is_temporary_name(std::string_view file_name);

// Removes from the top level of `folder` every regular file named as a temporary of one of
// `targets` (the names the caller writes there) whose writer is gone. Links, folders and
// every other name, even one of the pattern, are left alone: the folder may hold a player's
// files. Nothing fails. Gives how many files it removed.
std::size_t sweep_temporaries(const std::filesystem::path& folder,
                              std::span<const std::string_view> targets);

}  // namespace engine
