// The back-end's requests and a Play's first one against a server whose head never ends:
// each fails once the client's bound on heads has passed, with the page's text for a
// request that got no response.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/mods/sha256.hpp"
#include "launcher/support.hpp"
#include "support/endless_head_server.hpp"

namespace launcher {
namespace {

using support::EndlessHeadServer;
using testing::Call;
using testing::IsolatedHome;
using testing::LoopbackServer;
using testing::RecordingSink;

// libcurl's own bound, where a build has one, lies at 300 KiB of heads.
constexpr std::size_t kLibcurlBoundLines = 300;

TEST(EndlessHead, EachPathFailsAsARequestWithoutResponse) {
    struct Case {
        const char* name;
        std::string command;
        std::string args;
        std::string path;    // of the request the endless server gets
        std::string prefix;  // of the page's text
        bool mod = false;    // the manifest comes from a sound server, the mod does not
    };
    const Case cases[] = {
        {"status", "get_status", "{}", "/status.json", "сеть: "},
        {"manifest", "get_manifest", "{}", "/launcher-manifest.json", "сеть: "},
        {"mod", "sync_mods", "{}", "/mods/a.jar", "сеть: ", true},
        {"a Play's version manifest", "launch_game", R"({"opts":{"nick":"Steve","ram_mb":256}})",
         "/mc/game/version_manifest_v2.json", "установка игры: "},
    };
    for (const Case& c : cases) {
        EndlessHeadServer endless;
        LoopbackServer endpoint;
        const std::string manifest =
            R"({"project":"P","launcher_version":"1","mods":{"version":"1","files":[)"
            R"({"path":"a.jar","size":1,"sha256":")" +
            sha256_hex("a") + R"(","url":)" + engine::json::quote(endless.url("/mods/a.jar")) +
            "}]}}";
        endpoint.server().Get("/launcher-manifest.json",
                              [&](const httplib::Request&, httplib::Response& res) {
                                  res.set_content(manifest, "application/json");
                              });
        endpoint.start();
        IsolatedHome home;
        RecordingSink sink;
        engine::Deployment deployment = endpoint.deployment();
        if (!c.mod) deployment.server_endpoint = endless.base();
        deployment.piston_meta = endless.base();
        Dispatcher dispatcher(deployment, sink);
        Call call(c.command, c.args);
        ASSERT_TRUE(dispatcher.dispatch_command(call.invocation())) << c.name;
        const auto answer = call.wait();
        EXPECT_FALSE(answer.resolved) << c.name;
        EXPECT_EQ(answer.json, engine::json::quote(c.prefix + "error sending request for url (" +
                                                   endless.url(c.path) + ")"))
            << c.name;
        EXPECT_LT(endless.lines_sent(), kLibcurlBoundLines) << c.name;
        EXPECT_FALSE(std::filesystem::exists(home.mods() / "a.jar")) << c.name;
    }
}

}  // namespace
}  // namespace launcher
