/*
 * Tests the engine's HTTP client against servers on the loopback interface. Each test registers
 * routes on a LoopbackServer, starts it, then drives Client through get_body, which returns the
 * whole body or an error, or through get, whose Handlers hooks see the head, each piece and polls.
 * Cases sit in tables checked by one loop, and each row tags its failures with its own name.
 * Errors are checked both by kind and by text. closed_port, SilentListener and Trickle give
 * servers that refuse, never answer or answer slowly, for the failure and stall tests.
 */
#include "engine/http/client.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "engine/http/status.hpp"
#include "loopback_server.hpp"

namespace engine::http {
namespace {

using engine::testing::LoopbackServer;
using engine::testing::SilentListener;

// A port on which nothing listens: a server that was started and stopped again.
int closed_port() {
    // Starting binds a port and stopping releases it, so the returned port had a listener a moment
    // ago and has none now.
    LoopbackServer gone;
    gone.start();
    int port = gone.port();
    gone.stop();
    return port;
}

TEST(HttpClient, FailureTextsNameTheirKind) {
    LoopbackServer server;
    server.routes().Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://127.0.0.1/file");
    });
    server.routes().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
    });
    server.start();
    // Built once, so the expected error text in the table can embed exactly the URL that was
    // requested.
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";

    struct Case {
        const char* name;
        std::string url;
        std::string text;
    };
    // The first four rows expect the same builder text whether the address is malformed, empty or
    // of another scheme. The last two reach the failure only through the server's /to-ftp and
    // /loop routes.
    const Case cases[] = {
        {"not an address", "nonsense", "builder error"},
        {"empty address", "", "builder error"},
        {"other scheme", "ftp://127.0.0.1/file", "builder error"},
        {"file scheme", "file:///etc/hostname", "builder error"},
        {"nobody listening", refused, "error sending request for url (" + refused + ")"},
        {"redirect to another scheme", server.url("/to-ftp"), "error following redirect"},
        {"endless redirects", server.url("/loop"), "error following redirect"},
    };
    // One client serves every row, so a failed request must not leave it unable to make the next
    // one.
    Client client;
    for (const Case& c : cases) {
        auto body = client.get_body(c.url);
        // An assertion here ends the test at the first row that unexpectedly succeeds, because
        // error() would be invalid on a value.
        ASSERT_FALSE(body) << c.name;
        EXPECT_EQ(body.error().text(), c.text) << c.name;
    }
}

TEST(HttpClient, FollowsTenRedirectsButNotEleven) {
    LoopbackServer server;
    // The captured number is the count of hops left, and each hop redirects to one fewer. For
    // example, /hop/10 goes to /hop/9 and so on down to /hop/0, which takes ten redirects before
    // the body.
    server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content("arrived", "text/plain");
            return;
        }
        res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    server.start();
    Client client;
    auto ten = client.get_body(server.url("/hop/10"));
    ASSERT_TRUE(ten) << ten.error().text();
    EXPECT_EQ(*ten, "arrived");
    // /hop/11 needs eleven redirects, one over what the client follows, so it must fail with the
    // Redirect kind.
    auto eleven = client.get_body(server.url("/hop/11"));
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().kind, HttpError::Kind::Redirect);
}

