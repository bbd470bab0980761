/*
 * Tests the downloader against a loopback HTTP server and a raw-reply server, checking both the
 * files left on disk and the reported errors. The DownloadFile tests cover download_file: status
 * failures, stalls, cut connections, size caps, the locked temporary written beside the target,
 * and checks against a planned size and SHA-1. The DownloadTaskTest tests cover download_task:
 * three attempts, the shared counter and the MultipleDownloadProgress event sent on success. The
 * PlanDownloadTask tests cover plan_download_task, which decides from what is already at the path
 * whether a download is needed. Each test works in its own scratch folder from ScratchDir, so
 * files() sees only what that test left behind.
 */
#include "engine/http/downloader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "download_fixture.hpp"
#include "engine/http/client.hpp"
#include "engine/util/temp_file.hpp"
#include "loopback_server.hpp"
#include "raw_reply_server.hpp"
#include "support/non_regular_files.hpp"
#include "wrong_bodies.hpp"

namespace engine {
namespace {

using engine::testing::EventLog;
using engine::testing::LoopbackServer;
using engine::testing::quick_policy;
using engine::testing::raw_ok;
using engine::testing::RawReplyServer;
using engine::testing::wrong_bodies;
using namespace std::chrono_literals;

// Bodies that never end stop once they have sent this much, far past any size a test
// declares: a downloader without a bound then still ends, and the test fails.
constexpr std::size_t kEndlessGuard = 32u << 20;
// One block of the endless routes, 64 KiB of 'e'; the 32 MiB guard is reached after 512 of these
// blocks.
const std::string kBlock(64 * 1024, 'e');

// A planned file and its SHA-1.
const std::string kPlanned(65535, 'k');
// Tests expect a mismatch against this hash to be reported with the planned value as given.
const std::string kPlannedSha1 = "cd4d37fb7fc52e01e4c994668de8dc305ec8f7b4";
// The same hash in upper case, used to show that the check after download ignores letter case
// while planning does not.
const std::string kPlannedSha1Upper = "CD4D37FB7FC52E01E4C994668DE8DC305EC8F7B4";

// Waits up to `limit` in small steps, giving up early when the test is ending.
void nap(const LoopbackServer& server, std::chrono::milliseconds limit) {
    // Checks stopping() on every 10 ms step, so a handler that is still waiting does not hold up
    // the server's shutdown at the end of a test.
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end && !server.stopping();)
        std::this_thread::sleep_for(10ms);
}

// Registers one route per server behaviour the downloader must handle, then starts the server; the
// handlers run on server threads, not on the test thread.
class DownloadFile : public engine::testing::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        auto& r = server_.routes();
        // 300000 bytes sent with a Content-Length, so progress events can carry a known total.
        r.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(300000, 'x'), "application/octet-stream");
        });
        // Chunked with no length: pieces at offsets 0, 10000 and 20000, then done at 30000, which
        // makes 30000 'c' bytes in all.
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
        // A 404 with an HTML body, which must not end up at the target.
        r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>no</html>", "text/html");
        });
        // A status with no standard reason phrase; the test expects the error to show "<unknown
        // status code>" in place of the phrase.
        r.Get("/odd", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
        // Declares 20 bytes, sends the first 10 at once and then waits up to 1500 ms before the
        // rest, well past quick_policy's 300 ms piece limit, so the download times out.
        r.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(20, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) nap(server_, 1500ms);
                                         return sink.write("0123456789", 10);
                                     });
        });
        // Chunked 64 KiB blocks with no length, stopping only at kEndlessGuard or when the server
        // stops.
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
        // Declares a length of 2^40 bytes, then drops the connection by returning false at the
        // guard.
        r.Get("/claims-a-terabyte", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= kEndlessGuard || server_.stopping())
                                             return false;
                                         return sink.write(kBlock.data(), kBlock.size());
                                     });
        });
        // The path number is the body length, e.g. /sized/782 sends 782 's' bytes with a
        // Content-Length.
        r.Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 's'),
                            "application/octet-stream");
        });
        // Same length without a Content-Length, sent in chunks of at most 1000: /unsized/65536
        // goes out as 65 chunks of 1000 and one of 536.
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
            // Declares 2000 bytes; the first 1000 go out at once, and the second 1000 wait until
            // released_ is set or the server stops.
            res.set_content_provider(2000, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         while (offset > 0 && !released_ && !server_.stopping())
                                             std::this_thread::sleep_for(5ms);
                                         return sink.write(std::string(1000, 'h').data(), 1000);
                                     });
        });
        // Declares 1000 bytes but sends only 100 before dropping the connection; the test expects
        // this to surface as a DownloadStatus error.
        r.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // drops the connection
                                         return sink.write(std::string(100, 'p').data(), 100);
                                     });
        });
        // Started only after every route is registered, so no request can reach a route that is
        // not there yet.
        server_.start();
    }

    // Lists the direct entries of a folder by name, sorted; through the error_code, a folder that
    // does not exist yet gives an empty list instead of throwing, which lets the test poll before
    // the download creates it.
    std::vector<std::string> names_in(const std::filesystem::path& folder) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Set by the test to let /held send its second half.
    std::atomic<bool> released_{false};  // before the server, whose handlers read it
    LoopbackServer server_;
    // One client shared by every download in a test.
    std::shared_ptr<http::Client> client_ = std::make_shared<http::Client>();
};

