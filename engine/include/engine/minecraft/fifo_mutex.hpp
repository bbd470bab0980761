#pragma once
// A fair (ticket) mutex: waiters get the lock in the order in which they asked for it.
// Any thread may lock it; `mutex_` guards the two counters.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace engine {

class FifoMutex {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    bool try_lock() {
        std::lock_guard guard(mutex_);
        if (serving_ != next_ticket_) return false;
        ++next_ticket_;
        return true;
    }
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

    // Tickets handed out and not yet released: the holder plus those waiting.
    std::uint64_t queued() {
        std::lock_guard guard(mutex_);
        return next_ticket_ - serving_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace engine
