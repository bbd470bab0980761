#pragma once
// The emitter's workers: a small pool of threads, started as work arrives and never more
// than its limit, that run listener calls from one queue in arrival order.
//
// Threads: any emitting thread submits; the pool's own workers run the calls. `mutex_`
// (inside the shared state, so that a worker outlives a pool destroyed from its own call)
// guards the queue, its counters and the worker list. No listener runs under it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace engine {

using EventListener = std::function<void(std::vector<std::uint8_t>)>;

struct ListenerPoolLimits {
    std::size_t threads = 2;                     // workers at most
    std::size_t queued_calls = 4096;             // calls waiting to run
    std::size_t queued_bytes = 8 * 1024 * 1024;  // payload bytes those calls hold
};

// One listener call: the listener and its own copy of the payload.
struct ListenerCall {
    std::shared_ptr<const EventListener> listener;
    std::vector<std::uint8_t> bytes;
};

class ListenerPool {
  public:
    explicit ListenerPool(ListenerPoolLimits limits = {});
    // Runs every call still queued, then ends the workers. From inside a listener call of
    // this pool it runs the rest itself and leaves its own worker to end on its own.
    ~ListenerPool();
    ListenerPool(const ListenerPool&) = delete;
    ListenerPool& operator=(const ListenerPool&) = delete;

    // Whether the queue is at one of its limits.
    bool full();
    // Waits until a full queue has drained to half of its limits; at once when not full.
    void wait_for_room();
    // Queues the calls (moved out of the span), past the limits if need be: a waiting
    // emitter has made room first. Never waits. Calls that no worker can be started for
    // are dropped.
    void submit(std::span<ListenerCall> calls);
    // Counts calls that were dropped at a full queue.
    void count_dropped(std::size_t calls);

    struct Stats {
        std::size_t workers = 0;     // threads started so far (they end only with the pool)
        std::size_t peak_calls = 0;  // most calls queued at once
        std::size_t peak_bytes = 0;  // most payload bytes queued at once
        std::uint64_t dropped = 0;   // calls dropped at a full queue
    };
    Stats stats();

  private:
    struct State;
    static void work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace engine
