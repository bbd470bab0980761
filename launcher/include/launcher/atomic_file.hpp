#pragma once
// Replacing a file's whole content so that a reader only ever sees the old content or the
// new one: the bytes go to a fresh temporary file beside the target, which is then renamed
// over it. A failure removes the temporary file and leaves the target as it was.
// Stateless; several threads may replace different (or the same) targets at once.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace launcher {

// With `durable`, the bytes reach the disk before the rename (the settings: small, and
// nothing else would restore them). Without, a crash may lose the new content but never
// leaves a partial one under the target's name.
enum class Durability { flushed, cached };

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::string_view bytes,
                                                  Durability durability = Durability::flushed);

}  // namespace launcher