TEST(HttpClient, ReportsTheFinalHead) {
    LoopbackServer server;
    server.routes().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    server.routes().Get("/odd", [](const httplib::Request&, httplib::Response& res) {
        res.status = 299;
        res.set_content("odd body", "text/plain");
    });
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // Chunked encoding sends no Content-Length, so the row expects length 0. The provider
        // writes five bytes on the first call and ends the stream on the next.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write("piece", 5);
            else
                sink.done();
            return true;
        });
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/gone");
    });
    // A 204 carries no body, so on_piece may never run and the collected body stays empty.
    server.routes().Get("/empty",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.start();

    struct Case {
        const char* name;
        std::string path;
        long status;
        std::string reason;
        std::uint64_t length;
        std::string body;
    };
    // The "after a redirect" row expects the 404 of /gone, not the redirect's own status. Together
    // with heads == 1, this shows that on_head sees only the final head.
    const Case cases[] = {
        {"not found", "/gone", 404, "Not Found", 4, "gone"},
        {"after a redirect", "/moved", 404, "Not Found", 4, "gone"},
        {"no length given", "/chunked", 200, "OK", 0, "piece"},
        {"empty body", "/empty", 204, "No Content", 0, ""},
    };
    Client client;
    for (const Case& c : cases) {
        ResponseHead seen;
        int heads = 0;
        std::string body;
        Handlers handlers;
        // The captures are fresh for each row. Returning true lets the transfer go on.
        handlers.on_head = [&](const ResponseHead& head) {
            seen = head;
            ++heads;
            return true;
        };
        handlers.on_piece = [&](std::span<const char> piece) {
            // Checked inside the hook, so a piece delivered before its head, or after a second
            // head, is caught at the moment it happens.
            EXPECT_EQ(heads, 1) << c.name << ": a piece before the head";
            body.append(piece.data(), piece.size());
            return true;
        };
        auto done = client.get(server.url(c.path), handlers);
        ASSERT_TRUE(done) << c.name << ": " << done.error().text();
        EXPECT_EQ(heads, 1) << c.name;
        EXPECT_EQ(seen.status, c.status) << c.name;
        EXPECT_EQ(seen.reason, c.reason) << c.name;
        EXPECT_EQ(seen.content_length, c.length) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

TEST(HttpClient, SendsNoUserAgentAndNoExtraHeader) {
    std::mutex mutex;
    std::set<std::string> names;
    // After what its handler touches, so it stops before that goes.
    LoopbackServer server;
    // The handler runs on a server thread, so the set is guarded by the mutex. It is read only
    // after get_body has returned.
    server.routes().Get("/look", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        for (const auto& [name, value] : req.headers) {
            // cpp-httplib adds the peer's addresses as pseudo headers.
            if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
            names.insert(name);
        }
        res.set_content("{}", "application/json");
    });
    server.start();
    Client client;
    ASSERT_TRUE(client.get_body(server.url("/look")));
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Host"}));
}

TEST(HttpClient, StoppedTransferLeavesTheClientUsable) {
    LoopbackServer server;
    server.routes().Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // The body is 512 KiB of the route's digit, so /big/1 and /big/2 differ. Any bytes left
        // over from the stopped transfer that leak into the next one would show up as wrong
        // content.
        res.set_content(std::string(512 * 1024, req.matches[1].str()[0]), "text/plain");
    });
    server.start();
    Client client;
    // Five rounds alternate a stopped transfer and a whole one on the same client, so a connection
    // left in a bad state by stopping would break a later read.
    for (int round = 0; round < 5; ++round) {
        Handlers stop_early;
        // Returning false from on_piece asks the client to stop, which must surface as the Stopped
        // kind.
        stop_early.on_piece = [](std::span<const char>) { return false; };
        auto stopped = client.get(server.url("/big/1"), stop_early);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, HttpError::Kind::Stopped);

        auto whole = client.get_body(server.url("/big/2"));
        ASSERT_TRUE(whole) << whole.error().text();
        EXPECT_EQ(*whole, std::string(512 * 1024, '2')) << "round " << round;
    }
}

// What a hook throws never unwinds through libcurl: the request fails in the engine's own
// words, whichever hook it was, and the client goes on serving.
TEST(HttpClient, AHookThatThrowsFailsItsRequestOnly) {
    LoopbackServer server;
    server.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("some document", "text/plain");
    });
    server.start();
    struct Case {
        const char* name;
        // A capture-less lambda converts to this function pointer. Each arm makes exactly one hook
        // throw bad_alloc.
        void (*arm)(Handlers&);  // makes one hook throw
    };
    const Case cases[] = {
        {"head",
         [](Handlers& h) {
             h.on_head = [](const ResponseHead&) -> bool { throw std::bad_alloc(); };
         }},
        {"piece",
         [](Handlers& h) {
             h.on_piece = [](std::span<const char>) -> bool { throw std::bad_alloc(); };
         }},
        {"poll", [](Handlers& h) { h.poll = []() -> bool { throw std::bad_alloc(); }; }},
        {"end of a head", [](Handlers& h) { h.on_head_end = [] { throw std::bad_alloc(); }; }},
    };
    Client client;
    for (const Case& c : cases) {
        Handlers handlers;
        c.arm(handlers);
        std::expected<void, HttpError> got;
        // The assignment sits inside EXPECT_NO_THROW, so an exception that escapes fails only this
        // row instead of ending the test.
        EXPECT_NO_THROW(got = client.get(server.url("/doc"), handlers)) << c.name;
        EXPECT_FALSE(got) << c.name;
        if (!got) {
            EXPECT_EQ(got.error().kind, HttpError::Kind::Escaped) << c.name;
            EXPECT_EQ(got.error().text(), "internal error: out of memory") << c.name;
        }
        // A follow-up request on the same client must succeed after the throw.
        auto next = client.get_body(server.url("/doc"));
        EXPECT_TRUE(next && *next == "some document") << c.name;
    }
}

TEST(HttpClient, ReusesConnectionsAcrossThreads) {
    std::mutex mutex;
    std::set<int> peers;
    // After what its handler touches, so it stops before that goes.
    LoopbackServer server;
    // remote_port is the client side's port, so each distinct value counts one distinct
    // connection.
    server.routes().Get(R"(/item/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            peers.insert(req.remote_port);
        }
        res.set_content("item " + req.matches[1].str(), "text/plain");
    });
    server.start();

    Client client;
    constexpr int kThreads = 10;
    constexpr int kEach = 30;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied into each thread. The ids t*kEach+i run uniquely from 0 to 299, so each
        // reply can be checked against its own request.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::to_string(t * kEach + i);
                auto body = client.get_body(server.url("/item/" + id));
                // Many threads count here, hence the atomic.
                if (!body || *body != "item " + id) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    // One connection per concurrent transfer at most, not one per request.
    EXPECT_LE(peers.size(), static_cast<std::size_t>(kThreads));
}

