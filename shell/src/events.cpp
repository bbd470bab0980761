#include "shell/events.hpp"

#include <algorithm>
#include <utility>

#include "engine/util/json_string.hpp"

namespace shell {

void EventHub::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void EventHub::emit(std::string_view event, std::string json_payload) noexcept {
    std::function<void()> wake;
    try {
        {
            std::lock_guard lock(mutex_);
            const bool heard = std::any_of(interest_.begin(), interest_.end(),
                                           [&](const auto& name) { return name.first == event; });
            if (!heard) return;
            const std::size_t bytes = event.size() + json_payload.size();
            if (queue_.size() >= kMaxQueuedEvents || queued_bytes_ + bytes > kMaxQueuedBytes) {
                return;
            }
            queue_.push_back({std::string(event), std::move(json_payload)});
            queued_bytes_ += bytes;
            if (woken_ || !waker_) return;
            wake = waker_;
            woken_ = true;
        }
    } catch (...) {
        return;  // out of memory: the event is lost; emitting never fails the back-end
    }
    try {
        wake();
    } catch (...) {
        // No flush was scheduled: let the next event try again.
        std::lock_guard lock(mutex_);
        woken_ = false;
    }
}

std::vector<QueuedEvent> EventHub::take() {
    std::lock_guard lock(mutex_);
    woken_ = false;
    queued_bytes_ = 0;
    return std::exchange(queue_, {});
}

void EventHub::add_interest(std::string_view event) {
    std::lock_guard lock(mutex_);
    for (auto& [name, count] : interest_) {
        if (name == event) {
            ++count;
            return;
        }
    }
    interest_.emplace_back(std::string(event), 1);
}

void EventHub::drop_interest(std::string_view event) {
    std::lock_guard lock(mutex_);
    for (auto it = interest_.begin(); it != interest_.end(); ++it) {
        if (it->first != event) continue;
        if (--it->second == 0) interest_.erase(it);
        return;
    }
}

std::uint64_t ListenerTable::listen(std::string event, std::uint64_t handler) {
    if (hub_ != nullptr) hub_->add_interest(event);
    const std::uint64_t id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

bool ListenerTable::unlisten(std::string_view event, std::uint64_t event_id) {
    const auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.id == event_id && l.event == event;
    });
    if (found == listeners_.end()) return false;
    if (hub_ != nullptr) hub_->drop_interest(found->event);
    listeners_.erase(found);
    return true;
}

void ListenerTable::clear() {
    if (hub_ != nullptr) {
        for (const Listener& l : listeners_) hub_->drop_interest(l.event);
    }
    listeners_.clear();
}

std::string ListenerTable::delivery_script(const std::vector<QueuedEvent>& events) const {
    std::string batch;
    for (const QueuedEvent& e : events) {
        const std::string name = engine::json::quote(e.name, engine::json::Quoting::script);
        for (const Listener& l : listeners_) {
            if (l.event != e.name) continue;
            batch += batch.empty() ? "[" : ",";
            batch += "[" + std::to_string(l.handler) + ",{\"event\":" + name +
                     ",\"id\":" + std::to_string(l.id) +
                     ",\"payload\":" + (e.payload_json.empty() ? "null" : e.payload_json) + "}]";
        }
    }
    if (batch.empty()) return {};
    return "window.__VK_IPC__&&window.__VK_IPC__.deliver(" + batch + "]);";
}

}  // namespace shell
