/*
 * Checks the emitter's payload byte format, the way it hands events to listeners on worker
 * threads, the bounds of its listener pool, and the arrival order of FifoMutex. Payloads encode
 * lengths and integers as little-endian 64-bit values followed by raw text bytes, and decode only
 * from bytes of exactly that shape. Listeners registered with on receive the encoded bytes of each
 * emitted event of their kind. Inbox and Gate collect or hold those calls across threads, and
 * pool_stats reports the peak of pending calls and the number dropped. Several tests reset the
 * last emitter handle to let queued work finish before reading counters.
 */
#include "engine/minecraft/emitter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Least significant byte first: 5 becomes 05 00 00 00 00 00 00 00.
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

// Raw bytes with no length prefix; the expected encodings add le64 lengths themselves.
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
    // A console line is its byte length then its bytes: "abc" gives 03 followed by seven zeros,
    // then 61 62 63. An empty line is just eight zero bytes.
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
        // Round trip: the payload's own kind selects the decoder, which must rebuild an equal
        // payload from the encoded bytes.
        EXPECT_EQ(decode_payload(payload_kind(c.payload), encoded), c.payload) << c.name;
        if (const auto* console = std::get_if<ConsoleLine>(&c.payload)) {
            EXPECT_EQ(decode_console_line(encoded), console->line) << c.name;
        }
    }
    // 8 + 5 for the path, 8 + 8 for the two counts, and 8 + 7 for "Library" make 44 bytes.
    EXPECT_EQ(encode_payload(MultipleDownloadProgress{"a/b.j", 3, 10, "Library"}).size(), 44u);
}

TEST(EmitterTest, DecodeRefusesBytesOfAnotherShape) {
    const Bytes console = encode_payload(ConsoleLine{"abc"});
    struct Case {
        const char* name;
        EventKind kind;
        Bytes bytes;
    };
    // Decoding must use up the buffer exactly: short, cut, overlong and mislabelled inputs are all
    // refused.
    const Case cases[] = {
        {"empty", EventKind::Console, {}},
        {"cut inside the text", EventKind::Console, Bytes(console.begin(), console.end() - 1)},
        {"extra byte", EventKind::Console, concat({console, {0}})},
        {"length beyond the buffer", EventKind::Console, le64(UINT64_MAX)},
        {"console bytes as single progress", EventKind::SingleDownloadProgress, console},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_payload(c.kind, c.bytes)) << c.name;
        if (c.kind == EventKind::Console) {
            EXPECT_FALSE(decode_console_line(c.bytes)) << c.name;
        }
    }
}

// Collects what listeners receive, from whatever thread they run on.
// Shared with the listeners, which may still be unwinding when a test ends.
struct Inbox : std::enable_shared_from_this<Inbox> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, Bytes>> received;
    std::vector<std::thread::id> threads;

    Emitter::Listener listener(int id) {
        // The captured shared_ptr keeps the inbox alive while a listener runs after the test body
        // ends. shared_from_this needs the inbox to be owned by a shared_ptr, as make_shared does
        // in every test.
        return [self = shared_from_this(), id](Bytes bytes) {
            std::lock_guard guard(self->mutex);
            self->received.emplace_back(id, std::move(bytes));
            // Records the calling thread, so tests can check listeners never run on an emitting
            // thread.
            self->threads.push_back(std::this_thread::get_id());
            self->changed.notify_all();
        };
    }
    // Returns false if fewer than count calls arrived before the bound.
    bool wait_for(std::size_t count) {
        std::unique_lock guard(mutex);
        // Generous bound only so that a broken emitter fails instead of hanging.
        return changed.wait_for(guard, std::chrono::seconds(60),
                                [&] { return received.size() >= count; });
    }
};

TEST(EmitterTest, TwoListenersEachReceiveEqualBytesApartFromTheEmitter) {
    auto emitter = Emitter::make();
    auto inbox_handle = std::make_shared<Inbox>();
    // The handle keeps the inbox alive; the reference only shortens the code below.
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
    // Each listener ran on a thread other than the one that emitted.
    EXPECT_NE(inbox.threads[0], std::this_thread::get_id());
    EXPECT_NE(inbox.threads[1], std::this_thread::get_id());
}

