// The client over TLS, against loopback servers whose certificates come from the tests' own
// CA: whom it trusts, where it may be redirected, what it keeps between connections.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/http/client.hpp"
#include "loopback_server.hpp"
#include "support/https_server.hpp"
#include "support/test_ca.hpp"

namespace engine::http {
namespace {

using support::HttpsServer;
using support::TestCa;

ClientOptions trusting_test_ca() {
    return ClientOptions{.extra_trust_file = TestCa::shared().trust_file()};
}

void serve_document(HttpsServer& server) {
    server.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("the document", "text/plain");
    });
    server.start();
}

// Peer verification stays whole with the client's own trust store: only a certificate that
// leads to a trusted CA (directly or through the chain the server sends), valid now and
// naming the host, passes; each other one fails for its own reason.
TEST(HttpsClient, VerifiesThePeerAgainstTheTrustedCas) {
    struct Case {
        const char* name;
        support::Credentials credentials;
        const char* cause;  // part of libcurl's words; empty: the document arrives
    };
    Case cases[] = {
        {"trusted CA, this host", TestCa::shared().issue(), ""},
        {"another host's name", TestCa::shared().issue({.names = "DNS:elsewhere.invalid"}),
         "no alternative certificate subject name matches"},
        {"through an intermediate CA the server sends", TestCa::intermediate().issue({}, true), ""},
        {"through an intermediate CA the server leaves out", TestCa::intermediate().issue(),
         "unable to get local issuer certificate"},
        {"a CA nobody trusts", TestCa::other().issue(), "unable to get local issuer certificate"},
        {"expired",
         TestCa::shared().issue(
             {.valid_from = std::chrono::hours(-48), .valid_to = std::chrono::hours(-24)}),
         "certificate has expired"},
        {"not yet valid",
         TestCa::shared().issue(
             {.valid_from = std::chrono::hours(24), .valid_to = std::chrono::hours(48)}),
         "certificate is not yet valid"},
    };
    for (Case& c : cases) {
        HttpsServer server(std::move(c.credentials));
        serve_document(server);
        Client client(trusting_test_ca());
        auto body = client.get_body(server.url("/doc"));
        if (std::string(c.cause).empty()) {
            EXPECT_TRUE(body && *body == "the document")
                << c.name << ": " << (body ? *body : body.error().cause);
            continue;
        }
        ASSERT_FALSE(body) << c.name;
        EXPECT_EQ(body.error().kind, HttpError::Kind::Request) << c.name;
        EXPECT_NE(body.error().cause.find(c.cause), std::string::npos)
            << c.name << ": " << body.error().cause;
        EXPECT_EQ(server.requests(), 0u) << c.name;
    }
}

// The extra trust belongs to the client that names it: the process's other clients, the
// program's among them, keep trusting the system's CAs alone.
TEST(HttpsClient, AnExtraTrustFileServesOnlyItsClient) {
    HttpsServer server;
    serve_document(server);
    Client trusting(trusting_test_ca());
    Client plain;
    for (int round = 0; round < 2; ++round) {
        auto trusted = trusting.get_body(server.url("/doc"));
        EXPECT_TRUE(trusted) << "round " << round << ": " << trusted.error().cause;
        auto refused = plain.get_body(server.url("/doc"));
        ASSERT_FALSE(refused) << "round " << round;
        EXPECT_NE(refused.error().cause.find("unable to get local issuer certificate"),
                  std::string::npos)
            << refused.error().cause;
    }
}

// A request that began over TLS is never sent on without it, however many hops it takes
// first: one plain hop would let anyone on the path pick the document.
TEST(HttpsClient, ARedirectFromHttpsToHttpIsRefused) {
    engine::testing::LoopbackServer plain;
    std::atomic<int> plain_requests{0};
    plain.routes().Get("/doc", [&](const httplib::Request&, httplib::Response& res) {
        ++plain_requests;
        res.set_content("the document", "text/plain");
    });
    plain.start();
    HttpsServer secure;
    secure.routes().Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(plain.url("/doc"));
    });
    secure.routes().Get("/hop", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(secure.url("/to-plain"));
    });
    secure.start();

    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"straight to http", secure.url("/to-plain")},
        {"over another https hop", secure.url("/hop")},
    };
    Client client(trusting_test_ca());
    for (const Case& c : cases) {
        auto body = client.get_body(c.url);
        if (body) {
            ADD_FAILURE() << c.name << ": followed to " << *body;
            continue;
        }
        EXPECT_EQ(body.error().kind, HttpError::Kind::Redirect) << c.name;
        EXPECT_EQ(body.error().text(), "error following redirect") << c.name;
    }
    EXPECT_EQ(plain_requests, 0);
}

// A second connection of one client to a server resumes the TLS session of the first
// instead of a full handshake, whichever of the client's transfer handles opens it.
TEST(HttpsClient, AnotherConnectionOfTheClientResumesItsTlsSession) {
    HttpsServer server;
    std::mutex mutex;
    std::condition_variable changed;
    bool other_came = false;
    server.routes().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("the document", "text/plain");
    });
    // Holds its connection, and the handle that asked, until the other request has come.
    server.routes().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return other_came; });
        res.set_content("held", "text/plain");
    });
    server.routes().Get("/other", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        other_came = true;
        changed.notify_all();
        res.set_content("other", "text/plain");
    });
    server.start();
    Client client(trusting_test_ca());
    ASSERT_TRUE(client.get_body(server.url("/doc")));

    std::thread held([&] { EXPECT_TRUE(client.get_body(server.url("/held"))); });
    while (server.requests() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(client.get_body(server.url("/other")));
    held.join();

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(seen[1].peer_port, seen[0].peer_port) << "the first connection, reused";
    EXPECT_FALSE(seen[0].resumed);
    EXPECT_EQ(seen[2].path, "/other");
    EXPECT_TRUE(seen[2].resumed) << "a full handshake for the second connection";
}

}  // namespace
}  // namespace engine::http
