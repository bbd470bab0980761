#include "engine/minecraft/emitter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes le64(std::uint64_t value) {
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(EmitterTest, EventKindNames) {
    EXPECT_EQ(event_kind_name(EventKind::MultipleDownloadProgress), "MultipleDownloadProgress");
    EXPECT_EQ(event_kind_name(EventKind::SingleDownloadProgress), "SingleDownloadProgress");
    EXPECT_EQ(event_kind_name(EventKind::Console), "Console");
}

TEST(EmitterTest, PayloadByteForms) {
    struct Case {
        const char* name;
        Payload payload;
        Bytes bytes;
    };
    const Case cases[] = {
        {"console abc", ConsoleLine{"abc"}, {0x03, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62, 0x63}},
        {"console empty line", ConsoleLine{""}, Bytes(8, 0)},
        {"library third of ten", MultipleDownloadProgress{"a/b.j", 3, 10, "Library"},
         concat({le64(5), text("a/b.j"), le64(3), le64(10), le64(7), text("Library")})},
        {"single piece, no length", SingleDownloadProgress{"x.jar", 1024, 0},
         concat({le64(5), text("x.jar"), le64(1024), le64(0)})},
        {"integers above 32 bits are little-endian",
         SingleDownloadProgress{"", 0x0102030405060708ull, UINT64_MAX},
         concat({le64(0), {8, 7, 6, 5, 4, 3, 2, 1}, Bytes(8, 0xFF)})},
        {"utf-8 text counts bytes", ConsoleLine{"\xD1\x8F"}, concat({le64(2), {0xD1, 0x8F}})},
    };
    for (const auto& c : cases) {
        const Bytes encoded = encode_payload(c.payload);
        EXPECT_EQ(encoded, c.bytes) << c.name;
        EXPECT_EQ(decode_payload(payload_kind(c.payload), encoded), c.payload) << c.name;
    }
    EXPECT_EQ(encode_payload(MultipleDownloadProgress{"a/b.j", 3, 10, "Library"}).size(), 44u);
}

TEST(EmitterTest, DecodeRefusesBytesOfAnotherShape) {
    const Bytes console = encode_payload(ConsoleLine{"abc"});
    struct Case {
        const char* name;
        EventKind kind;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", EventKind::Console, {}},
        {"cut inside the text", EventKind::Console, Bytes(console.begin(), console.end() - 1)},
        {"extra byte", EventKind::Console, concat({console, {0}})},
        {"length beyond the buffer", EventKind::Console, le64(UINT64_MAX)},
        {"console bytes as single progress", EventKind::SingleDownloadProgress, console},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_payload(c.kind, c.bytes)) << c.name;
}

// Collects what listeners receive, from whatever thread they run on.
// Shared with the listeners, which may still be unwinding when a test ends.
struct Inbox : std::enable_shared_from_this<Inbox> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, Bytes>> received;
    std::vector<std::thread::id> threads;

    Emitter::Listener listener(int id) {
        return [self = shared_from_this(), id](Bytes bytes) {
            std::lock_guard guard(self->mutex);
            self->received.emplace_back(id, std::move(bytes));
            self->threads.push_back(std::this_thread::get_id());
            self->changed.notify_all();
        };
    }
    bool wait_for(std::size_t count) {
        std::unique_lock guard(mutex);
        // Generous bound only so that a broken emitter fails instead of hanging.
        return changed.wait_for(guard, std::chrono::seconds(60),
                                [&] { return received.size() >= count; });
    }
};

TEST(EmitterTest, TwoListenersEachReceiveEqualBytesOnTheirOwnThreads) {
    auto emitter = Emitter::make();
    auto inbox_handle = std::make_shared<Inbox>();
    Inbox& inbox = *inbox_handle;
    emitter->on(EventKind::Console, inbox.listener(1));
    emitter->on(EventKind::Console, inbox.listener(2));
    emitter->emit(ConsoleLine{"hello"});
    ASSERT_TRUE(inbox.wait_for(2));
    std::lock_guard guard(inbox.mutex);
    ASSERT_EQ(inbox.received.size(), 2u);
    EXPECT_NE(inbox.received[0].first, inbox.received[1].first);
    EXPECT_EQ(inbox.received[0].second, encode_payload(ConsoleLine{"hello"}));
    EXPECT_EQ(inbox.received[1].second, inbox.received[0].second);
    EXPECT_NE(inbox.threads[0], std::this_thread::get_id());
    EXPECT_NE(inbox.threads[1], std::this_thread::get_id());
    EXPECT_NE(inbox.threads[0], inbox.threads[1]);
}

TEST(EmitterTest, StartsOneThreadPerListenerAndNoneWithoutListeners) {
    int spawned = 0;
    std::vector<int> order;
    // Runs each listener inline so the test sees the spawn order.
    auto emitter = Emitter::make([&](std::function<void()> work) {
        ++spawned;
        work();
    });
    emitter->emit(ConsoleLine{"nobody listens"});
    EXPECT_EQ(spawned, 0);

    emitter->on(EventKind::SingleDownloadProgress, [&](Bytes) { order.push_back(1); });
    emitter->on(EventKind::SingleDownloadProgress, [&](Bytes) { order.push_back(2); });
    emitter->emit(ConsoleLine{"still nobody on Console"});
    emitter->emit(MultipleDownloadProgress{"p", 1, 1, "Java"});
    EXPECT_EQ(spawned, 0);

    emitter->emit(SingleDownloadProgress{"p", 1, 2});
    EXPECT_EQ(spawned, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(EmitterTest, EmitUnderAHeldLockDoesNotTakeItAgain) {
    int calls = 0;
    auto emitter = Emitter::make([&](std::function<void()> work) { work(); });
    emitter->on(EventKind::Console, [&](Bytes) { ++calls; });
    {
        auto held = emitter->lock();
        emitter->emit(ConsoleLine{"x"}, held);
    }
    emitter->emit(ConsoleLine{"y"});
    {
        std::unique_lock<FifoMutex> released = emitter->lock();
        released.unlock();
        emitter->emit(ConsoleLine{"z"}, released);  // takes the lock itself
    }
    EXPECT_EQ(calls, 3);
}

TEST(EmitterTest, HandlesShareListeners) {
    auto emitter = Emitter::make();
    std::shared_ptr<Emitter> other = emitter;
    auto inbox = std::make_shared<Inbox>();
    other->on(EventKind::Console, inbox->listener(1));
    emitter->emit(ConsoleLine{"shared"});
    ASSERT_TRUE(inbox->wait_for(1));
}

TEST(FifoMutexTest, TryLockOnlyWhenFree) {
    FifoMutex mutex;
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(FifoMutexTest, WaitersGetTheLockInArrivalOrder) {
    FifoMutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    mutex.lock();
    for (int i = 0; i < 8; ++i) {
        waiters.emplace_back([&, i] {
            std::lock_guard guard(mutex);
            order.push_back(i);
        });
        // Let waiter i queue before the next one arrives.
        while (mutex.queued() < static_cast<std::uint64_t>(i) + 2) std::this_thread::yield();
    }
    mutex.unlock();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace engine
