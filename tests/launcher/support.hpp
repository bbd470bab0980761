#pragma once
// Test doubles for the back-end: a recording shell (invocations and events), temporary
// folders, scoped environment variables and a loopback HTTP server.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/util/deployment.hpp"
#include "bridge/commands.hpp"

namespace launcher::testing {

// The answer of one invocation, as the shell would have received it.
struct Answer {
    bool resolved = false;
    std::string json;
    int calls = 0;  // resolve and reject together; must end as 1
};

// An invocation whose resolve/reject record into a shared answer.
class Call {
  public:
    Call(std::string name, std::string args_json = "{}");

    bridge::Invocation invocation() const;
    // Waits (bounded, so a broken command fails the test instead of hanging it).
    Answer wait() const;
    bool answered() const;

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Answer answer;
    };
    std::string name_;
    std::string args_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Event {
    std::string name;
    std::string payload;
    bool operator==(const Event&) const = default;
};

class RecordingSink final : public bridge::EventSink {
  public:
    void emit(std::string_view event, std::string json_payload) override;
    std::vector<Event> events() const;
    std::vector<Event> events_named(std::string_view name) const;
    // Waits until `count` events named `name` have arrived; gives whether they did.
    bool wait_for(std::string_view name, std::size_t count) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) a variable for the scope; the old value comes back after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The back-end's folders inside one temporary folder: settings under XDG_CONFIG_HOME, the
// game directory under APPDATA; HOME and USERPROFILE point there too.
class IsolatedHome {
  public:
    IsolatedHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path game_dir() const { return root() / ".minecraft"; }
    std::filesystem::path mods() const { return game_dir() / "mods"; }

  private:
    TempDir dir_;
    ScopedEnv xdg_;
    ScopedEnv appdata_;
    ScopedEnv home_;
    ScopedEnv userprofile_;
};

// A cpp-httplib server on 127.0.0.1, on a port of the system's choosing, stopped with the
// object. Register routes on server() before start().
class LoopbackServer {
  public:
    LoopbackServer();
    ~LoopbackServer();
    httplib::Server& server() { return server_; }
    void start();
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // A deployment whose endpoint is this server.
    engine::Deployment deployment() const;

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A server of raw bytes on 127.0.0.1 for the replies a well-behaved server library will not
// send. Every connection gets `head` once its request has fully come (an empty head: no
// answer at all), then, by `then`, nothing more while the connection stays open, or `chunk`
// over and over for as long as the peer reads. One thread serves every connection, so a
// test that counts the process's threads sees only that one; all close with the object.
class RawServer {
  public:
    enum class Then { hold, repeat };
    explicit RawServer(std::string head, Then then = Then::hold, std::string chunk = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    engine::Deployment deployment() const;
    // Connections accepted so far.
    int connections() const;

  private:
    void serve();

    std::string head_;
    Then then_;
    std::string chunk_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// The process's threads and open descriptors, from /proc/self.
std::size_t thread_count();
std::size_t descriptor_count();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace launcher::testing