// A server that takes connections and never answers (over http no head, over https no
// handshake), and one that stops in mid-body: each must end the request once the stall limit
// passes, not hold it for ever.
TEST(HttpClient, StalledRequestsEndAtTheStallLimit) {
    SilentListener silent;
    LoopbackServer server;
    // The declared length is 1000 bytes, but only "some" is written at offset 0. The provider then
    // blocks until the server stops, so the client gets a head and four bytes and then nothing.
    server.routes().Get("/half", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&server](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write("some", 4);
                                     while (!server.stopping())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     // Returning false once the server is stopping releases the
                                     // handler thread so shutdown can finish.
                                     return false;
                                 });
    });
    server.start();

    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"no answer at all", silent.url("http", "/")},
        {"TLS handshake never answered", silent.url("https", "/")},
        {"body stops", server.url("/half")},
    };
    Client client(ClientOptions{.stall_limit = std::chrono::seconds(1)});
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto body = client.get_body(c.url);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(body) << c.name;
        EXPECT_EQ(body.error().kind, HttpError::Kind::Stalled) << c.name;
        EXPECT_EQ(body.error().text(), "operation timed out") << c.name;
        // Twenty seconds is far above the one-second limit, so this check catches a hang rather
        // than timing jitter.
        EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    }
}

// Answers one request with `pieces`, `pause` apart, then closes. Every wait ends early once
// the object goes, so a test that fails does not wait for the rest.
class Trickle {
  public:
    Trickle(std::vector<std::string> pieces, std::chrono::milliseconds pause)
        : pieces_(std::move(pieces)), pause_(pause) {
        // thread_ is declared last, so the listener, the pieces and ending_ are all initialised
        // before serve starts.
        thread_ = std::thread([this] { serve(); });
    }
    // Every loop in serve checks ending_, so setting it before join bounds how long destruction
    // waits.
    ~Trickle() {
        ending_ = true;
        thread_.join();
    }
    std::string url() const { return listener_.url("http", "/"); }

  private:
    void serve() {
        // Waits for a connection and gives up without serving if the object ends first.
        if (!support::ready_before(listener_.fd(), POLLIN, ending_)) return;
        const int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        (void)support::read_request_head(peer, ending_);
        for (std::size_t i = 0; i < pieces_.size() && !ending_; ++i) {
            // The first piece goes at once. Each later one waits pause_ in 10 ms sleeps, so
            // ending_ is noticed quickly.
            for (auto end = std::chrono::steady_clock::now() + (i > 0 ? pause_ : pause_.zero());
                 std::chrono::steady_clock::now() < end && !ending_;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A failed write, such as a client that has hung up, ends the serving early.
            if (::write(peer, pieces_[i].data(), pieces_[i].size()) < 0) break;
        }
        ::close(peer);
    }

    SilentListener listener_;
    std::vector<std::string> pieces_;
    std::chrono::milliseconds pause_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// A connection whose bytes keep coming is never cut, however slow it is overall: here a byte
// comes about every half of the stall limit, well below a byte a second, for twice the limit.
// The head's case sends no whole line for longer than the limit.
TEST(HttpClient, ASlowButLiveResponseIsNeverCut) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"head a piece at a time",
         {"HTTP/1.1 200 OK\r\nX-Slow: a", "b", "c", "d", "\r\nContent-Length: 2\r\n\r\nok"}},
        {"body a byte at a time",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\no", "k", "-", "o", "k"}},
    };
    // The pieces come 1.5 s apart, half of this limit. In the head case, the "X-Slow" line starts
    // at 0 s and is completed only by the last piece at 6 s, twice the limit, while bytes keep
    // arriving in between.
    Client client(ClientOptions{.stall_limit = 3s});
    for (const Case& c : cases) {
        // A new Trickle for each row, because each one answers a single request.
        Trickle server(c.pieces, 1500ms);
        auto body = client.get_body(server.url());
        EXPECT_TRUE(body) << c.name << ": " << body.error().text();
        if (body) {
            // Both bodies, "ok" and "ok-ok", end in 'k', so one check fits both rows.
            EXPECT_EQ(body->back(), 'k') << c.name;
        }
    }
}

TEST(HttpStatus, TextIsCodeAndStandardPhrase) {
    struct Case {
        long status;
        const char* text;
    };
    const Case cases[] = {
        {404, "404 Not Found"},
        {500, "500 Internal Server Error"},
        {418, "418 I'm a teapot"},
        {199, "199 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    // Codes with no standard phrase, such as 199 and 599, get the unknown-code marker after the
    // number.
    for (const Case& c : cases) EXPECT_EQ(status_text(c.status), c.text) << c.status;
}

}  // namespace
}  // namespace engine::http
