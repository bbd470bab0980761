// get_status and get_manifest against a loopback endpoint: documents, statuses, failures.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <span>

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/support.hpp"

namespace launcher {
namespace {

using testing::Call;
using testing::IsolatedHome;
using testing::LoopbackServer;
using testing::RecordingSink;

// The next response Endpoint sends: status code, body and reason phrase.
struct Reply {
    int status = 200;
    std::string body;
    std::string reason;  // empty: the standard phrase
};

// One endpoint serving `reply` at `path`; every request is counted.
class Endpoint {
  public:
    // Registers a GET handler for exactly this path and starts the server. The handler runs on the
    // server's thread, so it reads and writes the fields below only under mutex_.
    explicit Endpoint(const std::string& path) {
        server_.server().Get(path,
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 std::lock_guard guard(mutex_);
                                 ++requests_;
                                 // Each request overwrites this flag, so it describes only the
                                 // most recent request.
                                 had_user_agent_ = request.has_header("User-Agent");
                                 response.status = reply_.status;
                                 response.reason = reply_.reason;
                                 response.set_content(reply_.body, "application/json");
                             });
        server_.start();
    }
    // Takes effect for every later request. It is guarded by the same lock the handler reads
    // under, so a test can change the reply between calls.
    void set(Reply reply) {
        std::lock_guard guard(mutex_);
        reply_ = std::move(reply);
    }
    // Uses a new sink and dispatcher for each command, pointed at this server's deployment. It
    // expects dispatch_command to accept the command, then waits for the answer, which may come
    // after dispatch_command returns.
    testing::Answer call(const std::string& command) {
        RecordingSink sink;
        Dispatcher dispatcher(server_.deployment(), sink);
        Call call(command);
        EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
        return call.wait();
    }
    std::string base() const { return server_.base(); }
    bool had_user_agent() {
        std::lock_guard guard(mutex_);
        return had_user_agent_;
    }

  private:
    // Guards reply_, requests_ and had_user_agent_, which are shared between the server thread and
    // the test thread.
    std::mutex mutex_;
    Reply reply_;
    int requests_ = 0;
    bool had_user_agent_ = false;
    // Last, so it stops before anything its handler touches goes.
    LoopbackServer server_;
};

// The exact answer, already quoted as a JSON string, for any status-200 body that fails to decode.
const std::string kDecode = engine::json::quote("сеть: error decoding response body");

// A document served with status 200 and the answer it must give.
struct DocumentCase {
    const char* name;
    std::string body;
    std::string answer;  // empty: the decoding failure
};

// Serves each case's body with status 200 and the default reason phrase. An empty expected answer
// means the command must reject with kDecode; otherwise it must resolve with exactly the expected
// compact JSON.
void expect_answers(Endpoint& endpoint, const char* command, std::span<const DocumentCase> cases) {
    for (const DocumentCase& c : cases) {
        endpoint.set({200, c.body, ""});
        const auto answer = endpoint.call(command);
        if (c.answer.empty()) {
            EXPECT_FALSE(answer.resolved) << c.name;
            EXPECT_EQ(answer.json, kDecode) << c.name;
        } else {
            EXPECT_TRUE(answer.resolved) << c.name;
            EXPECT_EQ(answer.json, c.answer) << c.name;
        }
    }
}

// A status document is accepted as an object or as a positional array (online, motd, version,
// latency_ms, players). players may be {online, max} or [online, max]. The answer flattens it into
// players_online and players_max and puts latency_ms last. 4294967295 (2^32 - 1) fits, while
// 4294967296 fails, as do a missing players, a repeated key and trailing text.
TEST(GetStatus, DocumentsAnswerTheStatusOrTheDecodingFailure) {
    const DocumentCase cases[] = {
        {"object with extra key",
         R"({"online":true,"motd":"Hi","version":"1.20.1","latency_ms":12,"players":{"online":3,"max":50},"extra":1})",
         R"({"online":true,"motd":"Hi","version":"1.20.1","players_online":3,"players_max":50,"latency_ms":12})"},
        {"array forms", R"([false,"Ник \"q\"","v",0,[0,20]])",
         R"({"online":false,"motd":"Ник \"q\"","version":"v","players_online":0,"players_max":20,"latency_ms":0})"},
        {"largest numbers",
         R"({"online":true,"motd":"","version":"","latency_ms":4294967295,"players":[4294967295,1]})",
         R"({"online":true,"motd":"","version":"","players_online":4294967295,"players_max":1,"latency_ms":4294967295})"},
        {"no players", R"({"online":true,"motd":"Hi","version":"1.20.1","latency_ms":12})", ""},
        {"negative latency",
         R"({"online":true,"motd":"Hi","version":"1","latency_ms":-1,"players":[1,2]})", ""},
        {"latency too large",
         R"({"online":true,"motd":"Hi","version":"1","latency_ms":4294967296,"players":[1,2]})",
         ""},
        {"online as text",
         R"({"online":"yes","motd":"Hi","version":"1","latency_ms":1,"players":[1,2]})", ""},
        {"players too short",
         R"({"online":true,"motd":"Hi","version":"1","latency_ms":1,"players":[1]})", ""},
        {"repeated key",
         R"({"online":true,"online":true,"motd":"","version":"","latency_ms":1,"players":[1,2]})",
         ""},
        {"trailing text", R"([true,"","",1,[1,2]] x)", ""},
        {"empty body", "", ""},
        {"not JSON", "<html>", ""},
    };
    Endpoint endpoint("/status.json");
    expect_answers(endpoint, "get_status", cases);
    // Only the last case's request is reflected here; that request must have carried no User-Agent
    // header.
    EXPECT_FALSE(endpoint.had_user_agent());
}