// The target holds old content before each case, and after each failure it must still hold that
// content with no temporary left beside it.
TEST_F(DownloadFile, FailureKeepsWhatWasAtTheTarget) {
    // A server that is started and then stopped gives a URL with nobody listening on it, which the
    // test expects to fail as an Http error.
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
    // The target is rewritten on every pass, so each case starts from the same old file.
    for (const Case& c : cases) {
        const auto target = dir_ / "lib" / "a.jar";
        write(target, "old content");
        // Zero and an empty string plan no size and no hash; the null emitter means no progress
        // events are expected.
        auto done = download_file(c.url, target, 0, "", nullptr, client_, quick_policy());
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name;
        EXPECT_EQ(done.error().display(), c.text) << c.name;
        EXPECT_EQ(read(target), "old content") << c.name;
        EXPECT_EQ(files(), std::vector<std::string>{"lib/a.jar"}) << c.name << ": a stray file";
    }
}

// A failing status must not even create the target's parent folders.
TEST_F(DownloadFile, BadStatusCreatesNothing) {
    const auto target = dir_ / "new" / "folder" / "a.jar";
    auto done =
        download_file(server_.url("/missing"), target, 0, "", nullptr, client_, quick_policy());
    ASSERT_FALSE(done);
    // Checks the outermost new folder, so no folder of the chain may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

// With a Content-Length each progress event carries the total; without one the total is reported
// as 0.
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
        // Only the sized case starts with an older file at the target, to show that the body
        // replaces it.
        if (c.total != 0) write(target, "an older, different file");
        auto done = download_file(server_.url(c.path), target, 0, "", log.emitter(), client_,
                                  quick_policy());
        ASSERT_TRUE(done) << c.name << ": " << done.error().display();
        EXPECT_EQ(read(target), c.body) << c.name;

        auto pieces = log.all<SingleDownloadProgress>();
        ASSERT_FALSE(pieces.empty()) << c.name;
        std::uint64_t previous = 0;
        // Each event must name the target and raise written strictly, and the last one must equal
        // the body size, e.g. 300000.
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
    // Caps a body with no declared size at 65536 bytes: /unsized/65536 passes and /sized/65537
    // fails.
    DownloadPolicy policy = quick_policy();
    policy.unknown_size_limit = 64 * 1024;
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t declared;
        // Declared 781 accepts 781 bytes and fails at 782, whether or not the server sent a
        // length.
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
            download_file(server_.url(c.path), target, c.declared, "", nullptr, client_, policy);
        // Failures over the cap are expected to give the same error text as a dropped connection
        // and to leave the old file untouched.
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
        // Checked after both outcomes, so no temporary may survive a failed or a successful
        // transfer.
        EXPECT_EQ(files(), std::vector<std::string>{"lib/a.jar"}) << c.name << ": a stray file";
    }
}

