#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <thread>

#include "download_fixture.hpp"
#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/util/temp_file.hpp"
#include "loopback_server.hpp"
#include "support/refused_threads.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

using engine::testing::EventLog;
using engine::testing::LoopbackServer;
using engine::testing::quick_policy;
using namespace std::chrono_literals;

const std::string kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";

// Serves "/file/N" with the body "abc"; "/hold/N" only once released (or when the test
// ends); "/missing/N" as 404; "/trickle/N" a byte every 20 ms for ten seconds;
// "/endless/N" a body that stops only after 32 MiB. Records the order in which requests
// arrive.
class DownloadAll : public engine::testing::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        auto& r = server_.routes();
        r.Get(R"(/file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            arrived(req);
            res.set_content("abc", "application/octet-stream");
        });
        r.Get(R"(/hold/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            arrived(req);
            while (!released_ && !server_.stopping()) std::this_thread::sleep_for(5ms);
            res.set_content("held", "application/octet-stream");
        });
        r.Get(R"(/missing/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            arrived(req);
            res.status = 404;
        });
        r.Get(R"(/trickle/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            arrived(req);
            res.set_content_provider(500, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         if (server_.stopping()) return false;
                                         std::this_thread::sleep_for(20ms);
                                         return sink.write("t", 1);
                                     });
        });
        r.Get(R"(/endless/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            arrived(req);
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 static const std::string block(64 * 1024, 'e');
                                                 if (offset >= (32u << 20) || server_.stopping()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(block.data(), block.size());
                                             });
        });
        server_.start();
    }

    void arrived(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        seen_.push_back(req.path);
    }
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    bool was_requested(const std::string& path) const {
        auto all = seen();
        return std::find(all.begin(), all.end(), path) != all.end();
    }

    DownloadEntry entry(const std::string& route, int n) {
        return {"f" + std::to_string(n), "", server_.url("/" + route + "/" + std::to_string(n)),
                dir_ / "files" / ("f" + std::to_string(n)), DownloadKind::library()};
    }

    std::atomic<bool> released_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
    // Last, so it stops before anything its handlers touch goes.
    LoopbackServer server_;
};

