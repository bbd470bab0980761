// The back-end's GET against the body's own consumer failing: what it throws ends the request
// in the launcher's own words, never through the HTTP library and never in a library's text.
#include "launcher/net/http_get.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "launcher/commands/escaped_failure.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {

TEST(HttpGet, ABodyObserverThatThrowsFailsInTheLaunchersWords) {
    testing::LoopbackServer server;
    server.server().Get("/doc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("some document", "application/json");
    });
    server.start();
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::string_view text;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, kOutOfMemory},
        {"no thread",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         kNoResources},
        {"a library's failure", [] { throw std::runtime_error("boom"); }, kInternalFailure},
    };
    engine::http::Client client;
    for (const Case& c : cases) {
        std::expected<std::uint64_t, AppError> got;
        EXPECT_NO_THROW(got = http_get_stream(client, server.base() + "/doc", kDocumentLimit,
                                              [&](std::string_view) { c.thrower(); }))
            << c.name;
        EXPECT_FALSE(got) << c.name;
        if (!got) {
            EXPECT_EQ(got.error().display(), c.text) << c.name;
        }
        // The client goes on serving.
        auto next = http_get(client, server.base() + "/doc");
        EXPECT_TRUE(next && *next == "some document") << c.name;
    }
}

}  // namespace
}  // namespace launcher