// While its body comes, a file lives as a locked temporary beside its target: the sweep of
// a second install leaves it alone, and the target appears only once the body is whole.
TEST_F(DownloadFile, WritesThroughALockedTemporaryBesideTheTarget) {
    const auto folder = dir_ / "libraries";
    const auto target = folder / "a.jar";
    DownloadPolicy policy;
    // One attempt, with the default limits rather than quick_policy's 300 ms, so the hold while
    // the test looks and sweeps is not taken for a stall.
    policy.attempts = 1;
    std::expected<void, EngineError> done;
    // The download runs on its own thread because /held blocks until this thread sets released_.
    std::thread run([&] {
        done = download_file(server_.url("/held"), target, 2000, "", nullptr, client_, policy);
    });

    std::vector<std::string> during;
    // Polls for up to 10 s until the folder holds an entry, which is the temporary after the first
    // half arrived.
    for (auto end = std::chrono::steady_clock::now() + 10s;
         during.empty() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
        during = names_in(folder);
    }
    // The names this sweep keeps; the temporary is not among them, so only its lock can spare it.
    const std::string_view ours[] = {"a.jar"};
    const std::size_t swept = sweep_temporaries(folder, ours);
    const std::vector<std::string> after_sweep = names_in(folder);
    // Set only after the sweep and the listing, so both see the transfer still in progress.
    released_ = true;
    run.join();

    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(during[0].starts_with("a.jar.")) << during[0];
    // The temporary is the target name, a dot, 16 characters and ".part": 27 characters for a.jar.
    EXPECT_EQ(during[0].size(), std::string("a.jar.0123456789abcdef.part").size()) << during[0];
    EXPECT_TRUE(is_temporary_name(during[0])) << during[0];
    EXPECT_EQ(swept, 0u);
    EXPECT_EQ(after_sweep, during);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(read(target), std::string(1000, 'h') + std::string(1000, 'h'));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.jar"});
}

