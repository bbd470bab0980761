// The updater plugin: the feed address it would fetch, what it makes of the feed's answer,
// and the signature check that no install can pass with the placeholder key.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "engine/platform.hpp"
#include "shell/updater_plugin.hpp"
#include "ui/context.hpp"
#include "ui/embedded_files.hpp"

namespace {

// EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a terminating NUL,
// hence the +1. It returns the count without the NUL, which the resize drops. The 42-byte record
// below gives 14 groups, so 56 characters.
std::string base64(std::string_view bytes) {
    std::string out(((bytes.size() + 2) / 3) * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n);
    return out;
}

struct Answer {
    bool ok;
    std::string json;
};

// Calls `command` and waits for its answer.
Answer call(shell::Plugin& plugin, const std::string& command) {
    // The promise is shared so that both callbacks, copied into the invocation, reach the same
    // promise whichever of them answers.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bridge::Invocation invocation{command, "{}",
                                    [promise](std::string j) {
                                        promise->set_value({true, std::move(j)});
                                    },
                                    [promise](std::string j) {
                                        promise->set_value({false, std::move(j)});
                                    }};
    EXPECT_TRUE(plugin.handle(invocation)) << command;
    // An answer that does not come within 30 s fails here, with the command named.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
    return future.get();
}

TEST(SubstituteFeed, FillsEveryField) {
    EXPECT_EQ(shell::substitute_feed("https://h/updater/{{target}}-{{arch}}/{{current_version}}",
                                     {"windows", "x86_64", "2.0.0"}),
              "https://h/updater/windows-x86_64/2.0.0");
    // Every occurrence of a known placeholder is replaced, here target twice, while an unknown one
    // stays as written. The three values are target, arch and current version, in that order.
    EXPECT_EQ(shell::substitute_feed("{{target}}{{target}}/{{unknown}}", {"a", "b", "c"}),
              "aa/{{unknown}}");
}

TEST(SignatureKey, PlaceholderIsNoKey) {
    // The record is 42 bytes starting with the two bytes Ed. It is wrapped as a comment line plus
    // its base64, and the whole text is base64-encoded again. Only that full form counts as a key.
    // A record cut to 41 bytes, one starting with Xd, and the bare record's base64 do not.
    const std::string record = std::string("Ed") + std::string(8, '\x01') + std::string(32, '\x02');
    const std::string key_text = "untrusted comment: public key\n" + base64(record) + "\n";
    struct Case {
        std::string key;
        bool valid;
    } cases[] = {
        {"REPLACE_WITH_YOUR_UPDATER_PUBKEY", false},
        {"", false},
        {base64(key_text), true},
        {base64("untrusted comment: public key\n" + base64(record.substr(0, 41)) + "\n"), false},
        {base64("untrusted comment: public key\n" + base64("Xd" + record.substr(2)) + "\n"), false},
        {base64(record), false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::is_signature_key(c.key), c.valid) << c.key;
}

class UpdaterFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get(R"(/updater/(.*))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        last_path_ = req.path;
                        res.status = status_;
                        // With an empty body only the status is sent, which is how the 204 case
                        // reaches the plugin with no content.
                        if (!body_.empty()) res.set_content(body_, "application/json");
                    });
        // The system picks the port, and it must be known before the context below is built from
        // it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Stopping a server that has not started listening yet would leave it listening.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine::Deployment d;
        d.server_endpoint = "http://127.0.0.1:" + std::to_string(port_);
        auto context = ui::build_context(ui::page_files(), d);
        ASSERT_TRUE(context.has_value());
        plugin_ = shell::make_updater_plugin();
        plugin_->setup(*context);
    }
    void TearDown() override {
        // stop() makes listen_after_bind return, so the join can finish.
        server_.stop();
        thread_.join();
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // 204 is what the server answers until a test sets another status.
    int status_ = 204;
    std::string body_;
    std::string last_path_;
    std::unique_ptr<shell::Plugin> plugin_;
};

// A 204, or a version not newer than 2.0.0, answers null. A newer version answers with available,
// currentVersion and version, with any leading v removed. A body that is not JSON or lacks a
// version fails, and so does a 500. Every case still requests the path for the host's OS and arch
// and version 2.0.0.
TEST_F(UpdaterFeed, CheckFetchesTheSubstitutedFeed) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ok;
        const char* answer_part;
    } cases[] = {
        {"no update", 204, "", true, "null"},
        {"newer", 200, R"({"version":"2.1.0","platforms":{}})", true,
         R"({"available":true,"currentVersion":"2.0.0","version":"2.1.0"})"},
        {"newer with v", 200, R"({"version":"v3.0.0"})", true, R"("version":"3.0.0")"},
        {"same version", 200, R"({"version":"2.0.0"})", true, "null"},
        {"older", 200, R"({"version":"1.9.9"})", true, "null"},
        {"not json", 200, "<html>", false, "error decoding response body"},
        {"no version", 200, R"({"notes":"x"})", false, "error decoding response body"},
        {"server error", 500, "", false, "HTTP status 500"},
    };
    const engine::Platform p = engine::Platform::host();
    const std::string expected_path =
        "/updater/" + std::string(p.os_name) + "-" + std::string(p.arch) + "/2.0.0";
    for (const Case& c : cases) {
        status_ = c.status;
        body_ = c.body;
        // Cleared so that a call which sent no request leaves it empty and fails the path check.
        last_path_.clear();
        const Answer a = call(*plugin_, "check");
        EXPECT_EQ(a.ok, c.ok) << c.name << ": " << a.json;
        EXPECT_NE(a.json.find(c.answer_part), std::string::npos) << c.name << ": " << a.json;
        EXPECT_EQ(last_path_, expected_path) << c.name;
    }
}

TEST_F(UpdaterFeed, InstallFailsTheSignatureCheckWithoutFetching) {
    // All three install commands fail at the signature check. An empty last_path_ shows that none
    // of them sent a request to the server.
    for (const char* command : {"download", "install", "download_and_install"}) {
        last_path_.clear();
        const Answer a = call(*plugin_, command);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_NE(a.json.find("signature cannot be verified"), std::string::npos) << a.json;
        EXPECT_TRUE(last_path_.empty()) << command;
    }
    // handle refuses an unknown command with false, so no-op callbacks are enough here.
    bridge::Invocation unknown{"frobnicate", "{}", [](std::string) {}, [](std::string) {}};
    EXPECT_FALSE(plugin_->handle(unknown));
}

}  // namespace
