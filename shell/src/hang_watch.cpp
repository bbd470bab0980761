/*
 * Tracks one outstanding question to a process and decides when the process counts as stuck. Each
 * call to asked replaces the open question with a new id, and only the answer to that id clears it
 * and refreshes the time last heard. While armed, next_check gives the earliest deadline, and
 * stuck reports whether that time has been reached.
 */
#include "shell/hang_watch.hpp"

#include <algorithm>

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

std::uint64_t HangWatch::asked(Clock::time_point now) {
    open_ = Question{++last_id_, now};
    return last_id_;
}

void HangWatch::answered(std::uint64_t id, Clock::time_point now) {
    if (!open_ || open_->id != id) return;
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
    const auto check = next_check();
    return check && now >= *check;
}

std::optional<HangWatch::Clock::time_point> HangWatch::next_check() const {
    if (!armed_) return std::nullopt;
    std::optional<Clock::time_point> check;
    // Example: heard at 0 s, asked at 5 s, silence 4 s and open 3 s give max(4, 8) = 8 s.
    if (open_) check = std::max(last_heard_ + limits_.silence, open_->asked + limits_.open);
    if (unresponsive_since_) {
        // An unresponsive spell has its own deadline, and the earlier of the two deadlines wins.
        const auto unresponsive = *unresponsive_since_ + limits_.silence;
        check = check ? std::min(*check, unresponsive) : unresponsive;
    }
    return check;
}

}  // namespace shell
