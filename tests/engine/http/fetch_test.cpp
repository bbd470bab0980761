#include "engine/http/fetch.hpp"

#include <gtest/gtest.h>

#include "engine/minecraft/asset_index.hpp"
#include "loopback_server.hpp"

namespace engine {
namespace {

using engine::testing::LoopbackServer;

TEST(Fetch, ReadsTheDocumentWhateverTheStatus) {
    LoopbackServer server;
    const std::string document = R"({"objects":{"a":{"hash":"ab12","size":3}}})";
    auto serve = [&](const std::string& path, int status, std::string body, const char* type) {
        server.routes().Get(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, type);
        });
    };
    serve("/ok", 200, document, "application/json");
    serve("/error-with-document", 500, document, "application/json");
    serve("/error-page", 502, "<html><body>Bad Gateway</body></html>", "text/html");
    serve("/trailing", 200, document + " x", "application/json");
    serve("/wrong-shape", 200, R"({"objects":[]})", "application/json");
    server.start();

    LoopbackServer gone;
    gone.start();
    const std::string refused = gone.url("/ok");
    gone.stop();

    struct Case {
        const char* name;
        std::string url;
        std::string error;  // empty: the document is read
    };
    const Case cases[] = {
        {"success", server.url("/ok"), ""},
        {"server error with a valid document", server.url("/error-with-document"), ""},
        {"HTML error page", server.url("/error-page"), "error decoding response body"},
        {"text after the document", server.url("/trailing"), "error decoding response body"},
        {"document of another shape", server.url("/wrong-shape"), "error decoding response body"},
        {"nobody listening", refused, "error sending request for url (" + refused + ")"},
        {"not an address", "::", "builder error"},
    };
    const AssetIndexDocument expected{{{"a", {"ab12", 3}}}, std::nullopt, std::nullopt};
    for (bool shared : {false, true}) {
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

}  // namespace
}  // namespace engine
