// When the watch takes a window's web process for stuck: only after the process has put a
// document on show, only when a question stays open or WebKit finds it unresponsive for the
// whole limit in a row, and never for an answer that came late to an older question.
#include <gtest/gtest.h>

#include "shell/hang_watch.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = shell::HangWatch::Clock;

struct Watch {
    shell::HangWatch watch{4s, 1s};
    Clock::time_point start = Clock::now();
    Clock::time_point at(Clock::duration d) const { return start + d; }
};

TEST(HangWatch, ASilentProcessIsStuckOnceItsQuestionHasGoneUnansweredForTheLimit) {
    Watch w;
    w.watch.arm(w.at(0s));
    EXPECT_FALSE(w.watch.ask_due(w.at(500ms)));  // it has just answered
    ASSERT_TRUE(w.watch.ask_due(w.at(1s)));
    const auto id = w.watch.asked();
    EXPECT_FALSE(w.watch.ask_due(w.at(2s)));  // one question at a time
    EXPECT_FALSE(w.watch.stuck(w.at(3900ms)));
    EXPECT_TRUE(w.watch.stuck(w.at(4s)));
    // The answer, late as it is, clears it.
    w.watch.answered(id, w.at(4100ms));
    EXPECT_FALSE(w.watch.stuck(w.at(9s)));
}

TEST(HangWatch, AnAnsweringProcessIsNeverStuckHoweverLongItRuns) {
    Watch w;
    w.watch.arm(w.at(0s));
    for (auto t = 1s; t < 60s; t += 1s) {
        ASSERT_FALSE(w.watch.stuck(w.at(t))) << t.count();
        if (w.watch.ask_due(w.at(t))) w.watch.answered(w.watch.asked(), w.at(t + 200ms));
    }
}

TEST(HangWatch, NothingCountsBeforeTheFirstDocumentOrAfterTheProcessWentAway) {
    Watch w;
    EXPECT_FALSE(w.watch.ask_due(w.at(10s)));
    w.watch.responsiveness(false, w.at(0s));
    EXPECT_FALSE(w.watch.stuck(w.at(60s)));  // still starting

    w.watch.arm(w.at(60s));
    const auto old = w.watch.asked();
    w.watch.disarm();  // the process ended
    EXPECT_FALSE(w.watch.stuck(w.at(120s)));
    EXPECT_FALSE(w.watch.ask_due(w.at(120s)));

    // The next process's document: an answer to the old process's question counts for
    // nothing, and its own silence is measured from its document.
    w.watch.arm(w.at(120s));
    w.watch.answered(old, w.at(121s));
    ASSERT_TRUE(w.watch.ask_due(w.at(121s)));
    const auto id = w.watch.asked();
    w.watch.answered(old, w.at(122s));
    EXPECT_TRUE(w.watch.stuck(w.at(124s)));
    w.watch.answered(id, w.at(124s));
    EXPECT_FALSE(w.watch.stuck(w.at(124s)));
}

TEST(HangWatch, WebKitsUnresponsiveViewCountsOnlyWhenItLastsTheLimitInARow) {
    Watch w;
    w.watch.arm(w.at(0s));
    struct Case {
        Clock::duration unresponsive_for;
        bool stuck;
    } cases[] = {{3s, false}, {3900ms, false}, {4s, true}, {10s, true}};
    for (const Case& c : cases) {
        w.watch.responsiveness(false, w.at(10s));
        EXPECT_EQ(w.watch.stuck(w.at(10s + c.unresponsive_for)), c.stuck)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.unresponsive_for).count();
        w.watch.responsiveness(true, w.at(10s + c.unresponsive_for));
        EXPECT_FALSE(w.watch.stuck(w.at(30s)));
    }
    // Reported twice, the first report still counts.
    w.watch.responsiveness(false, w.at(40s));
    w.watch.responsiveness(false, w.at(43s));
    EXPECT_TRUE(w.watch.stuck(w.at(44s)));
    // A new document means it answers again.
    w.watch.arm(w.at(44s));
    EXPECT_FALSE(w.watch.stuck(w.at(50s)));
}

}  // namespace
