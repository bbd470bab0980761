// A game that prints as fast as it can: the event sink takes the flood cheaply. Names no page
// listens to are dropped at once, without a heap allocation, a queue entry or a wake; what
// waits for the next flush is capped. The cost is counted in heap allocations, which the
// replaced global operator new below counts per thread; the time per event is printed for
// the record, never asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "shell/events.hpp"

namespace {
// Per thread, so other threads of the test program do not disturb a count.
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

constexpr int kFlood = 200'000;

// A payload short enough for the string's own buffer: building it allocates nothing, so the
// count is the sink's alone.
std::string short_payload(int i) {
    return std::to_string(i % 100'000);
}

TEST(EventFlood, UnheardNamesCostNoAllocationNoQueueAndNoWake) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("sync://progress", 1);
    std::atomic<int> wakes = 0;
    hub.set_waker([&] { ++wakes; });

    const std::size_t before = allocations;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) hub.emit("game://log", short_payload(i));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::size_t allocated = allocations - before;

    EXPECT_EQ(allocated, 0u);
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_TRUE(hub.take().empty());
    std::printf("unheard event: %.1f ns each over %d\n",
                std::chrono::duration<double, std::nano>(took).count() / kFlood, kFlood);
}

TEST(EventFlood, HeardEventsQueueWithoutAllocationPerEvent) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("game://log", 1);
    hub.set_waker([] {});
    constexpr int kBatch = 5'000;  // below the cap

    const std::size_t before = allocations;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) hub.emit("game://log", short_payload(i));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::size_t allocated = allocations - before;

    // Only the queue's own growth: a handful of doublings, not one per event.
    EXPECT_LE(allocated, 20u);
    const auto batch = hub.take();
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kBatch));
    for (int i = 0; i < kBatch; ++i) ASSERT_EQ(batch[i].payload_json, short_payload(i)) << i;
    std::printf("queued event: %.1f ns each over %d, %zu allocations in all\n",
                std::chrono::duration<double, std::nano>(took).count() / kBatch, kBatch, allocated);
}

TEST(EventFlood, WhatWaitsForTheFlushIsCappedOldestKeptInOrder) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("game://log", 1);
    std::atomic<int> wakes = 0;
    hub.set_waker([&] { ++wakes; });

    for (int i = 0; i < kFlood; ++i) hub.emit("game://log", std::to_string(i));
    EXPECT_EQ(wakes.load(), 1);
    auto batch = hub.take();
    ASSERT_EQ(batch.size(), shell::EventHub::kMaxQueuedEvents);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        ASSERT_EQ(batch[i].payload_json, std::to_string(i)) << i;
    }
    // Once the flush has taken the batch, new events queue again.
    hub.emit("game://log", "next");
    EXPECT_EQ(wakes.load(), 2);
    batch = hub.take();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].payload_json, "next");
}

TEST(EventFlood, LargePayloadsAreCappedByTheirBytes) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("game://log", 1);
    hub.set_waker([] {});
    const std::string line(1 << 20, 'x');  // 1 MiB each
    for (int i = 0; i < 64; ++i) hub.emit("game://log", line);
    const auto batch = hub.take();
    EXPECT_GT(batch.size(), 0u);
    std::size_t bytes = 0;
    for (const auto& e : batch) bytes += e.name.size() + e.payload_json.size();
    EXPECT_LE(bytes, shell::EventHub::kMaxQueuedBytes);
    EXPECT_LT(batch.size(), 64u);
}

TEST(EventFlood, FloodFromManyThreadsKeepsEachThreadsOrder) {
    shell::EventHub hub;
    shell::ListenerTable page(&hub);
    page.listen("sync://progress", 1);
    hub.set_waker([] {});
    constexpr int kThreads = 4, kEach = 20'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&hub, t] {
            for (int i = 0; i < kEach; ++i) {
                hub.emit("game://log", "x");  // unheard, interleaved with heard ones
                if (i < 2'000) hub.emit("sync://progress", std::to_string(t * kEach + i));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto batch = hub.take();
    ASSERT_EQ(batch.size(), static_cast<std::size_t>(kThreads * 2'000));
    std::vector<int> next(kThreads, 0);
    for (const auto& e : batch) {
        ASSERT_EQ(e.name, "sync://progress");
        const int n = std::stoi(e.payload_json);
        const int t = n / kEach;
        ASSERT_EQ(n % kEach, next[t]++) << "thread " << t;
    }
}

}  // namespace
