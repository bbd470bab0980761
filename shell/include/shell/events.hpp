#pragma once
// Events from the back-end to the page.
//
// EventHub: the shell's launcher::EventSink. `emit` may be called from any thread; it
// queues under `mutex_` and wakes the main thread once per batch. ListenerTable: which
// page callbacks listen to which event name; main thread only, no lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/bridge.hpp"

namespace shell {

struct QueuedEvent {
    std::string name;
    std::string payload_json;
};

class EventHub final : public launcher::EventSink {
  public:
    // Called (from the emitting thread) when the queue turns non-empty.
    void set_waker(std::function<void()> waker);
    void emit(std::string_view event, std::string json_payload) override;
    // Everything queued so far, in the order it was emitted.
    std::vector<QueuedEvent> take();

  private:
    std::mutex mutex_;
    std::vector<QueuedEvent> queue_;
    bool woken_ = false;
    std::function<void()> waker_;
};

class ListenerTable {
  public:
    // Registers page callback `handler` for `event`; gives the listener's event id.
    std::uint64_t listen(std::string event, std::uint64_t handler);
    // False when no such listener.
    bool unlisten(std::string_view event, std::uint64_t event_id);
    // Every listener goes with the page that registered it.
    void clear() { listeners_.clear(); }
    bool empty() const { return listeners_.empty(); }

    // One script that delivers the events, in order, to each listener of their name through
    // the injected client's `deliver`; empty when no event has a listener.
    std::string delivery_script(const std::vector<QueuedEvent>& events) const;

  private:
    struct Listener {
        std::string event;
        std::uint64_t id;
        std::uint64_t handler;
    };
    std::vector<Listener> listeners_;  // registration order
    std::uint64_t next_id_ = 1;
};

}  // namespace shell
