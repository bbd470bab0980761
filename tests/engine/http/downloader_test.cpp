#include "engine/http/downloader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "download_fixture.hpp"
#include "engine/http/client.hpp"
#include "engine/util/temp_file.hpp"
#include "loopback_server.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

using engine::testing::EventLog;
using engine::testing::LoopbackServer;
using engine::testing::quick_policy;
using namespace std::chrono_literals;

// Bodies that never end stop once they have sent this much, far past any size a test
// declares: a downloader without a bound then still ends, and the test fails.
constexpr std::size_t kEndlessGuard = 32u << 20;
const std::string kBlock(64 * 1024, 'e');

// Waits up to `limit` in small steps, giving up early when the test is ending.
void nap(const LoopbackServer& server, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end && !server.stopping();)
        std::this_thread::sleep_for(10ms);
}

class DownloadFile : public engine::testing::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        auto& r = server_.routes();
        r.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'x'), "application/octet-stream");
        });
        r.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                    if (offset >= 30000) {
                        sink.done();
                        return true;
                    }
                    return sink.write(std::string(10000, 'c').data(), 10000);
                });
        });
        r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>no</html>", "text/html");
        });
        r.Get("/odd", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
        r.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(20, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) nap(server_, 1500ms);
                                         return sink.write("0123456789", 10);
                                     });
        });
        r.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset >= kEndlessGuard || server_.stopping()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(kBlock.data(), kBlock.size());
                });
        });
        r.Get("/claims-a-terabyte", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= kEndlessGuard || server_.stopping())
                                             return false;
                                         return sink.write(kBlock.data(), kBlock.size());
                                     });
        });
        r.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 's'),
                            "application/octet-stream");
        });
        r.Get(R"(/unsized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t length = std::stoul(req.matches[1]);
            res.set_chunked_content_provider(
                "application/octet-stream", [length](size_t offset, httplib::DataSink& sink) {
                    if (offset >= length) {
                        sink.done();
                        return true;
                    }
                    const std::string piece(std::min<std::size_t>(length - offset, 1000), 'u');
                    return sink.write(piece.data(), piece.size());
                });
        });
        // Half of its body, then the rest once the test releases it.
        r.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(2000, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         while (offset > 0 && !released_ && !server_.stopping())
                                             std::this_thread::sleep_for(5ms);
                                         return sink.write(std::string(1000, 'h').data(), 1000);
                                     });
        });
        r.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // drops the connection
                                         return sink.write(std::string(100, 'p').data(), 100);
                                     });
        });
        server_.start();
    }

    std::vector<std::string> names_in(const std::filesystem::path& folder) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::atomic<bool> released_{false};  // before the server, whose handlers read it
    LoopbackServer server_;
    std::shared_ptr<http::Client> client_ = std::make_shared<http::Client>();
};

TEST_F(DownloadFile, FailureKeepsWhatWasAtTheTarget) {
    LoopbackServer gone;
    gone.start();
    const std::string refused = gone.url("/file");
    gone.stop();

    struct Case {
        const char* name;
        std::string url;
        EngineError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {"not found", server_.url("/missing"), EngineError::DownloadStatus,
         "Download failed with status code: 404 Not Found"},
        {"status without a phrase", server_.url("/odd"), EngineError::DownloadStatus,
         "Download failed with status code: 599 <unknown status code>"},
        {"stall between pieces", server_.url("/stall"), EngineError::Timeout, "Timeout error"},
        {"connection cut mid-body", server_.url("/cut"), EngineError::DownloadStatus,
         "Download failed with status code: Connection dead, no data for 3 seconds."},
        {"nobody listening", refused, EngineError::Http,
         "error sending request for url (" + refused + ")"},
    };
    for (const Case& c : cases) {
        const auto target = dir_ / "lib" / "a.jar";
        write(target, "old content");
        auto done = download_file(c.url, target, 0, nullptr, client_, quick_policy());
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name;
        EXPECT_EQ(done.error().display(), c.text) << c.name;
        EXPECT_EQ(read(target), "old content") << c.name;
        EXPECT_EQ(files(), std::vector<std::string>{"lib/a.jar"}) << c.name << ": a stray file";
    }
}

