// The emitter's bounded pool of listener workers. Threads: see listener_pool.hpp; every
// field of State is guarded by State::mutex.
#include "engine/minecraft/listener_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace engine {

struct ListenerPool::State {
    explicit State(ListenerPoolLimits l)
        : limits{std::max<std::size_t>(l.threads, 1), std::max<std::size_t>(l.queued_calls, 1),
                 std::max<std::size_t>(l.queued_bytes, 1)} {}

    bool full() const {
        return queued_calls.load(std::memory_order_relaxed) >= limits.queued_calls ||
               queued_bytes.load(std::memory_order_relaxed) >= limits.queued_bytes;
    }
    // Half of each limit: a waiting emitter wakes once a batch of room is free, not for
    // every call that ends.
    bool roomy() const {
        return queue.size() <= limits.queued_calls / 2 &&
               queued_bytes.load(std::memory_order_relaxed) <= limits.queued_bytes / 2;
    }
    bool is_worker(std::thread::id id) const {
        return std::any_of(workers.begin(), workers.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    }

    const ListenerPoolLimits limits;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable room;
    std::deque<ListenerCall> queue;
    // The queue's size and bytes, written under the mutex and also read without it, so
    // that an emitter learns whether it must wait without taking the lock.
    std::atomic<std::size_t> queued_calls{0};
    std::atomic<std::size_t> queued_bytes{0};
    std::size_t spinning = 0;  // workers polling for work before they sleep
    std::size_t idle = 0;      // workers asleep, waiting for work
    std::size_t woken = 0;     // of those, already signalled
    std::size_t room_waiters = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
    Stats stats;
};

namespace {

// Calls a worker takes per turn of the lock, and the payload bytes that may make it stop
// earlier.
constexpr std::size_t kBatchCalls = 16;
constexpr std::size_t kBatchBytes = 256 * 1024;
// How long a worker with nothing to do polls before it sleeps: waking a sleeping thread
// costs more than a line of game output, and a busy game writes the next line sooner.
constexpr auto kSpin = std::chrono::microseconds(50);

void call(ListenerCall& c) {
    try {
        (*c.listener)(std::move(c.bytes));
    } catch (...) {
        // What a listener does with an event never reaches the emitter or the pool.
    }
}

}  // namespace

ListenerPool::ListenerPool(ListenerPoolLimits limits) : state_(std::make_shared<State>(limits)) {}

ListenerPool::~ListenerPool() {
    std::vector<std::thread> others;
    std::deque<ListenerCall> rest;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
        for (std::thread& t : state_->workers) {
            if (t.get_id() == self) {
                t.detach();  // ends by itself once its present call returns
            } else {
                others.push_back(std::move(t));
            }
        }
        state_->workers.clear();
        // With no other worker left to drain the queue, the calling worker does it.
        if (others.empty()) {
            rest.swap(state_->queue);
            state_->queued_calls = 0;
            state_->queued_bytes = 0;
        }
    }
    state_->work_ready.notify_all();
    for (std::thread& t : others) t.join();
    for (ListenerCall& c : rest) call(c);
}

bool ListenerPool::full() {
    return state_->full();
}

void ListenerPool::wait_for_room() {
    if (!state_->full()) return;
    std::unique_lock guard(state_->mutex);
    // A listener that emits must not wait for the workers, itself among them.
    if (!state_->full() || state_->is_worker(std::this_thread::get_id())) return;
    ++state_->room_waiters;
    state_->room.wait(guard, [&] { return state_->roomy(); });
    --state_->room_waiters;
}

void ListenerPool::submit(std::span<ListenerCall> calls) {
    State& s = *state_;
    std::unique_lock guard(s.mutex);
    std::size_t bytes = s.queued_bytes.load(std::memory_order_relaxed);
    for (ListenerCall& c : calls) {
        bytes += c.bytes.size();
        s.queue.push_back(std::move(c));
    }
    s.queued_calls.store(s.queue.size(), std::memory_order_relaxed);
    s.queued_bytes.store(bytes, std::memory_order_relaxed);
    s.stats.peak_calls = std::max(s.stats.peak_calls, s.queue.size());
    s.stats.peak_bytes = std::max(s.stats.peak_bytes, bytes);

    // A polling worker takes the calls; else wake a sleeping one; else start another
    // while under the limit. Busy workers come back to the queue by themselves.
    bool wake = false;
    if (s.spinning > 0) {
    } else if (s.idle > s.woken) {
        ++s.woken;
        wake = true;
    } else if (s.workers.size() < s.limits.threads) {
        try {
            s.workers.emplace_back(work, state_);
            ++s.stats.workers;
        } catch (const std::system_error&) {
            // Out of threads. Calls only wait for a worker that exists; with none they go.
            if (s.workers.empty()) {
                s.stats.dropped += s.queue.size();
                s.queue.clear();
                s.queued_calls = 0;
                s.queued_bytes = 0;
            }
        }
    }
    guard.unlock();
    if (wake) s.work_ready.notify_one();
}

void ListenerPool::count_dropped(std::size_t calls) {
    std::lock_guard guard(state_->mutex);
    state_->stats.dropped += calls;
}

ListenerPool::Stats ListenerPool::stats() {
    std::lock_guard guard(state_->mutex);
    return state_->stats;
}

// Holds its own handle to the state: the pool may be destroyed while one of its calls runs.
void ListenerPool::work(std::shared_ptr<State> state) {
    State& s = *state;
    std::vector<ListenerCall> batch;
    batch.reserve(kBatchCalls);
    std::unique_lock guard(s.mutex);
    while (true) {
        if (s.queue.empty()) {
            if (s.stopping) return;
            ++s.spinning;
            guard.unlock();
            const auto until = std::chrono::steady_clock::now() + kSpin;
            while (s.queued_calls.load(std::memory_order_relaxed) == 0 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            guard.lock();
            --s.spinning;
            if (!s.queue.empty() || s.stopping) continue;
            ++s.idle;
            s.work_ready.wait(guard);
            --s.idle;
            if (s.woken > 0) --s.woken;
            continue;
        }
        std::size_t bytes = s.queued_bytes.load(std::memory_order_relaxed);
        std::size_t taken_bytes = 0;
        while (!s.queue.empty() && batch.size() < kBatchCalls && taken_bytes < kBatchBytes) {
            taken_bytes += s.queue.front().bytes.size();
            batch.push_back(std::move(s.queue.front()));
            s.queue.pop_front();
        }
        s.queued_calls.store(s.queue.size(), std::memory_order_relaxed);
        s.queued_bytes.store(bytes - taken_bytes, std::memory_order_relaxed);
        const bool room_freed = s.room_waiters > 0 && s.roomy();
        guard.unlock();
        if (room_freed) s.room.notify_all();
        for (ListenerCall& c : batch) {
            call(c);
            c = {};  // the payload and the listener reference go as soon as the call ends
        }
        batch.clear();
        guard.lock();
    }
}

}  // namespace engine
