// Back-end events: queued from any thread in order, one wake per batch, delivered only to
// the listeners of their name; names nobody listens to are not queued.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/events.hpp"

namespace {

// The second argument of listen is the page's handler number, which leads each delivered pair (7
// or 9). The returned id counts from 1 per table and goes into the event object.
TEST(ListenerTable, DeliversEachEventToItsListenersInOrder) {
    shell::ListenerTable table;
    const auto sync = table.listen("sync://progress", 7);
    table.listen("game://log", 9);
    EXPECT_EQ(sync, 1u);
    // Events nobody listens to are left out of the script, and the others keep the order they are
    // given in.
    const std::string script = table.delivery_script({
        {"sync://progress", R"({"stage":"check"})"},
        {"install://file", R"({"file":"x"})"},  // nobody listens
        {"game://log", R"("line")"},
        {"sync://progress", R"({"stage":"done"})"},
    });
    // Every event goes into one deliver call, and the call runs only if window.__VK_IPC__ exists.
    // Each payload is inlined as raw JSON, not quoted.
    EXPECT_EQ(script, R"(window.__VK_IPC__&&window.__VK_IPC__.deliver()"
                      R"([[7,{"event":"sync://progress","id":1,"payload":{"stage":"check"}}],)"
                      R"([9,{"event":"game://log","id":2,"payload":"line"}],)"
                      R"([7,{"event":"sync://progress","id":1,"payload":{"stage":"done"}}]]);)");
}

// Unlisten needs both the name and the id. A second unlisten of the same id gives false.
TEST(ListenerTable, UnlistenAndClear) {
    shell::ListenerTable table;
    const auto a = table.listen("e", 1);
    const auto b = table.listen("e", 2);
    EXPECT_FALSE(table.unlisten("other", a));  // the name must match too
    EXPECT_TRUE(table.unlisten("e", a));
    EXPECT_FALSE(table.unlisten("e", a));
    const std::string script = table.delivery_script({{"e", "1"}});
    EXPECT_EQ(script.find("[1,"), std::string::npos);
    EXPECT_NE(script.find("[2,{\"event\":\"e\",\"id\":" + std::to_string(b)), std::string::npos);
    table.clear();
    EXPECT_TRUE(table.empty());
    // With no listeners the script is an empty string, not a deliver call with an empty list.
    EXPECT_EQ(table.delivery_script({{"e", "1"}}), "");
}

// Names are escaped as JSON strings, including U+2028. An empty payload is delivered as null.
TEST(ListenerTable, EventNamesAreQuotedForTheScript) {
    shell::ListenerTable table;
    table.listen("a\"b\u2028", 1);
    const std::string script = table.delivery_script({{"a\"b\u2028", ""}});
    EXPECT_NE(script.find(R"("event":"a\"b\u2028")"), std::string::npos) << script;
    EXPECT_NE(script.find(R"("payload":null)"), std::string::npos) << script;
}

// The waker fires only when an event enters an empty queue, so 10,000 emits from four threads
// cause one wake.
TEST(EventHub, OneWakePerBatchAndEveryEventInOrder) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    for (const char* name : {"t0", "t1", "t2", "t3", "again"}) page.listen(name, 1);
    std::atomic<int> wakes = 0;
    hub.set_waker([&] { ++wakes; });
    constexpr int kThreads = 4, kEach = 2500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&hub, t] {
            for (int i = 0; i < kEach; ++i) hub.emit("t" + std::to_string(t), std::to_string(i));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wakes.load(), 1);  // nobody took the batch yet
    const auto batch = hub.take();
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const auto& e : batch) {
        // The thread index is the digit in "t0" to "t3". Threads interleave in the batch, but each
        // thread's events keep their order.
        const int t = e.name[1] - '0';
        EXPECT_EQ(e.payload_json, std::to_string(next[t]++));
    }
    // After take() the queue is empty, so this emit wakes again.
    hub.emit("again", "1");
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(hub.take().size(), 1u);
}

// Events emitted before any waker is set still wait in the queue and are handed out by take().
TEST(EventHub, WithoutWakerEventsWaitInTheQueue) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("e", 1);
    hub.emit("e", "1");
    hub.set_waker([] {});
    EXPECT_EQ(hub.take().size(), 1u);
}

// Only names that a listener of some page waits for are queued; the listeners of every
// window count, and a page's listeners go with it.
TEST(EventHub, QueuesOnlyNamesThatSomePageListensTo) {
    shell::EventHub hub;
    // take() drains the queue, so each call lists only what the emits since the last call queued.
    auto names = [&] {
        std::string out;
        for (const auto& e : hub.take()) out += e.name + ";";
        return out;
    };
    auto emit_all = [&] {
        for (const char* name : {"sync://progress", "game://log", "game://closed"}) {
            hub.emit(name, "1");
        }
    };

    emit_all();
    EXPECT_EQ(names(), "");

    shell::ListenerTable main(&hub);
    auto other = std::make_unique<shell::ListenerTable>(&hub);
    const auto sync = main.listen("sync://progress", 1);
    main.listen("sync://progress", 2);
    other->listen("sync://progress", 1);
    const auto log = other->listen("game://log", 3);
    emit_all();
    EXPECT_EQ(names(), "sync://progress;game://log;");

    EXPECT_TRUE(other->unlisten("game://log", log));
    EXPECT_FALSE(other->unlisten("game://log", log));  // counted once
    emit_all();
    EXPECT_EQ(names(), "sync://progress;");

    // Destroying a table takes its listeners out of the hub's counts.
    other.reset();  // a window that goes away
    main.unlisten("sync://progress", sync);
    emit_all();
    EXPECT_EQ(names(), "sync://progress;");  // one listener of `main` left

    // clear() removes all of main's listeners, so nothing is queued until a new listen.
    main.clear();  // its page was replaced
    emit_all();
    EXPECT_EQ(names(), "");

    main.listen("game://closed", 4);
    emit_all();
    EXPECT_EQ(names(), "game://closed;");
}

}  // namespace