// 4xx statuses are reported as client errors and 5xx as server errors, each with its reason
// phrase. 499 and 599 have no standard phrase, so only the text up to the number is checked. 203
// and 399 count as success, and their valid body resolves.
TEST(GetStatus, FailedStatusesNameTheStatusAndTheAddress) {
    const std::string ok = R"([true,"","",1,[1,2]])";
    struct Case {
        Reply reply;
        std::string text;  // before " for url (...)"; empty: accepted
    } cases[] = {
        {{404, "", ""}, "HTTP status client error (404 Not Found)"},
        {{400, ok, ""}, "HTTP status client error (400 Bad Request)"},
        {{499, ok, ""}, "HTTP status client error (499"},
        {{500, ok, ""}, "HTTP status server error (500 Internal Server Error)"},
        {{503, ok, ""}, "HTTP status server error (503 Service Unavailable)"},
        {{599, ok, ""}, "HTTP status server error (599"},
        {{203, ok, ""}, ""},
        {{399, ok, ""}, ""},
    };
    Endpoint endpoint("/status.json");
    for (const Case& c : cases) {
        endpoint.set(c.reply);
        const auto answer = endpoint.call("get_status");
        const std::string name = std::to_string(c.reply.status);
        if (c.text.empty()) {
            EXPECT_TRUE(answer.resolved) << name << ": " << answer.json;
            continue;
        }
        EXPECT_FALSE(answer.resolved) << name;
        EXPECT_EQ(answer.json.rfind("\"сеть: " + c.text, 0), 0u) << name << ": " << answer.json;
        // Every failure message ends by naming the full URL that was requested, inside the closing
        // quote of the JSON string.
        const std::string tail = " for url (" + endpoint.base() + "/status.json)\"";
        EXPECT_TRUE(answer.json.ends_with(tail)) << name << ": " << answer.json;
    }
}

// The inner block starts and destroys a server, leaving the address of a server that has already
// stopped, so connecting fails. Both commands must report the same sending failure, each naming
// its own document path.
TEST(GetStatus, NoServerIsASendingFailureForTheAddress) {
    std::string base;
    {
        LoopbackServer gone;
        gone.start();
        base = gone.base();
    }
    engine::Deployment deployment;
    deployment.server_endpoint = base;
    RecordingSink sink;
    Dispatcher dispatcher(deployment, sink);
    for (const char* command : {"get_status", "get_manifest"}) {
        Call call(command);
        dispatcher.dispatch_command(call.invocation());
        const auto answer = call.wait();
        const std::string path =
            std::string_view(command) == "get_status" ? "/status.json" : "/launcher-manifest.json";
        EXPECT_FALSE(answer.resolved) << command;
        EXPECT_EQ(answer.json,
                  engine::json::quote("сеть: error sending request for url (" + base + path + ")"))
            << command;
    }
}