TEST_F(DownloadAll, NothingToFetchMakesNoRequestAndNoEvent) {
    write(dir_ / "present", "abc");
    write(dir_ / "present-unhashed", "whatever it holds");
    const std::vector<DownloadEntry> plan = {
        {"a", kAbcSha1, server_.url("/file/1"), dir_ / "present",
         DownloadKind::asset(false, false)},
        {"b", "", server_.url("/file/2"), dir_ / "present-unhashed", DownloadKind::library()},
        {"c", kAbcSha1, "", dir_ / "absent-without-url", DownloadKind::java()},
    };
    EventLog log;
    auto done = download_all(plan, log.emitter(), nullptr, quick_policy());
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(log.all<MultipleDownloadProgress>().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent-without-url"));
    EXPECT_TRUE(download_all({}, log.emitter(), nullptr, quick_policy()));
}

// Present files are hashed largest first, on every core, and files in missing folders are
// not looked at one by one; the tasks still start in plan order.
TEST_F(DownloadAll, TasksKeepThePlanOrderWhateverIsHashedFirst) {
    std::vector<DownloadEntry> plan;
    std::vector<std::string> expected;
    for (int n = 1; n <= 12; ++n) {
        DownloadEntry e = entry("file", n);
        e.sha1 = kAbcSha1;
        // Sizes out of plan order among the files hashed; a file downloaded is the 3 bytes
        // served.
        e.size = n % 3 == 1 ? static_cast<std::uint64_t>((n * 7) % 12 + 3) : 3;
        if (n % 3 == 0)
            e.path = dir_ / ("missing-" + std::to_string(n)) / "f";  // in a folder not yet made
        else
            write(e.path, n % 3 == 1 ? "abc" : "another content");
        if (n % 3 != 1) expected.push_back("/file/" + std::to_string(n));
        plan.push_back(e);
    }
    DownloadPolicy one_at_a_time = quick_policy();
    one_at_a_time.window = 1;
    auto done = download_all(plan, nullptr, nullptr, one_at_a_time);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(seen(), expected);
}

TEST_F(DownloadAll, UpperCaseHashIsFetchedOnEveryRun) {
    const std::vector<DownloadEntry> plan = {{"a", "A9993E364706816ABA3E25717850C26C9CD0D89D",
                                              server_.url("/file/1"), dir_ / "a",
                                              DownloadKind::asset(false, false)}};
    for (int run = 0; run < 2; ++run)
        ASSERT_TRUE(download_all(plan, nullptr, nullptr, quick_policy()));
    EXPECT_EQ(seen().size(), 2u);
}

// A pipe, a device link or a socket where a planned file should be neither blocks the
// presence test nor is written through: the download is renamed over it.
TEST_F(DownloadAll, WhatIsNoFileIsReplacedByTheDownload) {
    std::vector<DownloadEntry> plan;
    const auto specials = support::non_regular_files(true);
    for (std::size_t i = 0; i < specials.size(); ++i) {
        DownloadEntry e = entry("file", static_cast<int>(i) + 1);
        e.sha1 = i % 2 == 0 ? kAbcSha1 : "";
        std::filesystem::create_directories(e.path.parent_path());
        specials[i].make(e.path);
        plan.push_back(e);
    }
    auto done = support::ends_within(
        "download_all", [&] { return download_all(plan, nullptr, nullptr, quick_policy()); });
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(seen().size(), plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(support::file_content(plan[i].path), "abc") << specials[i].name;
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/zero"));
}

TEST_F(DownloadAll, CountsEveryFileOnceInFinishingOrder) {
    // Connection reuse must not change what a run does: once with a client of the run's
    // own, once with a shared one.
    for (bool shared : {false, true}) {
        std::filesystem::remove_all(dir_ / "files");
        std::vector<DownloadEntry> plan;
        for (int n = 1; n <= 25; ++n) plan.push_back(entry("file", n));
        EventLog log;
        auto client = shared ? std::make_shared<http::Client>() : nullptr;
        auto done = download_all(plan, log.emitter(), client, quick_policy());
        ASSERT_TRUE(done) << done.error().display();

        auto events = log.all<MultipleDownloadProgress>();
        ASSERT_EQ(events.size(), plan.size()) << "shared " << shared;
        std::set<std::string> paths;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].done, i + 1) << "shared " << shared;
            EXPECT_EQ(events[i].total, plan.size()) << "shared " << shared;
            EXPECT_EQ(events[i].download_kind, "Library");
            paths.insert(events[i].path);
        }
        for (const auto& e : plan) {
            EXPECT_TRUE(paths.contains(e.path.string())) << e.path;
            EXPECT_EQ(read(e.path), "abc") << e.path;
        }
    }
}

// A listener slower than the transfers (a page on a loaded machine) keeps the listener
// queue at its limit. Per-piece events may then be dropped; finished-file events wait for
// room, so the listener still sees every count of the run, and the queue stays bounded.
TEST_F(DownloadAll, FinishedFileEventsReachASlowListenerWhole) {
    constexpr std::size_t kLimit = 16;
    constexpr std::uint64_t kFiles = 300;
    // Before the emitter: its last handle runs what is still queued, and those calls use these.
    std::mutex mutex;
    std::vector<MultipleDownloadProgress> finished;
    std::atomic<std::uint64_t> pieces{0};
    auto emitter = Emitter::make(ListenerPoolLimits{1, kLimit, 1 << 20});
    emitter->on(EventKind::MultipleDownloadProgress, [&](std::vector<std::uint8_t> bytes) {
        std::this_thread::sleep_for(200us);
        auto payload = decode_payload(EventKind::MultipleDownloadProgress, bytes);
        std::lock_guard lock(mutex);
        if (payload) finished.push_back(std::get<MultipleDownloadProgress>(*payload));
    });
    emitter->on(EventKind::SingleDownloadProgress, [&](std::vector<std::uint8_t>) {
        std::this_thread::sleep_for(1ms);
        ++pieces;
    });

    std::vector<DownloadEntry> plan;
    for (std::uint64_t n = 1; n <= kFiles; ++n) plan.push_back(entry("file", static_cast<int>(n)));
    auto done = download_all(plan, emitter, nullptr, quick_policy());
    const auto stats = emitter->pool_stats();
    emitter.reset();  // the last handle: every queued call has run once this returns
    ASSERT_TRUE(done) << done.error().display();

    std::vector<std::uint64_t> counts;
    for (const auto& event : finished) {
        counts.push_back(event.done);
        EXPECT_EQ(event.total, kFiles);
    }
    std::sort(counts.begin(), counts.end());
    std::vector<std::uint64_t> expected(kFiles);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(counts, expected);
    // Each file is one piece: whatever went missing was a per-piece event.
    EXPECT_EQ(pieces + stats.dropped, kFiles);
    EXPECT_GE(stats.peak_calls, kLimit) << "the listener never fell behind";
    // Only the task that holds the counter waits for room, and it queues one call.
    EXPECT_LE(stats.peak_calls, kLimit + 1);
}

