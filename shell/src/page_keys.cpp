#include "shell/page_keys.hpp"

#include <utility>

namespace shell {

PageKeys::PageKeys(KeySource new_key) : new_key_(std::move(new_key)) {}

const std::string& PageKeys::load_started() {
    pending_ = new_key_();
    return pending_;
}

void PageKeys::committed(bool own) {
    // A document that commits without a load having started first (none should) gets no key.
    current_ = own ? std::exchange(pending_, {}) : std::string();
    pending_.clear();
}

void PageKeys::reset() {
    current_.clear();
    pending_.clear();
}

}  // namespace shell
