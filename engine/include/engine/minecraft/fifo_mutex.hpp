#pragma once
// A fair (ticket) mutex: waiters get the lock in the order in which they asked for it.
// Any thread may lock it; `mutex_` guards the two counters. Waiters sleep on the slot of
// their ticket, so an unlock wakes the next in line instead of every waiter.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace engine {

class FifoMutex {
  public:
    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        slot(ticket).wait(guard, [&] { return serving_ == ticket; });
    }
    bool try_lock() {
        std::lock_guard guard(mutex_);
        if (serving_ != next_ticket_) return false;
        ++next_ticket_;
        return true;
    }
    void unlock() {
        std::uint64_t next = 0;
        {
            std::lock_guard guard(mutex_);
            next = ++serving_;
        }
        slot(next).notify_all();
    }

    // Tickets handed out and not yet released: the holder plus those waiting.
    std::uint64_t queued() {
        std::lock_guard guard(mutex_);
        return next_ticket_ - serving_;
    }

  private:
    static constexpr std::size_t kSlots = 64;
    std::condition_variable& slot(std::uint64_t ticket) { return turns_[ticket % kSlots]; }

    std::mutex mutex_;
    std::array<std::condition_variable, kSlots> turns_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace engine
