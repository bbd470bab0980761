// Back-end events: queued from any thread in order, one wake per batch, delivered only to
// the listeners of their name.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/events.hpp"

namespace {

TEST(ListenerTable, DeliversEachEventToItsListenersInOrder) {
    shell::ListenerTable table;
    const auto sync = table.listen("sync://progress", 7);
    table.listen("game://log", 9);
    EXPECT_EQ(sync, 1u);
    const std::string script = table.delivery_script({
        {"sync://progress", R"({"stage":"check"})"},
        {"install://file", R"({"file":"x"})"},  // nobody listens
        {"game://log", R"("line")"},
        {"sync://progress", R"({"stage":"done"})"},
    });
    EXPECT_EQ(script, R"(window.__VK_IPC__&&window.__VK_IPC__.deliver()"
                      R"([[7,{"event":"sync://progress","id":1,"payload":{"stage":"check"}}],)"
                      R"([9,{"event":"game://log","id":2,"payload":"line"}],)"
                      R"([7,{"event":"sync://progress","id":1,"payload":{"stage":"done"}}]]);)");
}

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
    EXPECT_EQ(table.delivery_script({{"e", "1"}}), "");
}

TEST(ListenerTable, EventNamesAreQuotedForTheScript) {
    shell::ListenerTable table;
    table.listen("a\"b\u2028", 1);
    const std::string script = table.delivery_script({{"a\"b\u2028", ""}});
    EXPECT_NE(script.find(R"("event":"a\"b\u2028")"), std::string::npos) << script;
    EXPECT_NE(script.find(R"("payload":null)"), std::string::npos) << script;
}

TEST(EventHub, OneWakePerBatchAndEveryEventInOrder) {
    shell::EventHub hub;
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
        const int t = e.name[1] - '0';
        EXPECT_EQ(e.payload_json, std::to_string(next[t]++));
    }
    hub.emit("again", "1");
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(hub.take().size(), 1u);
}

TEST(EventHub, WithoutWakerEventsWaitInTheQueue) {
    shell::EventHub hub;
    hub.emit("e", "1");
    hub.set_waker([] {});
    EXPECT_EQ(hub.take().size(), 1u);
}

}  // namespace
