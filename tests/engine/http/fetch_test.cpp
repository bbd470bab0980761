/*
 * Checks how fetch<AssetIndexDocument> and fetch_body against loopback servers end: with a decoded
 * document, or with an EngineError of a given kind and display text. The first test serves fixed
 * bodies under several statuses and expects any body that decodes to be returned even with status
 * 500. Anything that does not decode, and any failure to connect, is an Http error. The second
 * gives the client a one-second stall limit and expects Timeout whichever phase the server stalls
 * in. The third expects bodies past kDocumentLimit to fail as body errors while it counts what the
 * server sent.
 */
#include "engine/http/fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/minecraft/asset_index.hpp"
#include "loopback_server.hpp"

namespace engine {
namespace {

using engine::testing::LoopbackServer;
using engine::testing::SilentListener;
using namespace std::chrono_literals;

TEST(Fetch, ReadsTheDocumentWhateverTheStatus) {
    LoopbackServer server;
    const std::string document = R"({"objects":{"a":{"hash":"ab12","size":3}}})";
    // The outer lambda takes the server by reference, but the handler copies status, body and type
    // by value, so each route keeps its own data after serve returns.
    auto serve = [&](const std::string& path, int status, std::string body, const char* type) {
        server.routes().Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    };
    serve("/ok", 200, document, "application/json");
    serve("/error-with-document", 500, document, "application/json");
    serve("/error-page", 502, "<html><body>Bad Gateway</body></html>", "text/html");
    // A complete, valid document followed by " x": decoding must reject trailing text rather than
    // stop at the first complete value.
    serve("/trailing", 200, document + " x", "application/json");
    // Valid JSON whose "objects" is an array instead of a map fails with the same text as an
    // unparsable body.
    serve("/wrong-shape", 200, R"({"objects":[]})", "application/json");
    server.start();

    // Started only to get a URL, then stopped, so nothing answers at that address and the request
    // cannot be sent.
    LoopbackServer gone;
    gone.start();
    const std::string refused = gone.url("/ok");
    gone.stop();

    struct Case {
        const char* name;
        std::string url;
        std::string error;  // empty: the document is read
    };
    // An empty error means the case must decode; otherwise the expected display text is compared
    // exactly, including the URL for a refused connection.
    const Case cases[] = {
        {"success", server.url("/ok"), ""},
        {"server error with a valid document", server.url("/error-with-document"), ""},
        {"HTML error page", server.url("/error-page"), "error decoding response body"},
        {"text after the document", server.url("/trailing"), "error decoding response body"},
        {"document of another shape", server.url("/wrong-shape"), "error decoding response body"},
        {"nobody listening", refused, "error sending request for url (" + refused + ")"},
        {"not an address", "::", "builder error"},
    };
    // The decoded form of the served document: one object "a" with hash "ab12" and size 3, and
    // both optional fields left empty.
    const AssetIndexDocument expected{{{"a", {"ab12", 3}}}, std::nullopt, std::nullopt};
    for (bool shared : {false, true}) {
        // Every case runs twice, once with a null client and once with one client shared across
        // all cases, and both runs must give the same results.
        auto client = shared ? std::make_shared<http::Client>() : nullptr;
        for (const Case& c : cases) {
            auto got = fetch<AssetIndexDocument>(c.url, client);
            if (c.error.empty()) {
                ASSERT_TRUE(got) << c.name << ": " << got.error().display();
                EXPECT_EQ(*got, expected) << c.name;
            } else {
                ASSERT_FALSE(got) << c.name;
                EXPECT_EQ(got.error().kind(), EngineError::Http) << c.name;
                EXPECT_EQ(got.error().display(), c.error) << c.name;
            }
        }
    }
}

// A document that stops coming ends at the client's stall limit as the engine's time-out,
// whatever phase it stopped in.
TEST(Fetch, StalledDocumentEndsWithTheEnginesTimeout) {
    SilentListener silent;
    LoopbackServer server;
    // Reads the request but holds back the head until the server shuts down, so the client waits
    // with nothing arriving.
    server.routes().Get("/late-head", [&server](const httplib::Request&, httplib::Response& res) {
        while (!server.stopping()) std::this_thread::sleep_for(20ms);
        res.set_content("{}", "application/json");
    });
    server.routes().Get("/half", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(40, "application/json",
                                 [&server](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Sends the first 12 of the 40 declared bytes,
                                     // `{"objects":{`, then blocks until shutdown and returns
                                     // false to abort the body.
                                     if (offset == 0) return sink.write(R"({"objects":{)", 12);
                                     while (!server.stopping()) std::this_thread::sleep_for(20ms);
                                     return false;
                                 });
    });
    server.start();

    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"connection taken, never answered", silent.url("http")},
        {"TLS handshake never answered", silent.url("https")},
        {"request read, no head", server.url("/late-head")},
        {"body stops half-way", server.url("/half")},
    };
    // One shared client with a one-second stall limit serves all four cases.
    auto client = std::make_shared<http::Client>(http::ClientOptions{.stall_limit = 1s});
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        auto got = fetch<AssetIndexDocument>(c.url, client);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind(), EngineError::Timeout) << c.name;
        EXPECT_EQ(got.error().display(), "Timeout error") << c.name;
        // Thirty seconds is far above the one-second limit; it only catches a request that hangs
        // instead of ending at its stall limit.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
    }
}

// A document is read whole into memory, so its size is bounded: a body past the limit, or a
// length claimed past it, ends the request as a body error before the limit is read.
TEST(Fetch, DocumentPastTheLimitIsABodyError) {
    // Sends this much at most, then ends: a client without a limit would read it all.
    constexpr std::size_t kGuard = 2 * kDocumentLimit;
    // Static, so the provider lambdas can use it without capturing it; 256 KiB per write.
    static const std::string block(256 * 1024, ' ');
    // Counts bytes handed to the sink, added before each write, so it bounds from above what
    // reached the socket.
    std::atomic<std::size_t> sent{0};
    // After the count its handlers touch, so it stops before that goes.
    LoopbackServer server;
    server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             // Stops after kGuard bytes, or when the server is
                                             // stopping, so shutdown is never held up by a client
                                             // that keeps reading.
                                             if (offset >= kGuard || server.stopping()) {
                                                 sink.done();
                                                 return true;
                                             }
                                             sent += block.size();
                                             return sink.write(block.data(), block.size());
                                         });
    });
    // Declares a length of 2^40 bytes, so the client may refuse on the claim alone, before any
    // large amount arrives.
    server.routes().Get("/claims-a-terabyte", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(std::size_t{1} << 40, "application/json",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Returning false aborts the response once the guard is
                                     // reached, since the claimed length can never be delivered.
                                     if (offset >= kGuard || server.stopping()) return false;
                                     sent += block.size();
                                     return sink.write(block.data(), block.size());
                                 });
    });
    server.start();

    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {{"endless body", "/endless"},
                          {"a terabyte claimed", "/claims-a-terabyte"}};
    for (bool shared : {false, true}) {
        auto client = shared ? std::make_shared<http::Client>() : nullptr;
        for (const Case& c : cases) {
            // Reset per case so each bound check sees only its own request's bytes.
            sent = 0;
            auto got = fetch_body(server.url(c.path), client);
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind(), EngineError::Http) << c.name;
            EXPECT_EQ(got.error().display(), "request or response body error") << c.name;
            // What the kernel's socket buffers took beyond what was read is all the slack.
            EXPECT_LT(sent.load(), kDocumentLimit + (16u << 20)) << c.name;
        }
    }
}

}  // namespace
}  // namespace engine