// A listener may finish a file itself. Its finished-file event cannot wait for room as other
// emitters do: the queue drains only through the workers, and the only one is running it.
TEST_F(DownloadAll, AListenerThatFinishesAFileDoesNotWaitForItsOwnWorker) {
    constexpr std::size_t kLimit = 4;
    std::promise<std::expected<void, EngineError>> inner;
    std::atomic<int> finished{0};
    auto emitter = Emitter::make(ListenerPoolLimits{1, kLimit, 1 << 20});
    emitter->on(EventKind::SingleDownloadProgress, [](std::vector<std::uint8_t>) {});
    emitter->on(EventKind::MultipleDownloadProgress, [&](std::vector<std::uint8_t>) {
        if (++finished > 1) return;
        // Nothing queued now runs before this call returns: the queue is full.
        for (std::uint64_t i = 0; i < kLimit; ++i)
            emitter->emit(SingleDownloadProgress{"queued", i, 0});
        inner.set_value(download_task(
            {server_.url("/file/2"), dir_ / "inner", DownloadKind::java()},
            std::make_shared<DownloadCounter>(), emitter, nullptr, 1, quick_policy()));
    });

    auto outer =
        download_task({server_.url("/file/1"), dir_ / "outer", DownloadKind::library()},
                      std::make_shared<DownloadCounter>(), emitter, nullptr, 1, quick_policy());
    ASSERT_TRUE(outer) << outer.error().display();
    auto result = inner.get_future();
    if (result.wait_for(60s) != std::future_status::ready) {
        // The worker is stuck for good; ending the emitter would wait for it for ever.
        new std::shared_ptr<Emitter>(std::move(emitter));
        FAIL() << "a listener's finished file waited for its own worker";
    }
    auto got = result.get();
    ASSERT_TRUE(got) << got.error().display();
    emitter.reset();
    EXPECT_EQ(finished, 2) << "the listener's own event reached it after it returned";
    EXPECT_EQ(read(dir_ / "inner"), "abc");
}

TEST_F(DownloadAll, SlowHeadTaskHoldsBackNewStarts) {
    std::vector<DownloadEntry> plan = {entry("hold", 1)};
    for (int n = 2; n <= 12; ++n) plan.push_back(entry("file", n));

    std::expected<void, EngineError> done;
    std::thread run([&] { done = download_all(plan, nullptr, nullptr, quick_policy()); });

    // Tasks 1 to 10 start at once; 2 to 10 finish while 1 is held.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (seen().size() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(was_requested("/hold/1"));
    for (int n = 2; n <= 10; ++n) EXPECT_TRUE(was_requested("/file/" + std::to_string(n))) << n;
    EXPECT_FALSE(was_requested("/file/11"));
    EXPECT_FALSE(was_requested("/file/12"));

    released_ = true;
    run.join();
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_TRUE(was_requested("/file/11"));
    EXPECT_TRUE(was_requested("/file/12"));
}

