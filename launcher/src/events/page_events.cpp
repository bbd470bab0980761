#include "launcher/events/page_events.hpp"

#include <mutex>

namespace launcher {

void PageEvents::emit(std::string_view event, std::string json_payload) noexcept {
    std::shared_lock guard(mutex_);
    if (sink_ == nullptr) return;
    try {
        sink_->emit(event, std::move(json_payload));
    } catch (...) {
        // An event is never worth failing the operation that sent it.
    }
}

void PageEvents::close() noexcept {
    std::unique_lock guard(mutex_);
    sink_ = nullptr;
}

}  // namespace launcher
