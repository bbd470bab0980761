// The back-end's requests against servers that misbehave: no answer, a stall, an endless
// body, a huge declared length. Every request ends with the page's text, and nothing the
// server claims decides how much memory, time or disk a request takes.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/http/client.hpp"
#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/launch/game_engine.hpp"
#include "launcher/launch/launch_game.hpp"
#include "launcher/mods/sha256.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::Call;
using testing::IsolatedHome;
using testing::LoopbackServer;
using testing::RawServer;
using testing::RecordingSink;

DispatcherOptions short_stall() {
    DispatcherOptions options;
    options.http.stall_limit = 1s;
    return options;
}

const std::string kStalled = engine::json::quote("сеть: operation timed out");
const std::string kBodyFailure = engine::json::quote("сеть: request or response body error");

struct Hostile {
    const char* name;
    std::string head;
    RawServer::Then then;
    std::string answer;
    bool tls = false;  // asked over https, so the server's silence is a handshake's
};

// The server's address with the case's scheme.
std::string base_of(const RawServer& server, const Hostile& hostile) {
    const std::string base = server.base();
    return hostile.tls ? "https" + base.substr(base.find(':')) : base;
}

// Endless bodies come in pieces of 64 KiB; each server's failure is the answer given.
std::vector<Hostile> hostile_servers() {
    using Then = RawServer::Then;
    return {
        {"never answers", "", Then::hold, kStalled},
        {"TLS handshake never answered", "", Then::hold, kStalled, true},
        {"stalls in the head", "HTTP/1.1 200 OK\r\nContent-Le", Then::hold, kStalled},
        {"stalls in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[true,", Then::hold,
         kStalled},
        {"endless body", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", Then::repeat,
         kBodyFailure},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Then::repeat,
         kBodyFailure},
        {"huge declared length", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000000\r\n\r\n",
         Then::repeat, kBodyFailure},
    };
}

// The piece an endless server repeats: for a chunked head, whole chunks of it.
std::string endless_piece(const Hostile& server) {
    const std::string bytes(64 << 10, 'x');
    if (server.head.find("chunked") != std::string::npos) return "10000\r\n" + bytes + "\r\n";
    return bytes;
}

TEST(RequestLimits, DocumentsFromAMisbehavingServerFailWithTheClientsText) {
    for (const Hostile& hostile : hostile_servers()) {
        RawServer server(hostile.head, hostile.then, endless_piece(hostile));
        IsolatedHome home;
        RecordingSink sink;
        engine::Deployment deployment = server.deployment();
        deployment.server_endpoint = base_of(server, hostile);
        Dispatcher dispatcher(deployment, sink, short_stall());
        std::vector<Call> calls{Call("get_status"), Call("get_manifest"), Call("sync_mods")};
        for (const Call& call : calls) EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
        for (const Call& call : calls) {
            const auto answer = call.wait();
            EXPECT_FALSE(answer.resolved) << hostile.name;
            EXPECT_EQ(answer.json, hostile.answer) << hostile.name;
            EXPECT_EQ(answer.calls, 1) << hostile.name;
        }
        EXPECT_TRUE(sink.events().empty()) << hostile.name;
        EXPECT_FALSE(fs::exists(home.mods())) << hostile.name << ": nothing changed";
    }
}

// A mod server that misbehaves while the manifest comes from a sound one.
class HostileMod : public ::testing::Test {
  protected:
    void publish(const std::string& url, std::uint64_t size) {
        manifest_ = R"({"project":"P","launcher_version":"1","mods":{"version":"1","files":[)"
                    R"({"path":"a.jar","size":)" +
                    std::to_string(size) + R"(,"sha256":")" + sha256_hex("a") + R"(","url":)" +
                    engine::json::quote(url) + "}]}}";
    }
    void SetUp() override {
        endpoint_.server().Get("/launcher-manifest.json",
                               [this](const httplib::Request&, httplib::Response& res) {
                                   res.set_content(manifest_, "application/json");
                               });
        endpoint_.start();
    }
    testing::Answer sync() {
        Dispatcher dispatcher(endpoint_.deployment(), sink_, short_stall());
        Call call("sync_mods");
        dispatcher.dispatch_command(call.invocation());
        return call.wait();
    }
    std::vector<std::string> stages() const {
        std::vector<std::string> found;
        for (const auto& event : sink_.events_named("sync://progress")) {
            const auto start = event.payload.find(":\"") + 2;
            found.push_back(event.payload.substr(start, event.payload.find('"', start) - start));
        }
        return found;
    }
    std::vector<std::string> mod_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(home_.mods()))
            names.push_back(fs::relative(entry.path(), home_.mods()).generic_string());
        return names;
    }

    IsolatedHome home_;
    RecordingSink sink_;
    std::string manifest_;
    // Last, so it stops before the manifest its handler reads goes.
    LoopbackServer endpoint_;
};

