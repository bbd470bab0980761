#pragma once
// The page files the shell serves, as the shell sees them: a lookup by exact key. ui holds
// the table built into the program; tests may give their own. Any thread may call `get`.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bridge {

class PageFiles {
  public:
    // The file bytes under exactly this key ("/index.html"), byte for byte; nothing when no
    // key matches.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;

    // The shell calls this once with its application; a table that needs no set-up ignores it.
    virtual void setup() const {}

  protected:
    // Tables are held and copied by their own type, never through this one.
    constexpr PageFiles() = default;
    constexpr PageFiles(const PageFiles&) = default;
    constexpr PageFiles& operator=(const PageFiles&) = default;
    constexpr ~PageFiles() = default;
};

}  // namespace bridge
