#include "shell/events.hpp"

#include <algorithm>
#include <utility>

#include "shell/json_text.hpp"

namespace shell {

void EventHub::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

void EventHub::emit(std::string_view event, std::string json_payload) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::string(event), std::move(json_payload)});
        if (woken_ || !waker_) return;
        woken_ = true;
        wake = waker_;
    }
    wake();
}

std::vector<QueuedEvent> EventHub::take() {
    std::lock_guard lock(mutex_);
    woken_ = false;
    return std::exchange(queue_, {});
}

std::uint64_t ListenerTable::listen(std::string event, std::uint64_t handler) {
    const std::uint64_t id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

bool ListenerTable::unlisten(std::string_view event, std::uint64_t event_id) {
    return std::erase_if(listeners_, [&](const Listener& l) {
               return l.id == event_id && l.event == event;
           }) > 0;
}

std::string ListenerTable::delivery_script(const std::vector<QueuedEvent>& events) const {
    std::string batch;
    for (const QueuedEvent& e : events) {
        const std::string name = json_quote(e.name);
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
