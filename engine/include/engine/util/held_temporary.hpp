#pragma once
// What the launcher's temporary files and folders share: their names, "<target name>.<16
// lower-case hex digits><suffix>" beside the target (the target's name cut where the whole
// would pass the file system's limit), and their life: the descriptor that holds the
// temporary's lock, its path and its target; a temporary dropped uncommitted is removed
// while still locked. Owned by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace engine::detail {

// How many bytes a temporary's name adds to its target's: ".", 16 hex digits, the suffix.
constexpr std::size_t temporary_tail(std::string_view suffix) {
    return 17 + suffix.size();
}

// A fresh temporary name for `target` with the given suffix (".part", ".partdir"). Where the
// whole would pass `name_limit` bytes, the target's name is cut, between UTF-8 characters,
// to as much as fits.
std::filesystem::path temporary_beside(const std::filesystem::path& target, std::string_view suffix,
                                       std::size_t name_limit = SIZE_MAX);

// The longest file name that `folder` takes (255 where its file system does not tell).
std::size_t name_limit(const std::filesystem::path& folder);

// Whether `name` is some name followed by ".", `digits` lower-case hex digits and `suffix`.
bool has_temporary_tail(std::string_view name, std::string_view suffix, std::size_t digits = 16);

// The names a run writes in one folder, which are all that its sweep there may take the
// temporaries of. Holds views: the folder and the names outlive it.
class TargetNames {
  public:
    TargetNames(const std::filesystem::path& folder, std::span<const std::string_view> names)
        : folder_(folder), names_(names) {}

    // Whether `stem` is one of the names.
    bool contains(std::string_view stem) const;
    // Whether `stem`, before a tail of `tail` bytes, is one of the names or the cut that
    // temporary_beside makes of a long one in this folder.
    bool contains_cut(std::string_view stem, std::size_t tail);

  private:
    const std::filesystem::path& folder_;
    std::span<const std::string_view> names_;
    std::size_t limit_ = 0;  // the folder's, asked only once a cut could match
};

class HeldTemporary {
  public:
    // How an uncommitted temporary is removed (a file is unlinked, a folder taken down).
    using Remove = void (*)(const std::filesystem::path& path);

    HeldTemporary(int fd, std::filesystem::path path, std::filesystem::path target, Remove remove)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)), remove_(remove) {}
    HeldTemporary(HeldTemporary&& other) noexcept;
    HeldTemporary& operator=(HeldTemporary&& other) noexcept;
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;
    ~HeldTemporary();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Renames the temporary over its target, then closes it: the rename comes first, so the
    // name never stands unlocked.
    std::expected<void, std::error_code> commit();

  private:
    void discard();

    int fd_ = -1;
    std::filesystem::path path_;  // empty once committed or moved from
    std::filesystem::path target_;
    Remove remove_ = nullptr;
};

}  // namespace engine::detail