// Threads of this process, as the kernel lists them.
std::size_t thread_count() {
    // Counts the entries of /proc/self/task, so this works only where that Linux folder exists.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST(EmitterTest, EveryEventReachesEveryListenerOnceAndNeverOnAnEmittingThread) {
    constexpr int kEmitters = 4;
    constexpr int kEach = 5000;
    auto emitter = Emitter::make();
    auto inbox = std::make_shared<Inbox>();
    // Three listeners on Console, so every event must arrive three times.
    for (int id = 0; id < 3; ++id) emitter->on(EventKind::Console, inbox->listener(id));

    std::vector<std::thread> emitters;
    std::vector<std::thread::id> emitting_threads(kEmitters);
    for (int t = 0; t < kEmitters; ++t) {
        emitters.emplace_back([&, t] {
            emitting_threads[t] = std::this_thread::get_id();
            for (int i = 0; i < kEach; ++i)
                emitter->emit(ConsoleLine{std::to_string(t) + ":" + std::to_string(i)},
                              WhenFull::wait);
        });
    }
    for (auto& t : emitters) t.join();
    // 3 listeners × 4 emitters × 5000 lines = 60000 calls expected.
    ASSERT_TRUE(inbox->wait_for(3u * kEmitters * kEach));
    emitter.reset();  // the last handle: whatever is still queued runs before this returns

    std::lock_guard guard(inbox->mutex);
    ASSERT_EQ(inbox->received.size(), 3u * kEmitters * kEach);
    std::vector<std::string> expected;
    for (int t = 0; t < kEmitters; ++t)
        for (int i = 0; i < kEach; ++i)
            expected.push_back(std::to_string(t) + ":" + std::to_string(i));
    // Sorted, because calls from different emitters and workers arrive in any order; the check is
    // that each line arrives exactly once per listener.
    std::sort(expected.begin(), expected.end());
    for (int id = 0; id < 3; ++id) {
        std::vector<std::string> lines;
        for (const auto& [listener, bytes] : inbox->received) {
            if (listener != id) continue;
            auto payload = decode_payload(EventKind::Console, bytes);
            ASSERT_TRUE(payload);
            lines.push_back(std::get<ConsoleLine>(*payload).line);
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, expected) << "listener " << id;
    }
    for (const auto thread : inbox->threads) {
        // No listener call ran on any of the four emitting threads.
        EXPECT_EQ(std::count(emitting_threads.begin(), emitting_threads.end(), thread), 0);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(EmitterTest, ThreadsStayBoundedUnderAFlood) {
    const std::size_t before = thread_count();
    std::atomic<std::size_t> most{before};
    // Keeps the highest thread count seen: on failure compare_exchange_weak reloads seen, and the
    // loop ends once now is no longer above it.
    const auto note = [&most] {
        const std::size_t now = thread_count();
        for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
    };
    auto emitter = Emitter::make();
    emitter->emit(ConsoleLine{"nobody listens"});
    // With no listener for Console, emitting must not start a worker.
    EXPECT_EQ(thread_count(), before) << "an event without listeners starts no thread";

    std::atomic<int> calls{0};
    emitter->on(EventKind::Console, [&](Bytes) {
        // A listener slower than the emitter, so that work piles up.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        // Samples the thread count every 256th call, while work is piling up.
        if (++calls % 256 == 0) note();
    });
    emitter->on(EventKind::SingleDownloadProgress, [](Bytes) {});
    for (int i = 0; i < 20000; ++i) {
        emitter->emit(ConsoleLine{"flood"}, WhenFull::wait);
        // Progress is emitted without waiting, so it may be dropped; its listener exists so that
        // these events compete for the pool.
        emitter->emit(SingleDownloadProgress{"p", static_cast<std::uint64_t>(i), 0});
        if (i % 1000 == 0) note();
    }
    emitter.reset();
    // All 20000 console calls ran, because console emits wait for room.
    EXPECT_EQ(calls.load(), 20000);
    // Thread growth may not exceed the thread limit of the default ListenerPoolLimits.
    EXPECT_LE(most.load(), before + ListenerPoolLimits{}.threads);
    EXPECT_LE(thread_count(), before) << "the workers end with the emitter";
}

// A listener that holds every call until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> calls{0};
    // Blocks each caller until release, then counts the call, so calls counts only calls that got
    // through.
    void pass() {
        std::unique_lock guard(mutex);
        opened.wait(guard, [&] { return open; });
        ++calls;
    }
    void release() {
        std::lock_guard guard(mutex);
        open = true;
        opened.notify_all();
    }
};

TEST(EmitterTest, ASlowListenerBoundsTheQueueWithoutStallingDownloads) {
    constexpr std::size_t kLimit = 64;
    constexpr int kEvents = 10000;
    // A pool built from ListenerPoolLimits{1, 64, 1 << 20}; the test expects its peak of pending
    // calls never to exceed 64.
    auto emitter = Emitter::make(ListenerPoolLimits{1, kLimit, 1 << 20});
    auto gate = std::make_shared<Gate>();
    emitter->on(EventKind::SingleDownloadProgress, [gate](Bytes) { gate->pass(); });

    // A download emits under the emitter's lock; every emit returns while the listener
    // is held, the queue at its limit.
    auto download = std::async(std::launch::async, [&] {
        for (int i = 0; i < kEvents; ++i) {
            // lock returns the emitter's held FifoMutex lock, which emit is given so it does not
            // lock again.
            auto held = emitter->lock();
            emitter->emit(SingleDownloadProgress{"f", static_cast<std::uint64_t>(i), 0}, held);
        }
    });
    const bool returned = download.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before asserting, so the held worker can finish even when the download timed out.
    gate->release();
    ASSERT_TRUE(returned) << "a download waited for a held listener";
    const auto stats = emitter->pool_stats();
    emitter.reset();
    EXPECT_LE(stats.peak_calls, kLimit);
    EXPECT_GT(stats.dropped, 0u);
    // Each of the 10000 events was either delivered or counted as dropped, never both and never
    // neither.
    EXPECT_EQ(static_cast<std::uint64_t>(gate->calls.load()) + stats.dropped, kEvents);
}

TEST(EmitterTest, ConsoleEventsWaitForRoomAndNoneIsLost) {
    constexpr std::size_t kLimit = 64;
    constexpr int kEvents = 2000;
    auto emitter = Emitter::make(ListenerPoolLimits{1, kLimit, 1 << 20});
    auto gate = std::make_shared<Gate>();
    emitter->on(EventKind::Console, [gate](Bytes) { gate->pass(); });

    auto reader = std::async(std::launch::async, [&] {
        for (int i = 0; i < kEvents; ++i) emitter->emit(ConsoleLine{"line"}, WhenFull::wait);
    });
    // Generous bound only so that a broken pool fails instead of hanging.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the pending calls reach the limit, so the queue is full while the listener is
    // held.
    while (emitter->pool_stats().peak_calls < kLimit && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The queue is full and the listener held: the reader cannot be done.
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    gate->release();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto stats = emitter->pool_stats();
    emitter.reset();
    // All 2000 lines reached the listener once released, and none were dropped.
    EXPECT_EQ(gate->calls.load(), kEvents);
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_LE(stats.peak_calls, kLimit);
}

TEST(EmitterTest, TheLastHandleMayGoInsideAListener) {
    auto emitter = Emitter::make();
    auto holder = std::make_shared<std::shared_ptr<Emitter>>(emitter);
    auto inbox = std::make_shared<Inbox>();
    emitter->on(EventKind::Console, inbox->listener(1));
    emitter->on(EventKind::Console, [holder, done = inbox->listener(2)](Bytes bytes) {
        holder->reset();  // the emitter and its pool go here, on one of its own workers
        done(std::move(bytes));
    });
    emitter->emit(ConsoleLine{"last"});
    // This drops the test's handle; the copy in holder becomes the last, and the listener resets
    // it.
    emitter.reset();
    // Both listeners must still finish even though the emitter was destroyed during one of them.
    EXPECT_TRUE(inbox->wait_for(2));
}

TEST(EmitterTest, OneCallPerListenerInRegistrationOrderAndNoneWithoutListeners) {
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
    // No work is spawned for events whose kind has no listener.
    EXPECT_EQ(spawned, 0);

    emitter->emit(SingleDownloadProgress{"p", 1, 2});
    // One spawn per listener, and inline execution shows they ran in registration order 1 then 2.
    EXPECT_EQ(spawned, 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(EmitterTest, EmitUnderAHeldLockDoesNotTakeItAgain) {
    int calls = 0;
    auto emitter = Emitter::make([&](std::function<void()> work) { work(); });
    emitter->on(EventKind::Console, [&](Bytes) { ++calls; });
    {
        auto held = emitter->lock();
        // Passing the held lock must not make emit lock again, which would block on the same
        // FifoMutex.
        emitter->emit(ConsoleLine{"x"}, held);
    }
    emitter->emit(ConsoleLine{"y"});
    {
        std::unique_lock<FifoMutex> released = emitter->lock();
        released.unlock();
        emitter->emit(ConsoleLine{"z"}, released);  // takes the lock itself
    }
    // Each of the three emits, whether the lock was held, absent or released, reached the listener
    // once.
    EXPECT_EQ(calls, 3);
}

TEST(EmitterTest, HandlesShareListeners) {
    auto emitter = Emitter::make();
    std::shared_ptr<Emitter> other = emitter;
    auto inbox = std::make_shared<Inbox>();
    // A listener registered through one handle receives events emitted through another, since both
    // point to the same emitter.
    other->on(EventKind::Console, inbox->listener(1));
    emitter->emit(ConsoleLine{"shared"});
    ASSERT_TRUE(inbox->wait_for(1));
}

TEST(FifoMutexTest, TryLockOnlyWhenFree) {
    FifoMutex mutex;
    mutex.lock();
    // A held mutex refuses try_lock; once unlocked, try_lock succeeds.
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(FifoMutexTest, WaitersGetTheLockInArrivalOrder) {
    FifoMutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    // Held by the test, so every waiter queues up behind it.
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
    // Waiters got the lock in the order they queued, 0 through 7.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace engine
