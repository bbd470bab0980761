// When the watch takes a window's web process for stuck: only after the process has put a
// document on show, only when nothing has been heard of it for the whole silence and a
// question has stayed open for its while (or WebKit found it unresponsive for the whole
// silence in a row), and never for an answer that came late to an older question.
#include <gtest/gtest.h>

#include "shell/hang_watch.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = shell::HangWatch::Clock;

struct Watch {
    shell::HangWatch watch{{.silence = 4s, .open = 3s}};
    Clock::time_point start = Clock::now();
    Clock::time_point at(Clock::duration d) const { return start + d; }
};

TEST(HangWatch, ASilentProcessIsStuckOnceItsSilenceAndItsOpenQuestionHaveLastedLongEnough) {
    Watch w;
    w.watch.arm(w.at(0s));
    EXPECT_EQ(w.watch.next_check(), std::nullopt);  // nothing asked, nothing to wait for
    ASSERT_TRUE(w.watch.ask_due());
    const auto id = w.watch.asked(w.at(2s));
    EXPECT_FALSE(w.watch.ask_due());  // one question at a time
    EXPECT_EQ(w.watch.next_check(), w.at(5s));
    // Silent for 4 s, but asked only 2 s ago: a busy moment that began just before the
    // question is not a stuck process yet.
    EXPECT_FALSE(w.watch.stuck(w.at(4s)));
    EXPECT_FALSE(w.watch.stuck(w.at(4900ms)));
    EXPECT_TRUE(w.watch.stuck(w.at(5s)));
    // The answer, late as it is, clears it.
    w.watch.answered(id, w.at(5100ms));
    EXPECT_FALSE(w.watch.stuck(w.at(9s)));
}

TEST(HangWatch, AQuestionAskedLateNeedsTheWholeSilenceToo) {
    Watch w;
    w.watch.arm(w.at(0s));
    w.watch.asked(w.at(2s));
    w.watch.answered(1, w.at(2500ms));
    w.watch.asked(w.at(4500ms));
    EXPECT_EQ(w.watch.next_check(), w.at(7500ms));
    EXPECT_FALSE(w.watch.stuck(w.at(6400ms)));  // heard of 3.9 s ago
    EXPECT_TRUE(w.watch.stuck(w.at(7500ms)));
}

TEST(HangWatch, AnAnsweringProcessIsNeverStuckHoweverLongItRuns) {
    Watch w;
    w.watch.arm(w.at(0s));
    // Asked every two seconds, each answer taking one and a half.
    for (auto t = 2s; t < 60s; t += 2s) {
        ASSERT_TRUE(w.watch.ask_due()) << t.count();
        const auto id = w.watch.asked(w.at(t));
        ASSERT_FALSE(w.watch.stuck(w.at(t + 1500ms))) << t.count();
        w.watch.answered(id, w.at(t + 1500ms));
        ASSERT_EQ(w.watch.next_check(), std::nullopt) << t.count();
    }
}

TEST(HangWatch, NothingCountsBeforeTheFirstDocumentOrAfterTheProcessWentAway) {
    Watch w;
    EXPECT_FALSE(w.watch.ask_due());
    w.watch.responsiveness(false, w.at(0s));
    EXPECT_FALSE(w.watch.stuck(w.at(60s)));  // still starting

    w.watch.arm(w.at(60s));
    const auto old = w.watch.asked(w.at(62s));
    w.watch.disarm();  // the process ended
    EXPECT_FALSE(w.watch.stuck(w.at(120s)));
    EXPECT_FALSE(w.watch.ask_due());
    EXPECT_EQ(w.watch.next_check(), std::nullopt);

    // The next process's document: an answer to the old process's question counts for
    // nothing, and its own silence is measured from its document.
    w.watch.arm(w.at(120s));
    w.watch.answered(old, w.at(121s));
    ASSERT_TRUE(w.watch.ask_due());
    const auto id = w.watch.asked(w.at(122s));
    w.watch.answered(old, w.at(123s));
    EXPECT_TRUE(w.watch.stuck(w.at(125s)));
    w.watch.answered(id, w.at(125s));
    EXPECT_FALSE(w.watch.stuck(w.at(125s)));
}

TEST(HangWatch, WebKitsUnresponsiveViewCountsOnlyWhenItLastsTheSilenceInARow) {
    Watch w;
    w.watch.arm(w.at(0s));
    struct Case {
        Clock::duration unresponsive_for;
        bool stuck;
    } cases[] = {{3s, false}, {3900ms, false}, {4s, true}, {10s, true}};
    for (const Case& c : cases) {
        w.watch.responsiveness(false, w.at(10s));
        EXPECT_EQ(w.watch.next_check(), w.at(14s));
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