TEST_F(DownloadAll, FirstFailureInTaskOrderEndsTheRun) {
    std::vector<DownloadEntry> plan = {entry("file", 1), entry("file", 2), entry("missing", 3)};
    for (int n = 4; n <= 20; ++n) plan.push_back(entry("trickle", n));
    EventLog log;
    auto done = download_all(plan, log.emitter(), nullptr, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), "Download failed with status code: 404 Not Found");

    // Tasks 1 and 2 finished and were reported; the abandoned transfers left nothing.
    std::set<std::string> reported;
    for (const auto& e : log.all<MultipleDownloadProgress>()) reported.insert(e.path);
    EXPECT_TRUE(reported.contains(plan[0].path.string()));
    EXPECT_TRUE(reported.contains(plan[1].path.string()));
    EXPECT_EQ(files(), (std::vector<std::string>{"files/f1", "files/f2"}));
    // The window never moved past task 3: tasks 13 to 20 never started.
    for (int n = 13; n <= 20; ++n)
        EXPECT_FALSE(was_requested("/trickle/" + std::to_string(n))) << n;
}

// A planned download whose server takes the connection and never completes the TLS
// handshake ends with the download's time-out on every attempt, instead of holding the head
// of the window for ever.
TEST_F(DownloadAll, AHandshakeThatNeverEndsIsTheDownloadsTimeout) {
    engine::testing::SilentListener silent;
    DownloadEntry stuck = entry("file", 2);
    stuck.url = silent.url("https", "/f2");
    auto client = std::make_shared<http::Client>(http::ClientOptions{.stall_limit = 1s});
    auto done = download_all({entry("file", 1), stuck}, nullptr, client, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), EngineError::Timeout) << done.error().display();
    EXPECT_EQ(done.error().display(), "Timeout error");
    EXPECT_EQ(files(), (std::vector<std::string>{"files/f1"}));
}

// What a task throws (here a report whose listener runs out of memory) is that task's
// failure, on the calling thread as on a helper, inside a transfer as after it: the run ends
// with it in the engine's words, and nothing is left waiting.
TEST_F(DownloadAll, AThrowInATaskIsThatTasksFailure) {
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        const char* name;
        EventKind thrower;  // the kind whose listener throws
        bool caller_only;   // only on the thread that called download_all
        std::string route;
    };
    const Case cases[] = {
        {"a finished file's report, on every thread", EventKind::MultipleDownloadProgress, false,
         "file"},
        {"a finished file's report, on the calling thread", EventKind::MultipleDownloadProgress,
         true, "file"},
        {"a piece's report, inside the transfer", EventKind::SingleDownloadProgress, false,
         "endless"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir_ / "files");
        auto emitter = Emitter::make([](std::function<void()> work) { work(); });
        emitter->on(c.thrower, [&](std::vector<std::uint8_t>) {
            if (!c.caller_only || std::this_thread::get_id() == caller) throw std::bad_alloc();
        });
        std::vector<DownloadEntry> plan;
        for (int n = 1; n <= 8; ++n) plan.push_back(entry(c.route, n));
        DownloadPolicy policy = quick_policy();
        policy.window = 3;
        std::expected<void, EngineError> done;
        EXPECT_NO_THROW(done = download_all(plan, emitter, nullptr, policy)) << c.name;
        EXPECT_FALSE(done) << c.name;
        if (!done) {
            EXPECT_EQ(done.error().display(), "internal error: out of memory") << c.name;
        }
    }
}

// A system out of threads starts fewer helpers, or none: the window runs on those that
// started and on the calling thread, and the run completes.
TEST_F(DownloadAll, HelpersThatCannotStartLeaveTheWindowToTheOthers) {
    // A request answered: the server's own threads all run before any start is refused.
    ASSERT_TRUE(http::Client().get_body(server_.url("/file/0")));
    for (int started : {0, 2}) {
        std::filesystem::remove_all(dir_ / "files");
        std::vector<DownloadEntry> plan;
        for (int n = 1; n <= 12; ++n) plan.push_back(entry("file", n));
        std::expected<void, EngineError> done;
        {
            engine::testing::RefusedThreadStarts refusing(started);
            EXPECT_NO_THROW(done = download_all(plan, nullptr, nullptr, quick_policy()))
                << started << " started";
            EXPECT_GT(refusing.refused(), 0) << started << " started";
        }
        EXPECT_TRUE(done) << started << " started: " << done.error().display();
        for (const DownloadEntry& e : plan) EXPECT_EQ(read(e.path), "abc") << e.path;
    }
}

