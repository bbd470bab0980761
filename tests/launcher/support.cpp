#include "launcher/support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace launcher::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Call::Call(std::string name, std::string args_json)
    : name_(std::move(name)), args_(std::move(args_json)) {}

Invocation Call::invocation() const {
    auto record = [state = state_](bool resolved) {
        return [state, resolved](std::string json) {
            std::lock_guard guard(state->mutex);
            ++state->answer.calls;
            state->answer.resolved = resolved;
            state->answer.json = std::move(json);
            state->changed.notify_all();
        };
    };
    return Invocation{name_, args_, record(true), record(false)};
}

Answer Call::wait() const {
    std::unique_lock guard(state_->mutex);
    const bool came =
        state_->changed.wait_for(guard, 60s, [&] { return state_->answer.calls > 0; });
    EXPECT_TRUE(came) << name_ << " never answered";
    return state_->answer;
}

bool Call::answered() const {
    std::lock_guard guard(state_->mutex);
    return state_->answer.calls > 0;
}

void RecordingSink::emit(std::string_view event, std::string json_payload) {
    std::lock_guard guard(mutex_);
    events_.push_back({std::string(event), std::move(json_payload)});
    changed_.notify_all();
}

std::vector<Event> RecordingSink::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

std::vector<Event> RecordingSink::events_named(std::string_view name) const {
    std::lock_guard guard(mutex_);
    std::vector<Event> named;
    for (const Event& e : events_) {
        if (e.name == name) named.push_back(e);
    }
    return named;
}

bool RecordingSink::wait_for(std::string_view name, std::size_t count) const {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, 60s, [&] {
        std::size_t n = 0;
        for (const Event& e : events_) n += e.name == name;
        return n >= count;
    });
}

TempDir::TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("vk-launcher-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

IsolatedHome::IsolatedHome()
    : xdg_("XDG_CONFIG_HOME", dir_.path().string()),
      appdata_("APPDATA", dir_.path().string()),
      home_("HOME", dir_.path().string()),
      userprofile_("USERPROFILE", dir_.path().string()) {}

LoopbackServer::LoopbackServer() = default;

void LoopbackServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket already listens, so requests made before the loop runs simply queue.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a loop that runs.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

engine::Deployment LoopbackServer::deployment() const {
    engine::Deployment deployment;
    deployment.server_host = "play.test.invalid";
    deployment.server_endpoint = base();
    deployment.identifier = "test.launcher";
    return deployment;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace launcher::testing
