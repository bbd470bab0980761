// Every metadata request of an install ends once its server stops sending, as the engine's
// time-out, through the client the configuration hands in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/http/client.hpp"
#include "engine/minecraft/install.hpp"
#include "engine/minecraft/loader/fabric.hpp"
#include "engine/util/zip_builder.hpp"
#include "loopback_server.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Directory holding the install document templates the publisher serves.
const fs::path kDocuments = fs::path(VK_FIXTURES) / "engine" / "install";

// The install documents at their routes, with every file they name given a made-up address,
// digest and size: these installs end before any file is downloaded. One route can be made
// to stall, either before its head or half-way through its body. The server's workers read
// the templates (fixed before start) and the stall under `mutex_`.
class StallingPublisher {
  public:
    // Where the stalled route stops: before sending any head, or after half its body.
    enum class Stall { BeforeHead, MidBody };

    // Registers eight templates, then one catch-all route that serves them all; base_ is read once
    // after start and used when filling every document.
    StallingPublisher() {
        document("/mc/game/version_manifest_v2.json", "version_manifest_v2.json");
        document("/v1/packages/1.20.1.json", "1.20.1.json");
        document("/v1/packages/fixture-5.json", "asset_index.json");
        document(std::string(kJavaRuntimeIndexPath), "java_runtime_all.json");
        document("/v1/packages/runtime/manifest.json", "runtime_manifest_linux.json");
        document("/v2/versions/loader", "fabric_loaders.json");
        document("/v2/versions/game", "fabric_games.json");
        document("/v2/versions/loader/1.20.1/0.18.4/profile/json", "fabric_profile.json");
        server_.routes().Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        server_.start();
        base_ = server_.url("");
    }

    // Clearing asked_ here makes was_asked report only requests made since this stall was set.
    void stall(std::string route, Stall how) {
        std::lock_guard hold(mutex_);
        stalled_ = std::move(route);
        how_ = how;
        asked_.clear();
    }
    bool was_asked(const std::string& route) const {
        std::lock_guard hold(mutex_);
        return asked_.contains(route);
    }
    // The template routes, so the test can check its cases cover every document the publisher
    // knows.
    std::set<std::string> routes() const {
        std::set<std::string> all;
        for (const auto& [route, text] : templates_) all.insert(route);
        return all;
    }

    // An offline, linux_x64 install of 1.20.1 with the Fabric 0.18.4 loader, its endpoints all
    // pointing at this server, requesting through the client passed in.
    EngineConfig config(const fs::path& game_dir, std::shared_ptr<http::Client> client) const {
        EngineConfig c = EngineConfig::make(game_dir, "1.20.1",
                                            Authentication{Authentication::Offline{"S", {}}});
        c.platform = Platform::linux_x64();
        c.endpoints = Endpoints{base_, base_, base_ + "/objects", base_ + "/v2/"};
        c.loader = std::make_unique<Fabric>("0.18.4", base_ + "/v2/");
        c.client = std::move(client);
        return c;
    }

  private:
    void document(const std::string& route, const std::string& file) {
        templates_[route] = test::read_bytes(kDocuments / file);
    }

