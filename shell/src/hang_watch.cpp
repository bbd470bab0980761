#include "shell/hang_watch.hpp"

namespace shell {

void HangWatch::arm(Clock::time_point now) {
    armed_ = true;
    last_heard_ = now;
    unresponsive_since_.reset();
}

void HangWatch::disarm() {
    armed_ = false;
    open_.reset();
    unresponsive_since_.reset();
}

bool HangWatch::ask_due(Clock::time_point now) const {
    return armed_ && !open_ && now - last_heard_ >= ask_every_;
}

std::uint64_t HangWatch::asked() {
    open_ = ++last_id_;
    return last_id_;
}

void HangWatch::answered(std::uint64_t id, Clock::time_point now) {
    if (open_ != id) return;
    open_.reset();
    last_heard_ = now;
}

void HangWatch::responsiveness(bool responsive, Clock::time_point now) {
    if (responsive) {
        unresponsive_since_.reset();
    } else if (!unresponsive_since_) {
        unresponsive_since_ = now;
    }
}

bool HangWatch::stuck(Clock::time_point now) const {
    if (!armed_) return false;
    if (open_ && now - last_heard_ >= limit_) return true;
    return unresponsive_since_ && now - *unresponsive_since_ >= limit_;
}

}  // namespace shell
