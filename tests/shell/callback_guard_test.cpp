// Nothing a command handler or a callback throws gets past the shell: the call is answered
// with the shell's failure text (never the exception's own), and a callback gives its
// fallback.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "shell/callback_guard.hpp"

namespace {

// An invocation that records its answers; like the window's, only the first one counts.
struct Recorder {
    std::vector<std::string> answers;  // "resolve:<json>" / "reject:<json>"
    bridge::Invocation call(std::string name) {
        return bridge::Invocation{
            std::move(name), "{}",
            [this](std::string json) { answers.push_back("resolve:" + json); },
            [this](std::string json) { answers.push_back("reject:" + json); }};
    }
};

[[noreturn]] void throw_bad_alloc() {
    throw std::bad_alloc();
}

TEST(DispatchGuarded, AThrowingHandlerAnswersTheShellsFailureText) {
    struct Case {
        const char* name;
        void (*raise)();
    };
    const Case cases[] = {
        {"bad_alloc", throw_bad_alloc},
        {"filesystem error", [] { throw std::runtime_error("filesystem error: is a directory"); }},
        {"not a std::exception", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        Recorder page;
        auto raise = c.raise;
        const bridge::CommandHandler handler = [raise](bridge::Invocation) { raise(); };
        shell::dispatch_guarded(handler, page.call("load_config"));
        ASSERT_EQ(page.answers.size(), 1u) << c.name;
        EXPECT_EQ(page.answers[0], R"(reject:"command `load_config` failed: internal error")")
            << c.name;
    }
}

TEST(DispatchGuarded, AnAnswerGivenBeforeTheThrowIsNotReplaced) {
    // The window's invocation keeps the first answer; the guard's late rejection is the
    // second one and is dropped there. Here both are recorded, in order.
    Recorder page;
    const bridge::CommandHandler handler = [](bridge::Invocation call) {
        call.resolve("null");
        throw std::logic_error("after the answer");
    };
    shell::dispatch_guarded(handler, page.call("save_config"));
    ASSERT_EQ(page.answers.size(), 2u);
    EXPECT_EQ(page.answers[0], "resolve:null");
}

TEST(DispatchGuarded, AHandlerThatDoesNotThrowAnswersAsItLikes) {
    Recorder page;
    const bridge::CommandHandler handler = [](bridge::Invocation call) {
        call.reject("\"Command " + call.name + " not found\"");
    };
    shell::dispatch_guarded(handler, page.call("get_statuz"));
    ASSERT_EQ(page.answers.size(), 1u);
    EXPECT_EQ(page.answers[0], R"(reject:"Command get_statuz not found")");
}

TEST(DispatchGuarded, TheFailureTextIsAJsonStringForAnyName) {
    EXPECT_EQ(shell::command_failure_json("a\"b"), R"("command `a\"b` failed: internal error")");
}

TEST(Guarded, GivesTheFallbackWhenTheBodyThrows) {
    EXPECT_EQ(shell::guarded("test", 7, [] { return 1; }), 1);
    EXPECT_EQ(shell::guarded("test", 7, []() -> int { throw std::bad_alloc(); }), 7);
    EXPECT_EQ(shell::guarded("test", 7, []() -> int { throw "text"; }), 7);
    bool ran = false;
    shell::guarded("test", [&] {
        ran = true;
        throw std::runtime_error("x");
    });
    EXPECT_TRUE(ran);
}

}  // namespace