// Answers one connection with a fixed reply, whatever the request (a reason phrase of the
// server's own, which the fixture library would not send).
class CannedServer {
  public:
    // Binds to loopback with port 0, so the system picks a free port, which getsockname then reads
    // back. The thread accepts a single connection, reads until the blank line that ends the
    // request head (or until EOF or an error), sends the whole reply in one write and closes.
    explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            [[maybe_unused]] const ssize_t sent = ::write(peer, reply_.data(), reply_.size());
            ::close(peer);
        });
    }
    // Shutting down the listener makes an accept that is still blocked return an error, so the
    // thread returns early and join does not hang when no client ever connected.
    ~CannedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The reason phrase from the status line appears verbatim inside the parentheses, after the status
// code.
TEST(GetStatus, TheServersOwnReasonPhraseIsShown) {
    CannedServer server(
        "HTTP/1.1 404 Gone Fishing\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    engine::Deployment deployment;
    deployment.server_endpoint = server.base();
    RecordingSink sink;
    Dispatcher dispatcher(deployment, sink);
    Call call("get_status");
    dispatcher.dispatch_command(call.invocation());
    EXPECT_EQ(call.wait().json,
              engine::json::quote("сеть: HTTP status client error (404 Gone Fishing) for url (" +
                                  server.base() + "/status.json)"));
}

// The provider announces 100 bytes but sends only 10 and then fails. The client therefore sees the
// body end early, and the result is the body failure rather than the decoding failure.
TEST(GetStatus, ABodyCutOffIsABodyFailure) {
    LoopbackServer server;
    server.server().Get("/status.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            100, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;  // drop the connection after 10 of 100 bytes
                sink.write("[true,\"\",\"", 10);
                return true;
            });
    });
    server.start();
    RecordingSink sink;
    Dispatcher dispatcher(server.deployment(), sink);
    Call call("get_status");
    dispatcher.dispatch_command(call.invocation());
    const auto answer = call.wait();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, engine::json::quote("сеть: request or response body error"));
}

// A manifest is an object or a positional array (project, launcher_version, mods). mods is
// {version, files} or [version, files], and each file is an object or [path, size, sha256, url].
// The answer flattens mods.version into mods_version, and files into the mods list. A size of
// 18446744073709551615 (2^64 - 1) is accepted; fractional or negative sizes and a missing url are
// rejected.
TEST(GetManifest, ManifestsAnswerTheLaunchersFormOrTheDecodingFailure) {
    const DocumentCase cases[] = {
        {"two files",
         R"({"project":"P","launcher_version":"2.0.0","x":null,"mods":{"version":"7","files":[)"
         R"({"path":"a.jar","size":5,"sha256":"AB","url":"https://h/a.jar","extra":true},)"
         R"(["client/b.jar",18446744073709551615,"cd","https://h/b.jar"]]}})",
         R"({"project":"P","launcher_version":"2.0.0","mods_version":"7","mods":[)"
         R"({"path":"a.jar","size":5,"sha256":"AB","url":"https://h/a.jar"},)"
         R"({"path":"client/b.jar","size":18446744073709551615,"sha256":"cd","url":"https://h/b.jar"}]})"},
        {"no files", R"(["P","1",["7",[]]])",
         R"({"project":"P","launcher_version":"1","mods_version":"7","mods":[]})"},
        {"fractional size", R"(["P","1",["7",[["a.jar",1.5,"ab","u"]]]])", ""},
        {"negative size", R"(["P","1",["7",[["a.jar",-1,"ab","u"]]]])", ""},
        {"file without url", R"(["P","1",["7",[{"path":"a.jar","size":1,"sha256":"ab"}]]])", ""},
        {"mods missing", R"({"project":"P","launcher_version":"1"})", ""},
        {"files not a list", R"(["P","1",["7",{}]])", ""},
    };
    Endpoint endpoint("/launcher-manifest.json");
    expect_answers(endpoint, "get_manifest", cases);
}

}  // namespace
}  // namespace launcher
