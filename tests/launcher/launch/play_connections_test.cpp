// A Play on a complete install over TLS, through the dispatcher with the real engine: its
// requests share the connections they can.
#include <gtest/gtest.h>

#include "engine/install/install_fixture.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/support.hpp"
#include "support/https_server.hpp"

namespace launcher {
namespace {

using support::HttpsServer;
using testing::Call;
using testing::IsolatedHome;
using testing::RecordingSink;

constexpr const char* kPlay = R"({"opts":{"nick":"Steve","ram_mb":256,"java_path":null}})";

testing::Answer play(Dispatcher& dispatcher, RecordingSink& sink) {
    Call call("launch_game", kPlay);
    EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
    const auto answer = call.wait();
    if (answer.resolved) {
        EXPECT_TRUE(sink.wait_for("game://closed", 1));
    }
    return answer;
}

// On a complete install a Play asks for three documents: the version manifest and, from the
// same host, the runtime's manifest; the runtime index from another. Each host is reached
// over one connection, not one per request.
TEST(PlayConnections, APlayOnACompleteInstallOpensOneConnectionPerHost) {
    engine::test::PublisherFixture publisher;
    if (!publisher.failure.empty()) GTEST_FAIL() << publisher.failure;
    IsolatedHome home;
    engine::Deployment deployment = publisher.deployment();
    {
        RecordingSink sink;
        Dispatcher installing(deployment, sink);
        const auto installed = play(installing, sink);
        ASSERT_TRUE(installed.resolved) << installed.json;
    }

    // The same documents over TLS, from two hosts as the publisher serves them.
    HttpsServer piston;
    HttpsServer launcher_meta;
    const auto serve = [&](HttpsServer& server, const std::string& key, std::string bytes) {
        server.routes().Get(publisher.route_of(key),
                            [bytes](const httplib::Request&, httplib::Response& res) {
                                res.set_content(bytes, "application/json");
                            });
    };
    serve(piston, "manifest", publisher.bytes_of("manifest"));
    serve(piston, "runtime-linux", publisher.bytes_of("runtime-linux"));
    piston.start();
    std::string index = publisher.bytes_of("runtime-index");
    for (std::size_t at; (at = index.find(publisher.base)) != std::string::npos;)
        index.replace(at, publisher.base.size(), piston.base());
    serve(launcher_meta, "runtime-index", index);
    launcher_meta.start();
    deployment.piston_meta = piston.base();
    deployment.launcher_meta = launcher_meta.base();
    publisher.take_log();

    DispatcherOptions options;
    options.http.extra_trust_file = support::TestCa::shared().trust_file();
    RecordingSink sink;
    Dispatcher dispatcher(deployment, sink, options);
    const auto answer = play(dispatcher, sink);
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(piston.requests(), 2u);
    EXPECT_EQ(launcher_meta.requests(), 1u);
    EXPECT_EQ(piston.connections(), 1u);
    EXPECT_EQ(launcher_meta.connections(), 1u);
    EXPECT_TRUE(publisher.take_log().empty()) << "the install was complete";
}

}  // namespace
}  // namespace launcher