TEST_F(DownloadFile, BadStatusCreatesNothing) {
    const auto target = dir_ / "new" / "folder" / "a.jar";
    auto done = download_file(server_.url("/missing"), target, 0, nullptr, client_, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

TEST_F(DownloadFile, WritesBodyAndReportsEachPiece) {
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::uint64_t total;
    };
    const Case cases[] = {
        {"with a length", "/file", std::string(300000, 'x'), 300000},
        {"without a length", "/chunked", std::string(30000, 'c'), 0},
    };
    for (const Case& c : cases) {
        EventLog log;
        const auto target = dir_ / c.name / "deep" / "file.bin";
        if (c.total != 0) write(target, "an older, different file");
        auto done =
            download_file(server_.url(c.path), target, 0, log.emitter(), client_, quick_policy());
        ASSERT_TRUE(done) << c.name << ": " << done.error().display();
        EXPECT_EQ(read(target), c.body) << c.name;

        auto pieces = log.all<SingleDownloadProgress>();
        ASSERT_FALSE(pieces.empty()) << c.name;
        std::uint64_t previous = 0;
        for (const auto& piece : pieces) {
            EXPECT_EQ(piece.path, target.string()) << c.name;
            EXPECT_GT(piece.written, previous) << c.name;
            EXPECT_EQ(piece.total, c.total) << c.name;
            previous = piece.written;
        }
        EXPECT_EQ(previous, c.body.size()) << c.name;
    }
}

// A body is held to the size its plan declares (a generous cap when it declares none), so a
// broken or hostile server cannot fill the disk.
TEST_F(DownloadFile, BodyPastItsDeclaredSizeFailsAndLeavesNothing) {
    DownloadPolicy policy = quick_policy();
    policy.unknown_size_limit = 64 * 1024;
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t declared;
        std::size_t written;  // 0: the transfer fails
    };
    const Case cases[] = {
        {"endless body", "/endless", 781, 0},
        {"a terabyte claimed", "/claims-a-terabyte", 781, 0},
        {"one byte too many, length given", "/sized/782", 781, 0},
        {"one byte too many, no length", "/unsized/782", 781, 0},
        {"unknown size, endless body", "/endless", 0, 0},
        {"unknown size, length past the cap", "/sized/65537", 0, 0},
        {"exactly the declared size", "/sized/781", 781, 781},
        {"exactly the declared size, no length", "/unsized/781", 781, 781},
        {"unknown size up to the cap", "/unsized/65536", 0, 65536},
    };
    for (const Case& c : cases) {
        const auto target = dir_ / "lib" / "a.jar";
        write(target, "old content");
        auto done =
            download_file(server_.url(c.path), target, c.declared, nullptr, client_, policy);
        if (c.written != 0) {
            ASSERT_TRUE(done) << c.name << ": " << done.error().display();
            EXPECT_EQ(read(target).size(), c.written) << c.name;
        } else {
            ASSERT_FALSE(done) << c.name;
            EXPECT_EQ(done.error().kind(), EngineError::DownloadStatus) << c.name;
            EXPECT_EQ(done.error().display(),
                      "Download failed with status code: Connection dead, no data for 3 seconds.")
                << c.name;
            EXPECT_EQ(read(target), "old content") << c.name;
        }
        EXPECT_EQ(files(), std::vector<std::string>{"lib/a.jar"}) << c.name << ": a stray file";
    }
}

// While its body comes, a file lives as a locked temporary beside its target: the sweep of
// a second install leaves it alone, and the target appears only once the body is whole.
TEST_F(DownloadFile, WritesThroughALockedTemporaryBesideTheTarget) {
    const auto folder = dir_ / "libraries";
    const auto target = folder / "a.jar";
    DownloadPolicy policy;
    policy.attempts = 1;
    std::expected<void, EngineError> done;
    std::thread run([&] {
        done = download_file(server_.url("/held"), target, 2000, nullptr, client_, policy);
    });

    std::vector<std::string> during;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         during.empty() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
        during = names_in(folder);
    }
    const std::string_view ours[] = {"a.jar"};
    const std::size_t swept = sweep_temporaries(folder, ours);
    const std::vector<std::string> after_sweep = names_in(folder);
    released_ = true;
    run.join();

    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with("a.jar.")) << during[0];
    EXPECT_EQ(during[0].size(), std::string("a.jar.0123456789abcdef.part").size()) << during[0];
    EXPECT_TRUE(is_temporary_name(during[0])) << during[0];
    EXPECT_EQ(swept, 0u);
    EXPECT_EQ(after_sweep, during);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(read(target), std::string(1000, 'h') + std::string(1000, 'h'));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.jar"});
}

TEST_F(DownloadFile, ParentThatIsAFileIsAnIoError) {
    write(dir_ / "blocker", "a file, not a folder");
    auto done = download_file(server_.url("/file"), dir_ / "blocker" / "a.jar", 0, nullptr, client_,
                              quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), EngineError::Io);
}

