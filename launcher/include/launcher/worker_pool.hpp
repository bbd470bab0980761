#pragma once
// The worker pool of the asynchronous commands. A command may hold its worker for minutes
// (an install) while the page keeps polling the status, so a task never waits for a busy
// worker: when no worker is idle, a new one starts. Idle workers are reused.
//
// Threads: the owner submits; workers take tasks. `State::mutex` guards the queue, the idle
// count and the stop flag. On destruction queued tasks are dropped and the workers are
// detached: a running task ends on its own (or with the process), as closing the window
// must not wait for an install.
#include <functional>
#include <memory>

namespace launcher {

class WorkerPool {
  public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a worker. A task must own everything it touches.
    void submit(std::function<void()> task);

    struct State;  // shared with the workers, so it outlives the pool while they run

  private:
    std::shared_ptr<State> state_;
};

}  // namespace launcher
