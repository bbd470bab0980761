#pragma once
// How much the web view may keep on disk for pages. Left to its defaults it lets every
// origin, the map's and each frame's inside it, store about a hundred MiB (Cache API,
// IndexedDB, local storage), and keeps it between starts: a page could fill the player's
// disk. The shell bounds what the web view's two folders hold together; WebKit itself
// refuses one origin more than its share.
//
// Pure functions and constants; `disk_usage` reads the file system.
#include <cstdint>
#include <filesystem>

namespace shell {

// What the web view's data and cache folders may hold together.
inline constexpr std::uint64_t kStoredDataBound = std::uint64_t{64} << 20;
// What one origin may store; WebKit grants a frame of another site a part of it.
inline constexpr std::uint64_t kOriginStorageQuota = std::uint64_t{16} << 20;

// `bytes` as a share of a volume of `capacity` bytes, the form WebKit takes its quotas in:
// at most 1, and never 0 for a non-zero `bytes` (WebKit reads 0 as no storage at all). A
// volume of unknown size (0) gives -1, WebKit's own default.
double volume_share(std::uint64_t bytes, std::uint64_t capacity);

// Bytes that `folder` and everything below it take on disk, as du counts them (allocated
// blocks; links are not followed). What cannot be read counts as nothing; no folder, 0.
std::uint64_t disk_usage(const std::filesystem::path& folder);

}  // namespace shell
