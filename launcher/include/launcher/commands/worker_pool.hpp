#pragma once
// The worker pool of the asynchronous commands. A command may hold its worker for minutes
// (an install) while the page keeps polling the status, so the pool starts a worker for a
// task that finds none idle, up to a ceiling well above what one Play holds; tasks beyond
// the ceiling wait in the queue in the order they came. A task below the ceiling that finds
// no idle worker and cannot have a new one (the system gives no thread) is handed back at
// once instead. Workers above a small base end after a short time without a task, so a
// burst of polls leaves no threads behind.
//
// Threads: the owner submits; workers take tasks. `State::mutex` guards the queue, the
// worker and idle counts and the stop flag. On destruction queued tasks are dropped and the
// workers are left to end on their own: a running task ends by itself (or with the
// process), as closing the window must not wait for an install.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <system_error>

namespace launcher {

struct WorkerLimits {
    // Workers that run at once. One Play holds two at most (the sync, then the launch) and
    // a status poll holds one for at most the request's stall limit.
    std::size_t ceiling = 16;
    // Idle workers kept for the next command.
    std::size_t base = 2;
    // How long a worker above the base waits for a task before it ends.
    std::chrono::milliseconds idle_exit{5000};
};

class WorkerPool {
  public:
    explicit WorkerPool(WorkerLimits limits = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a worker. A task must own everything it touches; an exception that
    // leaves it is dropped there, never reaching the pool. When no worker is idle for it and
    // none can be started below the ceiling, the task is dropped unrun and the system's
    // reason comes back (the caller answers for it); at the ceiling it waits its turn.
    [[nodiscard]] std::expected<void, std::error_code> submit(std::function<void()> task);

    struct State;  // shared with the workers, so it outlives the pool while they run

  private:
    std::shared_ptr<State> state_;
};

}  // namespace launcher
