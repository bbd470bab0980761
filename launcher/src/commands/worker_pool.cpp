#include "launcher/commands/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace launcher {

struct WorkerPool::State {
    explicit State(WorkerLimits l) : limits(l) {}
    const WorkerLimits limits;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;  // running threads, busy or idle
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

void run_task(std::function<void()>& task) noexcept {
    try {
        task();
    } catch (...) {
        // Tasks answer their own failures; whatever still escapes must not end the process.
    }
    try {
        task = nullptr;  // release what the task owned before waiting again
    } catch (...) {
    }
}

void work(const std::shared_ptr<WorkerPool::State>& state) {
    std::unique_lock guard(state->mutex);
    while (true) {
        ++state->idle;
        const bool woken = state->wake.wait_for(guard, state->limits.idle_exit, [&] {
            return state->stopping || !state->queue.empty();
        });
        --state->idle;
        if (state->stopping) break;
        if (!woken) {
            if (state->workers > state->limits.base) break;
            continue;
        }
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        guard.unlock();
        run_task(task);
        guard.lock();
    }
    --state->workers;
}

}  // namespace

WorkerPool::WorkerPool(WorkerLimits limits) : state_(std::make_shared<State>(limits)) {}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
        state_->wake.notify_all();
    }
}

std::expected<void, std::error_code> WorkerPool::submit(std::function<void()> task) {
    std::function<void()> refused;  // goes after the lock, as what it owns may take others
    std::lock_guard guard(state_->mutex);
    state_->queue.push_back(std::move(task));
    // Queued tasks beyond the idle workers get a worker of their own while the ceiling allows.
    if (state_->queue.size() > state_->idle && state_->workers < state_->limits.ceiling) {
        try {
            std::thread([state = state_] { work(state); }).detach();
            ++state_->workers;
        } catch (const std::system_error& error) {
            // No thread to be had, and no idle worker for this task: waiting could last until
            // some later task happens to start a worker, so it is handed back unrun now.
            refused = std::move(state_->queue.back());
            state_->queue.pop_back();
            return std::unexpected(error.code());
        }
    }
    state_->wake.notify_one();
    return {};
}

}  // namespace launcher
