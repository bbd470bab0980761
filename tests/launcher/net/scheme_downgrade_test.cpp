// The back-end's requests and a Play's first one, begun over TLS and redirected to plain
// http, where the right document waits: each is refused before it is sent on, as the other
// redirects the client will not follow are.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/mods/sha256.hpp"
#include "launcher/support.hpp"
#include "support/https_server.hpp"

namespace launcher {
namespace {

using support::HttpsServer;
using testing::Call;
using testing::IsolatedHome;
using testing::LoopbackServer;
using testing::RecordingSink;

const std::string kStatus =
    R"({"online":true,"motd":"m","version":"1.20.1","latency_ms":1,"players":{"online":1,"max":2}})";

std::string manifest_naming(const std::string& mod_url) {
    return R"({"project":"P","launcher_version":"1","mods":{"version":"1","files":[)"
           R"({"path":"a.jar","size":1,"sha256":")" +
           sha256_hex("a") + R"(","url":)" + engine::json::quote(mod_url) + "}]}}";
}

TEST(SchemeDowngrade, ARequestBegunOverTlsIsNotFollowedToPlainHttp) {
    // The plain server holds every document as it should be; those naming another address
    // name one of its own.
    LoopbackServer plain;
    std::atomic<int> plain_requests{0};
    const auto serve = [&](const std::string& path, std::function<std::string()> bytes) {
        plain.server().Get(
            path, [&plain_requests, bytes](const httplib::Request&, httplib::Response& res) {
                ++plain_requests;
                res.set_content(bytes(), "application/json");
            });
    };
    serve("/status.json", [] { return kStatus; });
    serve("/launcher-manifest.json", [&] { return manifest_naming(plain.base() + "/mods/a.jar"); });
    serve("/mods/a.jar", [] { return std::string("a"); });
    serve("/mc/game/version_manifest_v2.json", [&] {
        return R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[{"id":"1.20.1",)"
               R"("type":"release","url":")" +
               plain.base() +
               R"(/v1/packages/1.20.1.json","time":"2023-06-12T13:25:51+00:00",)"
               R"("releaseTime":"2023-06-07T09:35:21+00:00"}]})";
    });
    plain.start();

    // Every path of this one sends the request on to the plain server.
    HttpsServer redirecting;
    redirecting.routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(plain.base() + req.path);
    });
    redirecting.start();
    // This one serves its manifest over TLS; the mod it names lies behind the redirect.
    HttpsServer mods_endpoint;
    const std::string listed = manifest_naming(redirecting.url("/mods/a.jar"));
    mods_endpoint.routes().Get("/launcher-manifest.json",
                               [&](const httplib::Request&, httplib::Response& res) {
                                   res.set_content(listed, "application/json");
                               });
    mods_endpoint.start();

    const std::string refused = engine::json::quote("сеть: error following redirect");
    struct Case {
        const char* name;
        std::string endpoint;
        std::string command;
        std::string args;
        std::string answer;
    };
    const Case cases[] = {
        {"status", redirecting.base(), "get_status", "{}", refused},
        {"manifest", redirecting.base(), "get_manifest", "{}", refused},
        {"mod", mods_endpoint.base(), "sync_mods", "{}", refused},
        {"a Play's version manifest", redirecting.base(), "launch_game",
         R"({"opts":{"nick":"Steve","ram_mb":256}})",
         engine::json::quote("установка игры: error following redirect")},
    };
    DispatcherOptions options;
    options.http.extra_trust_file = support::TestCa::shared().trust_file();
    for (const Case& c : cases) {
        IsolatedHome home;
        RecordingSink sink;
        engine::Deployment deployment = plain.deployment();
        deployment.server_endpoint = c.endpoint;
        deployment.piston_meta = c.endpoint;
        Dispatcher dispatcher(deployment, sink, options);
        Call call(c.command, c.args);
        ASSERT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        const auto answer = call.wait();
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, c.answer) << c.name;
        EXPECT_EQ(plain_requests, 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(home.mods() / "a.jar")) << c.name;
    }
}

}  // namespace
}  // namespace launcher