class DownloadTaskTest : public engine::testing::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        server_.routes().Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 404;
        });
        server_.routes().Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            if (++requests_ < 3) {
                res.status = 503;
                return;
            }
            res.set_content("third time", "application/octet-stream");
        });
        server_.start();
    }

    std::atomic<int> requests_{0};
    // Last, so it stops before the count its handlers touch goes.
    LoopbackServer server_;
};

TEST_F(DownloadTaskTest, GivesUpAfterThreeAttemptsWithoutAFile) {
    EventLog log;
    auto counter = std::make_shared<DownloadCounter>();
    const auto target = dir_ / "libraries" / "x.jar";
    auto done = download_task({server_.url("/missing"), target, DownloadKind::library()}, counter,
                              log.emitter(), nullptr, 1, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), "Download failed with status code: 404 Not Found");
    EXPECT_EQ(requests_, 3);
    EXPECT_EQ(counter->value, 0);
    EXPECT_TRUE(log.all<MultipleDownloadProgress>().empty());
    EXPECT_TRUE(files().empty());
}

// The system's own limits: three attempts five seconds apart take at least ten seconds.
TEST_F(DownloadTaskTest, GivesUpAfterThreeAttemptsWithTheRealLimits) {
    auto counter = std::make_shared<DownloadCounter>();
    const auto started = std::chrono::steady_clock::now();
    auto done = download_task({server_.url("/missing"), dir_ / "x.jar", DownloadKind::library()},
                              counter, nullptr, nullptr, 1);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), EngineError::DownloadStatus);
    EXPECT_EQ(requests_, 3);
    EXPECT_GE(took, 10s);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.jar"));
}

TEST_F(DownloadTaskTest, RetriesThenCountsAndReportsTheFile) {
    EventLog log;
    auto counter = std::make_shared<DownloadCounter>();
    counter->value = 4;
    const auto target = dir_ / "runtimes" / "bin" / "java.exe";
    auto done = download_task({server_.url("/flaky"), target, DownloadKind::java()}, counter,
                              log.emitter(), nullptr, 7, quick_policy());
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(requests_, 3);
    EXPECT_EQ(read(target), "third time");
    EXPECT_EQ(counter->value, 5);
    EXPECT_EQ(log.all<MultipleDownloadProgress>(),
              (std::vector<MultipleDownloadProgress>{{target.string(), 5, 7, "Java"}}));
}

class PlanDownloadTask : public engine::testing::ScratchDir {};

TEST_F(PlanDownloadTask, DownloadsOnlyWhatIsMissingOrDifferent) {
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    write(dir_ / "abc", "abc");
    std::filesystem::create_directories(dir_ / "folder");

    struct Case {
        const char* name;
        std::string url;
        std::string sha1;
        std::filesystem::path path;
        bool planned;
    };
    const Case cases[] = {
        {"missing file", "http://h/a", abc_sha1, dir_ / "none", true},
        {"missing file without hash", "http://h/a", "", dir_ / "none", true},
        {"missing file without url", "", abc_sha1, dir_ / "none", false},
        {"present file, matching hash", "http://h/a", abc_sha1, dir_ / "abc", false},
        {"present file, other hash", "http://h/a", std::string(40, '0'), dir_ / "abc", true},
        {"present file, upper-case hash", "http://h/a", "A9993E364706816ABA3E25717850C26C9CD0D89D",
         dir_ / "abc", true},
        {"present file without hash", "http://h/a", "", dir_ / "abc", false},
        {"folder that cannot be hashed", "http://h/a", abc_sha1, dir_ / "folder", false},
    };
    for (const Case& c : cases) {
        DownloadEntry entry{"name", c.sha1, c.url, c.path, DownloadKind::asset(true, false), 781};
        auto task = plan_download_task(entry);
        ASSERT_EQ(task.has_value(), c.planned) << c.name;
        if (task) {
            EXPECT_EQ(*task, (DownloadTask{c.url, c.path, entry.kind, 781})) << c.name;
        }
    }
}

// A pipe, a device or a socket where the file should be is no file: planned, with a hash or
// without, so the download is renamed over it. Looking at it must not block.
TEST_F(PlanDownloadTask, WhatIsNoFileIsDownloadedOver) {
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    for (const support::NonRegularFile& special : support::non_regular_files(true)) {
        const std::filesystem::path path = dir_ / "special";
        std::filesystem::remove(path);
        special.make(path);
        for (const std::string& sha1 : {abc_sha1, std::string()}) {
            const DownloadEntry entry{"name", sha1, "http://h/a", path, DownloadKind::library()};
            const auto task =
                support::ends_within(special.name, [&] { return plan_download_task(entry); });
            EXPECT_TRUE(task) << special.name << (sha1.empty() ? ", without hash" : "");
        }
    }
}

}  // namespace
}  // namespace engine