TEST_F(HostileMod, AModFromAMisbehavingServerFailsAndLeavesNoFile) {
    for (const Hostile& hostile : hostile_servers()) {
        RawServer server(hostile.head, hostile.then, endless_piece(hostile));
        publish(base_of(server, hostile) + "/a.jar", 1);
        const std::size_t before = stages().size();
        const auto answer = sync();
        EXPECT_FALSE(answer.resolved) << hostile.name;
        EXPECT_EQ(answer.json, hostile.answer) << hostile.name;
        const auto all = stages();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  (std::vector<std::string>{"check", "download"}))
            << hostile.name;
        EXPECT_TRUE(mod_names().empty()) << hostile.name << ": no target, no temporary";
    }
}

// The real engine with a shortened stall limit for every request of its installs.
class ShortStallEngine final : public GameEngine {
  public:
    explicit ShortStallEngine(const engine::Deployment& deployment)
        : real_(make_engine(deployment)) {}
    std::unique_ptr<engine::Loader> fabric_loader(std::string version) override {
        return real_->fabric_loader(std::move(version));
    }
    std::expected<void, engine::EngineError> install(
        const engine::EngineConfig& config,
        const std::shared_ptr<engine::Emitter>& emitter) override {
        engine::EngineConfig shortened = config.without_loader();
        shortened.loader = real_->fabric_loader(std::string(kFabricVersion));
        shortened.client = std::make_shared<engine::http::Client>(short_stall().http);
        return real_->install(shortened, emitter);
    }
    std::expected<std::unique_ptr<RunningGame>, engine::EngineError> launch(
        const engine::EngineConfig& config,
        const std::shared_ptr<engine::Emitter>& emitter) override {
        return real_->launch(config, emitter);
    }

  private:
    std::shared_ptr<GameEngine> real_;
};

// Every install, complete or not, asks for the version manifest first: a publisher that takes
// the connection and never completes the handshake ends the Play with the install's time-out.
TEST(RequestLimits, APlayAgainstAPublisherThatNeverAnswersEndsWithTheTimeout) {
    RawServer silent("");
    engine::Deployment deployment = silent.deployment();
    deployment.piston_meta = "https" + silent.base().substr(4);
    IsolatedHome home;
    RecordingSink sink;
    Dispatcher dispatcher(deployment, sink, std::make_shared<ShortStallEngine>(deployment),
                          short_stall());
    Call call("launch_game", R"({"opts":{"nick":"Steve","ram_mb":1024}})");
    EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
    const auto answer = call.wait();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, engine::json::quote("установка игры: Timeout error"));
    EXPECT_GE(silent.connections(), 1);
}

// Resident memory at its peak since the last reset, in bytes.
std::uint64_t peak_resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

std::uint64_t resident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST_F(HostileMod, AnEndlessModStreamsToDiskAndStopsPastItsStatedSize) {
    RawServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", RawServer::Then::repeat,
                     std::string(64 << 10, 'x'));
    publish(server.base() + "/a.jar", 16 << 20);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak starts again from here
    }
    const std::uint64_t start = resident();
    const auto answer = sync();
    EXPECT_EQ(answer.json, kBodyFailure);
    // The body ran to 80 MiB before it was stopped; none of it was held in memory.
    const std::uint64_t peak = peak_resident();
    EXPECT_LT(peak, start + (32ull << 20)) << "peak " << peak << ", start " << start;
    EXPECT_TRUE(mod_names().empty());
}

}  // namespace
}  // namespace launcher
