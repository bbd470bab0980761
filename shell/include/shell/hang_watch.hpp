#pragma once
// When a window's web process counts as stuck. The shell asks the process a question now
// and then, and WebKit says whether the process answered its own last message (the view's
// responsiveness, which it updates only when it waits for an answer, as after input). A
// process that has answered nothing for `silence` and has left a question open for `open`,
// or that WebKit has found unresponsive for `silence` in a row, is stuck; a page that is
// only slow answers within them. Silence counts only once the process has put a document
// on show, so a process still starting on a busy machine is never taken for a stuck one.
//
// Threads: main thread only (the window's timers and WebKit's signals); no lock. Pure: the
// caller passes the time.
#include <chrono>
#include <cstdint>
#include <optional>

namespace shell {

class HangWatch {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        Clock::duration silence, open;
    };
    explicit HangWatch(Limits limits) : limits_(limits) {}

    // A document of the process was committed: it has just answered.
    void arm(Clock::time_point now);
    // The process is gone or being replaced: nothing counts until the next `arm`, and
    // answers to questions asked before are ignored.
    void disarm();

    // Whether a question may go out: armed, and none open.
    bool ask_due() const { return armed_ && !open_; }
    // A question went out; gives its number, which its answer brings back.
    std::uint64_t asked(Clock::time_point now);
    // The answer to question `id`, a result or an error alike.
    void answered(std::uint64_t id, Clock::time_point now);
    // WebKit's view of the process changed.
    void responsiveness(bool responsive, Clock::time_point now);

    bool stuck(Clock::time_point now) const;
    // The earliest time at which the process would be stuck if nothing is heard of it
    // meanwhile; none while it cannot become so.
    std::optional<Clock::time_point> next_check() const;

  private:
    struct Question {
        std::uint64_t id;
        Clock::time_point asked;
    };
    Limits limits_;
    bool armed_ = false;
    std::uint64_t last_id_ = 0;
    std::optional<Question> open_;  // the question awaiting its answer
    Clock::time_point last_heard_{};
    std::optional<Clock::time_point> unresponsive_since_;
};

}  // namespace shell
