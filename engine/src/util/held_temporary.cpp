// The shared life of the launcher's temporaries. Threads: see the header; nothing here
// keeps state between calls.
#include "engine/util/held_temporary.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace engine::detail {
namespace fs = std::filesystem;

namespace {

std::uint64_t random_tag() {
    std::uint64_t tag = 0;
    while (::getrandom(&tag, sizeof tag, 0) != static_cast<ssize_t>(sizeof tag)) {
        if (errno != EINTR) break;
    }
    return tag;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

fs::path temporary_beside(const fs::path& target, std::string_view suffix) {
    char tag[24];
    std::snprintf(tag, sizeof tag, ".%016llx", static_cast<unsigned long long>(random_tag()));
    fs::path name = target;
    name += tag;
    name += suffix;
    return name;
}

bool TargetNames::contains(std::string_view stem) const {
    for (const std::string_view name : names_)
        if (name == stem) return true;
    return false;
}

bool has_temporary_tail(std::string_view name, std::string_view suffix, std::size_t digits) {
    const std::size_t tail = 1 + digits + suffix.size();
    if (name.size() <= tail || !name.ends_with(suffix) || name[name.size() - tail] != '.')
        return false;
    for (std::size_t i = name.size() - tail + 1; i < name.size() - suffix.size(); ++i)
        if (!is_lower_hex(name[i])) return false;
    return true;
}

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      target_(std::move(other.target_)),
      remove_(other.remove_) {}

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        target_ = std::move(other.target_);
        remove_ = other.remove_;
    }
    return *this;
}

HeldTemporary::~HeldTemporary() {
    discard();
}

void HeldTemporary::discard() {
    // Removed while still locked, so no sweep races the removal.
    if (!path_.empty() && remove_ != nullptr) remove_(path_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::expected<void, std::error_code> HeldTemporary::commit() {
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    path_.clear();
    if (::close(std::exchange(fd_, -1)) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    return {};
}

}  // namespace engine::detail