    // The documents' own addresses lead to their routes; every other file is made up.
    std::string filled(std::string text) const {
        // Runs first: otherwise the generic "@URL:" pass below would turn these document addresses
        // into made-up /files/ paths.
        for (const auto& [mark, route] :
             {std::pair{"@URL:version-1.20.1@", "/v1/packages/1.20.1.json"},
              std::pair{"@URL:asset-index@", "/v1/packages/fixture-5.json"},
              std::pair{"@URL:runtime-linux@", "/v1/packages/runtime/manifest.json"}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, std::string_view(mark).size(), "@BASE@" + std::string(route));
        for (const auto& [mark, value] :
             {std::pair{"@URL:", std::string()}, std::pair{"@SHA1:", std::string(40, '0')},
              std::pair{"@SIZE:", std::string("1")}}) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
                const std::size_t key = at + std::string_view(mark).size();
                // The key runs up to the next '@'; for "@SHA1:x@" at is 0, key is 6 and end is 7,
                // so all 8 characters are replaced with 40 zeros.
                const std::size_t end = text.find('@', key);
                const std::string made_up =
                    value.empty() ? "@BASE@/files/" + text.substr(key, end - key) : value;
                text.replace(at, end + 1 - at, made_up);
            }
        }
        // Markers are dropped: 7 is the length of "@FLAGS@".
        for (std::size_t at; (at = text.find("@FLAGS@")) != std::string::npos;)
            text.replace(at, 7, "");
        // Done last so it also expands every "@BASE@" inserted by the passes above; 6 is the
        // marker's length.
        for (std::size_t at; (at = text.find("@BASE@")) != std::string::npos;)
            text.replace(at, 6, base_);
        return text;
    }

    // Records the path and copies the stall settings under the lock, then builds the answer
    // unlocked so a stalled worker blocks nobody else.
    void serve(const httplib::Request& req, httplib::Response& res) {
        bool stalls = false;
        Stall how = Stall::BeforeHead;
        {
            std::lock_guard hold(mutex_);
            asked_.insert(req.path);
            stalls = req.path == stalled_;
            how = how_;
        }
        const auto found = templates_.find(req.path);
        // Any route without a template gets a bare 404.
        if (found == templates_.end()) {
            res.status = 404;
            return;
        }
        const std::string body = filled(found->second);
        if (!stalls) {
            res.set_content(body, "application/json");
            return;
        }
        // Holds the whole response until the server stops.
        if (how == Stall::BeforeHead) {
            wait_for_the_end();
            res.set_content(body, "application/json");
            return;
        }
        // Declares the full size but writes only the first half on the first call; the next call
        // blocks until shutdown and returns false to abort.
        res.set_content_provider(body.size(), "application/json",
                                 [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) {
                                         wait_for_the_end();
                                         return false;
                                     }
                                     return sink.write(body.data(), body.size() / 2);
                                 });
    }

    // Polls every 20 ms until the server is stopping, so a stalled handler ends when the publisher
    // is destroyed.
    void wait_for_the_end() const {
        while (!server_.stopping()) std::this_thread::sleep_for(20ms);
    }

    std::map<std::string, std::string> templates_;  // route -> document template
    mutable std::mutex mutex_;                      // guards stalled_, how_, asked_
    std::string stalled_;
    Stall how_ = Stall::BeforeHead;
    std::set<std::string> asked_;
    std::string base_;
    // Last, so it stops before anything its handlers read goes.
    testing::LoopbackServer server_;
};

TEST(InstallRequests, EveryMetadataStallEndsWithTheTimeout) {
    using Stall = StallingPublisher::Stall;
    StallingPublisher publisher;
    struct Case {
        const char* name;
        std::string route;
        Stall how;
    };
    const Case cases[] = {
        {"version manifest", "/mc/game/version_manifest_v2.json", Stall::BeforeHead},
        {"version document", "/v1/packages/1.20.1.json", Stall::MidBody},
        {"loader list", "/v2/versions/loader", Stall::BeforeHead},
        {"loader's game list", "/v2/versions/game", Stall::MidBody},
        {"loader profile", "/v2/versions/loader/1.20.1/0.18.4/profile/json", Stall::BeforeHead},
        {"asset index", "/v1/packages/fixture-5.json", Stall::MidBody},
        {"runtime index", std::string(kJavaRuntimeIndexPath), Stall::MidBody},
        {"runtime manifest", "/v1/packages/runtime/manifest.json", Stall::BeforeHead},
    };
    // Every route the install asks for is one of the cases.
    std::set<std::string> covered;
    // Catches a route added to the publisher without a matching stall case, and a case naming a
    // route the publisher lacks.
    for (const Case& c : cases) covered.insert(c.route);
    EXPECT_EQ(covered, publisher.routes());

    // The one-second stall limit reaches every request only through the configuration's client
    // field.
    auto client = std::make_shared<http::Client>(http::ClientOptions{.stall_limit = 1s});
    for (const Case& c : cases) {
        // A fresh game directory per case, so nothing one install wrote carries into the next.
        test::TempDir game("install-stall");
        publisher.stall(c.route, c.how);
        const auto started = std::chrono::steady_clock::now();
        auto done = install(publisher.config(game.path(), client), nullptr);
        ASSERT_FALSE(done) << c.name;
        // Ensures the install actually reached the stalled route and did not fail earlier for
        // another reason.
        EXPECT_TRUE(publisher.was_asked(c.route)) << c.name;
        EXPECT_EQ(done.error().kind(), EngineError::Timeout)
            << c.name << ": " << done.error().display();
        EXPECT_EQ(done.error().display(), "Timeout error") << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
    }
}

}  // namespace
}  // namespace engine
