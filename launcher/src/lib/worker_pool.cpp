#include "launcher/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace launcher {

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

void work(const std::shared_ptr<WorkerPool::State>& state) {
    std::unique_lock guard(state->mutex);
    while (true) {
        ++state->idle;
        state->wake.wait(guard, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->stopping) return;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        guard.unlock();
        task();
        task = nullptr;  // release what the task owned before waiting again
        guard.lock();
    }
}

}  // namespace

WorkerPool::WorkerPool() : state_(std::make_shared<State>()) {}

WorkerPool::~WorkerPool() {
    std::lock_guard guard(state_->mutex);
    state_->stopping = true;
    state_->queue.clear();
    state_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
    std::lock_guard guard(state_->mutex);
    state_->queue.push_back(std::move(task));
    // Queued tasks beyond the idle workers get a worker of their own.
    if (state_->queue.size() > state_->idle) {
        try {
            std::thread([state = state_] { work(state); }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the task waits for the next worker that comes free.
        }
    }
    state_->wake.notify_one();
}

}  // namespace launcher
