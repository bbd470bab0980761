// The shared life of the launcher's temporaries. Threads: see the header; nothing here
// keeps state between calls.
#include "engine/util/held_temporary.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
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

// The part of `name` that goes before a tail of `tail` bytes in a name of at most `limit`:
// all of it, or as much as fits, back to the start of the UTF-8 character the cut falls in.
std::string_view stem_of(std::string_view name, std::size_t tail, std::size_t limit) {
    if (limit <= tail || name.size() <= limit - tail) return name;
    std::size_t keep = limit - tail;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    // Bytes that are no UTF-8 at all are cut where they must.
    return name.substr(0, keep > 0 ? keep : limit - tail);
}

}  // namespace

fs::path temporary_beside(const fs::path& target, std::string_view suffix, std::size_t limit) {
    char tag[24];
    std::snprintf(tag, sizeof tag, ".%016llx", static_cast<unsigned long long>(random_tag()));
    const std::string& whole = target.native();
    const std::size_t start = whole.rfind('/') + 1;  // 0 when there is no folder part
    const std::string_view stem =
        stem_of(std::string_view(whole).substr(start), temporary_tail(suffix), limit);
    std::string name = whole.substr(0, start + stem.size());
    name += tag;
    name += suffix;
    return fs::path(std::move(name));
}

std::size_t name_limit(const fs::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

bool TargetNames::contains(std::string_view stem) const {
    for (const std::string_view name : names_)
        if (name == stem) return true;
    return false;
}

bool TargetNames::contains_cut(std::string_view stem, std::size_t tail) {
    for (const std::string_view name : names_) {
        if (name == stem) return true;
        if (name.size() > stem.size() && name.starts_with(stem)) {
            if (limit_ == 0) limit_ = name_limit(folder_);
            if (stem_of(name, tail, limit_).size() == stem.size()) return true;
        }
    }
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
