// The size of a response's head is bounded by the client itself, across a redirect chain's
// heads: a server that sends header lines for ever, slowly but steadily enough for the stall
// clock, fails its request as one that got no response head.
#include <gtest/gtest.h>

#include <string>

#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/http/fetch.hpp"
#include "engine/util/zip_builder.hpp"
#include "loopback_server.hpp"
#include "support/endless_head_server.hpp"

namespace engine::http {
namespace {

using support::EndlessHeadServer;

// libcurl's own bound, where a build has one, lies at 300 KiB of heads; ours lies below.
constexpr std::size_t kLibcurlBoundLines = 300;

// Redirects as often as the path's number says, each head padded with `lines` header
// lines of 1 KiB, then answers.
void serve_padded_redirects(engine::testing::LoopbackServer& server, int lines) {
    server.routes().Get(
        R"(/padded/(\d+))", [lines](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("arrived", "text/plain");
                return;
            }
            for (int i = 0; i < lines; ++i)
                res.set_header("X-Pad-" + std::to_string(i), std::string(1000, 'x'));
            res.set_redirect("/padded/" + std::to_string(left - 1));
        });
    server.start();
}

// On each of the engine's paths the failure is the client's text for a request that got no
// response head, and no file is left behind.
TEST(HeadBound, AnEndlessHeadFailsAsARequestWithoutResponse) {
    struct Case {
        const char* name;
        std::string (*run)(const std::string& url, const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"the client",
         [](const std::string& url, const std::filesystem::path&) {
             auto body = Client().get_body(url);
             if (body) return std::string("a body");
             return body.error().kind == HttpError::Kind::Request ? body.error().text()
                                                                  : "kind " + body.error().text();
         }},
        {"a document",
         [](const std::string& url, const std::filesystem::path&) {
             auto body = fetch_body(url, nullptr);
             if (body) return std::string("a body");
             return body.error().kind() == EngineError::Http ? body.error().display()
                                                             : "kind " + body.error().display();
         }},
        {"a planned download",
         [](const std::string& url, const std::filesystem::path& file) {
             auto done =
                 download_file(url, file, 0, "", nullptr, nullptr, DownloadPolicy{.attempts = 1});
             if (done) return std::string("a file");
             return done.error().kind() == EngineError::Http ? done.error().display()
                                                             : "kind " + done.error().display();
         }},
    };
    engine::test::TempDir folder("head-bound");
    for (const Case& c : cases) {
        EndlessHeadServer server;
        const std::string url = server.url("/doc.json");
        EXPECT_EQ(c.run(url, folder.path() / "doc.json"),
                  "error sending request for url (" + url + ")")
            << c.name;
        EXPECT_LT(server.lines_sent(), kLibcurlBoundLines)
            << c.name << ": the client's bound, not libcurl's";
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.name;
    }
}

// Two heads of 140 KiB each stay under libcurl's bound per chain but pass ours.
TEST(HeadBound, TheBoundCoversARedirectChainsHeads) {
    engine::testing::LoopbackServer server;
    serve_padded_redirects(server, 140);
    Client client;
    auto body = client.get_body(server.url("/padded/2"));
    ASSERT_FALSE(body) << "followed to " << *body;
    EXPECT_EQ(body.error().kind, HttpError::Kind::Request);
    EXPECT_EQ(body.error().text(),
              "error sending request for url (" + server.url("/padded/2") + ")");
}

}  // namespace
}  // namespace engine::http