// A body the client took as complete is kept only as the planned file: of the planned size
// and with the planned SHA-1 (letter case aside), each where the plan gives it. Any other
// fails naming the file and what differed, and leaves nothing at the path or beside it.
TEST_F(DownloadFile, OnlyThePlannedFileIsKept) {
    // The target is named by the planned hash, so the expected error texts name it in full.
    const auto target = dir_ / "objects" / "cd" / kPlannedSha1;
    const std::string shown = target.string();
    // The detail expected from the two wrong bodies that end after 32767 of the 65535 planned
    // bytes.
    const std::string cut_short = shown + " is 32767 bytes long, not the planned 65535";
    // Server replies that the client takes as complete but that are not the planned file; the
    // expected details show the first as empty, the next two as cut short and the fourth as the
    // right size with another hash.
    const auto& wrong = wrong_bodies();
    struct Case {
        std::string name;
        std::string reply;
        std::uint64_t size;
        std::string sha1;
        std::string detail;
    };
    // With both a size and a hash planned, a wrong size is reported rather than the hash; with no
    // size planned, the hash is reported.
    const Case cases[] = {
        {wrong[0].name, wrong[0].reply(kPlanned), 65535, kPlannedSha1,
         shown + " is 0 bytes long, not the planned 65535"},
        {wrong[1].name, wrong[1].reply(kPlanned), 65535, kPlannedSha1, cut_short},
        {wrong[2].name, wrong[2].reply(kPlanned), 65535, kPlannedSha1, cut_short},
        {wrong[3].name, wrong[3].reply(kPlanned), 65535, kPlannedSha1,
         shown + " has the SHA-1 d61661a941d937270e352080ffb99635627b2f66, not the planned " +
             kPlannedSha1},
        // The hash alone, without a planned size.
        {std::string(wrong[0].name) + ", no size planned", wrong[0].reply(kPlanned), 0,
         kPlannedSha1,
         shown + " has the SHA-1 da39a3ee5e6b4b0d3255bfef95601890afd80709, not the planned " +
             kPlannedSha1},
        {std::string(wrong[2].name) + ", no size planned", wrong[2].reply(kPlanned), 0,
         kPlannedSha1,
         shown + " has the SHA-1 59b98cd90529b6a542798ad7b47e47f49632dc4e, not the planned " +
             kPlannedSha1},
        {std::string(wrong[3].name) + ", upper-case SHA-1 planned", wrong[3].reply(kPlanned), 65535,
         kPlannedSha1Upper,
         shown + " has the SHA-1 d61661a941d937270e352080ffb99635627b2f66, not the planned " +
             kPlannedSha1Upper},
        // The size alone, without a planned hash.
        {std::string(wrong[1].name) + ", no SHA-1 planned", wrong[1].reply(kPlanned), 65535, "",
         cut_short},
    };
    for (const Case& c : cases) {
        // Every request gets the same raw reply text, whatever its path.
        RawReplyServer server([&](const std::string&, int) { return c.reply; });
        auto done = download_file(server.url("/object"), target, c.size, c.sha1, nullptr, client_,
                                  quick_policy());
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), EngineError::DownloadStatus) << c.name;
        EXPECT_EQ(done.error().display(), "Download failed with status code: " + c.detail)
            << c.name;
        // Nothing may remain at the target or beside it, not even its folders' files.
        EXPECT_EQ(files(), std::vector<std::string>{}) << c.name;
    }
}

// A plain file where a parent folder must go makes the download fail as an Io error, not as a
// status error.
TEST_F(DownloadFile, ParentThatIsAFileIsAnIoError) {
    write(dir_ / "blocker", "a file, not a folder");
    auto done = download_file(server_.url("/file"), dir_ / "blocker" / "a.jar", 0, "", nullptr,
                              client_, quick_policy());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), EngineError::Io);
}

// Counts the requests that reach the server so the tests can check how many attempts download_task
// makes.
class DownloadTaskTest : public engine::testing::ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Every request counts, so three failed attempts show up as 3.
        server_.routes().Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 404;
        });
        // The first two requests get a 503 and the third gets the body, so a task succeeds only on
        // its last allowed attempt.
        server_.routes().Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            if (++requests_ < 3) {
                res.status = 503;
                return;
            }
            res.set_content("third time", "application/octet-stream");
        });
        server_.start();
    }

    // Atomic because the handlers that change it run on server threads while the test reads it.
    std::atomic<int> requests_{0};
    // Last, so it stops before the count its handlers touch goes.
    LoopbackServer server_;
};

// A failed task must leave the counter alone, send no MultipleDownloadProgress event and leave no
// file.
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
    // Without a policy argument the real limits apply: three attempts with two pauses of 5 s
    // between them take at least 10 s.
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

// The counter starts at 4 and the reported total is 7; success should raise the counter to 5 and
// send one event holding 5, 7 and the label of DownloadKind::java().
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