// The size an entry declares travels with its task: an asset object that never ends fails
// the run once it passes its size, on every attempt, and leaves no file behind.
TEST_F(DownloadAll, EndlessObjectFailsTheRunAtItsDeclaredSize) {
    DownloadEntry object = entry("endless", 1);
    object.kind = DownloadKind::asset(false, false);
    object.size = 781;
    auto done = download_all({entry("file", 2), object}, nullptr, nullptr, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "Download failed with status code: Connection dead, no data for 3 seconds.");
    auto asked = seen();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/endless/1"), 3);
    EXPECT_EQ(files(), (std::vector<std::string>{"files/f2"}));
}

// A completed run removes what killed runs left in the folders the plan writes into, also
// when it had nothing to download, and nothing else: not a player's file, not a folder the
// plan does not name, not the temporary of a writer that still runs.
TEST_F(DownloadAll, CompletedRunSweepsTheLeftoversOfKilledRuns) {
    const std::filesystem::path objects = dir_ / "assets" / "objects" / "a9";
    const std::filesystem::path libraries = dir_ / "libraries" / "x";
    const std::filesystem::path elsewhere = dir_ / "elsewhere";
    struct Case {
        const char* name;
        bool library_present;  // else the run downloads it
    };
    for (const Case c : {Case{"nothing to download", true}, Case{"one file to download", false}}) {
        std::filesystem::remove_all(dir_);
        // A killed writer leaves its file unlocked: the lock went with its process.
        const std::vector<std::filesystem::path> leftovers = {
            objects / "a9993e364706816aba3e25717850c26c9cd0d89d.0123456789abcdef.part",
            objects / "a9993e364706816aba3e25717850c26c9cd0d89d.fedcba9876543210.part",
            libraries / "x.jar.00000000deadbeef.part",
            libraries / ".x.jar.part-12-345",
            libraries / ".x.jar.0a1b2c3d.tmp",
        };
        // Names of the patterns that no planned file has: a player's, or another run's.
        const std::vector<std::filesystem::path> kept = {
            objects / "notes.part",
            objects / "notes.0123456789abcdef.part",
            objects / ".world.part-1-2",
            objects / ".cfg.0123abcd.tmp",
            libraries / "x.jar.0123456789ABCDEF.part",
            libraries / "x.jar.0123456789abcdef.part.bak",
            libraries / "z.jar.00000000deadbeef.part",
            libraries / ".z.jar.part-12-345",
            elsewhere / "y.jar.0123456789abcdef.part",
        };
        for (const auto& path : leftovers) write(path, "partly written");
        for (const auto& path : kept) write(path, "a player's file");
        auto live = TempFile::create(libraries / "y.jar");
        ASSERT_TRUE(live) << c.name;

        write(objects / "a9993e364706816aba3e25717850c26c9cd0d89d", "abc");
        if (c.library_present) write(libraries / "x.jar", "abc");
        const std::vector<DownloadEntry> plan = {
            {"a", kAbcSha1, server_.url("/file/1"),
             objects / "a9993e364706816aba3e25717850c26c9cd0d89d",
             DownloadKind::asset(false, false), 3},
            {"x.jar", kAbcSha1, server_.url("/file/2"), libraries / "x.jar",
             DownloadKind::library(), 3},
        };
        auto done = download_all(plan, nullptr, nullptr, quick_policy());
        ASSERT_TRUE(done) << c.name << ": " << done.error().display();

        for (const auto& path : leftovers)
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": " << path;
        for (const auto& path : kept) EXPECT_EQ(read(path), "a player's file") << c.name << path;
        EXPECT_TRUE(std::filesystem::exists(live->path())) << c.name << ": a live writer's file";
        EXPECT_EQ(read(libraries / "x.jar"), "abc") << c.name;
    }
}

}  // namespace
}  // namespace engine
