#pragma once
// Events from the back-end to the page.
//
// EventHub: the shell's EventSink. `emit` may be called from any thread; under
// `mutex_` it drops names that no page listens to, queues the rest up to a cap, and wakes the
// main thread once per batch. The listened names are counted under the same mutex by the
// listener tables (main thread). ListenerTable: which page callbacks of one window listen to
// which event name; main thread only, no lock of its own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/commands.hpp"

namespace shell {

struct QueuedEvent {
    std::string name;
    std::string payload_json;
};

class EventHub final : public bridge::EventSink {
  public:
    // What may wait for the next flush. A flood beyond it (a game printing faster than the
    // page can take it) drops the newest events until the main thread has taken the batch:
    // the page gets an in-order run of events with a gap, and memory stays bounded.
    static constexpr std::size_t kMaxQueuedEvents = 10'000;
    static constexpr std::size_t kMaxQueuedBytes = 8 << 20;

    // Called (from the emitting thread) when the queue turns non-empty.
    void set_waker(std::function<void()> waker);
    // Never throws: an event that cannot be queued is dropped.
    void emit(std::string_view event, std::string json_payload) noexcept override;
    // Everything queued so far, in the order it was emitted.
    std::vector<QueuedEvent> take();

    // Main thread: one page listener more, or fewer, for `event`.
    void add_interest(std::string_view event);
    void drop_interest(std::string_view event);

  private:
    std::mutex mutex_;
    std::vector<QueuedEvent> queue_;
    std::size_t queued_bytes_ = 0;
    // Listened names with their listener counts; a handful, so a scan beats hashing.
    std::vector<std::pair<std::string, std::size_t>> interest_;
    bool woken_ = false;
    std::function<void()> waker_;
};

class ListenerTable {
  public:
    // Registers its listened names with `hub` (none when null) while it lives.
    explicit ListenerTable(EventHub* hub = nullptr) : hub_(hub) {}
    ~ListenerTable() { clear(); }
    ListenerTable(const ListenerTable&) = delete;
    ListenerTable& operator=(const ListenerTable&) = delete;

    // Registers page callback `handler` for `event`; gives the listener's event id.
    std::uint64_t listen(std::string event, std::uint64_t handler);
    // False when no such listener.
    bool unlisten(std::string_view event, std::uint64_t event_id);
    // Every listener goes with the page that registered it.
    void clear();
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
    EventHub* hub_;
    std::vector<Listener> listeners_;  // registration order
    std::uint64_t next_id_ = 1;
};

}  // namespace shell