// A body that is not the planned file fails its attempt as any failure does: the task tries
// again, keeps and reports only the planned file, and after its last try gives the failure
// without a file.
TEST_F(DownloadTaskTest, ABodyThatIsNotThePlannedFileIsTriedAgain) {
    // Each wrong body is tried twice: once fixed on the second request, and once with right_on 0,
    // where the test expects every attempt to get the wrong body.
    const auto target = dir_ / "runtimes" / "lib" / "libjli.so";
    for (const auto& wrong : wrong_bodies()) {
        for (const int right_on : {2, 0}) {
            const std::string name =
                std::string(wrong.name) +
                (right_on != 0 ? ", right on the second try" : ", never right");
            // nth is the request's number, so only the request equal to right_on gets the planned
            // body.
            RawReplyServer server([&](const std::string&, int nth) {
                return nth == right_on ? raw_ok(kPlanned) : wrong.reply(kPlanned);
            });
            EventLog log;
            auto counter = std::make_shared<DownloadCounter>();
            auto done = download_task(
                {server.url("/libjli.so"), target, DownloadKind::java(), 65535, kPlannedSha1},
                counter, log.emitter(), nullptr, 1, quick_policy());
            if (right_on != 0) {
                ASSERT_TRUE(done) << name << ": " << done.error().display();
                // Two requests: the wrong body failed the first attempt and the planned body
                // passed the second.
                EXPECT_EQ(server.requests("/libjli.so"), 2) << name;
                EXPECT_TRUE(read(target) == kPlanned) << name << ": " << read(target).size();
                EXPECT_EQ(counter->value, 1) << name;
                EXPECT_EQ(log.all<MultipleDownloadProgress>().size(), 1u) << name;
            } else {
                ASSERT_FALSE(done) << name;
                EXPECT_EQ(done.error().kind(), EngineError::DownloadStatus) << name;
                EXPECT_TRUE(done.error().display().find(target.string()) != std::string::npos)
                    << name << ": " << done.error().display();
                // All three attempts fail, so the counter and the events stay untouched and no
                // file is left.
                EXPECT_EQ(server.requests("/libjli.so"), 3) << name;
                EXPECT_EQ(counter->value, 0) << name;
                EXPECT_TRUE(log.all<MultipleDownloadProgress>().empty()) << name;
                EXPECT_EQ(files(), std::vector<std::string>{}) << name;
            }
            // Cleared after each pass, so files() and read() in the next case see only that case's
            // results.
            std::filesystem::remove_all(dir_ / "runtimes");
        }
    }
}

// Needs only a scratch folder, since planning makes no requests.
class PlanDownloadTask : public engine::testing::ScratchDir {};

// The file "abc" is the one the test expects abc_sha1 to match, so a plan is made only when the
// file is missing or its hash differs, and only when there is a URL.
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
    // An upper-case hash is planned, so this step compares letter case exactly, unlike the check
    // after download. A folder at the path is not planned, and neither is a present file with no
    // hash.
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
        // Kind and size 781 are fixed, so a plan must carry them over from the entry unchanged.
        DownloadEntry entry{"name", c.sha1, c.url, c.path, DownloadKind::asset(true, false), 781};
        auto task = plan_download_task(entry);
        ASSERT_EQ(task.has_value(), c.planned) << c.name;
        if (task) {
            // The planned task carries the entry's URL, path, kind, size and hash.
            EXPECT_EQ(*task, (DownloadTask{c.url, c.path, entry.kind, 781, c.sha1})) << c.name;
        }
    }
}

// A pipe, a device or a socket where the file should be is no file: planned, with a hash or
// without, so the download is renamed over it. Looking at it must not block.
TEST_F(PlanDownloadTask, WhatIsNoFileIsDownloadedOver) {
    // Uses the same hash as the file test, though no case here may match it, because the path is
    // never a regular file.
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    for (const support::NonRegularFile& special : support::non_regular_files(true)) {
        const std::filesystem::path path = dir_ / "special";
        // Removes the previous special file before making the next one at the same path.
        std::filesystem::remove(path);
        special.make(path);
        // Tried once with a hash and once without, and both must be planned.
        for (const std::string& sha1 : {abc_sha1, std::string()}) {
            const DownloadEntry entry{"name", sha1, "http://h/a", path, DownloadKind::library()};
            // ends_within fails the case by name if planning blocks, as opening a pipe for reading
            // could.
            const auto task =
                support::ends_within(special.name, [&] { return plan_download_task(entry); });
            EXPECT_TRUE(task) << special.name << (sha1.empty() ? ", without hash" : "");
        }
    }
}

}  // namespace
}  // namespace engine
