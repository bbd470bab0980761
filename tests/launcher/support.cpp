/*
 * Shared helpers for the launcher tests. Call gives the dispatcher resolve and reject callbacks
 * that record into shared state under a mutex and wake wait(), which gives up after 60 seconds;
 * RecordingSink collects emitted events the same way. TempDir, ScopedEnv and IsolatedHome point
 * the home-related environment variables at a throwaway directory, then restore the variables and
 * delete the directory on destruction. LoopbackServer runs an httplib server on a background
 * thread. RawServer is a poll-driven socket server that answers each complete request head with
 * fixed bytes.
 */
#include "launcher/support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

namespace launcher::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Call::Call(std::string name, std::string args_json)
    : name_(std::move(name)), args_(std::move(args_json)) {}

bridge::Invocation Call::invocation() const {
    // Both callbacks copy the state_ handle and differ only in the resolved flag. calls counts
    // every answer, and a later answer overwrites json and resolved, so wait() sees the last one.
    auto record = [state = state_](bool resolved) {
        return [state, resolved](std::string json) {
            std::lock_guard guard(state->mutex);
            ++state->answer.calls;
            state->answer.resolved = resolved;
            state->answer.json = std::move(json);
            state->changed.notify_all();
        };
    };
    return bridge::Invocation{name_, args_, record(true), record(false)};
}

// On timeout it records a test failure but still returns the current answer, which then has calls
// == 0 and default fields.
Answer Call::wait() const {
    std::unique_lock guard(state_->mutex);
    const bool came =
        state_->changed.wait_for(guard, 60s, [&] { return state_->answer.calls > 0; });
    EXPECT_TRUE(came) << name_ << " never answered";
    return state_->answer;
}

// A non-blocking check, used to require that an answer arrived before dispatch_command returned.
bool Call::answered() const {
    std::lock_guard guard(state_->mutex);
    return state_->answer.calls > 0;
}

// Appends under the lock and wakes any wait_for, which recounts from the start.
void RecordingSink::emit(std::string_view event, std::string json_payload) {
    std::lock_guard guard(mutex_);
    events_.push_back({std::string(event), std::move(json_payload)});
    changed_.notify_all();
}

// Returns a copy, so callers can iterate while other threads keep emitting.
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

// Counts the matching events again on each wake-up. It returns true once at least count exist, and
// false if 60 seconds pass first.
bool RecordingSink::wait_for(std::string_view name, std::size_t count) const {
    std::unique_lock guard(mutex_);
    return changed_.wait_for(guard, 60s, [&] {
        std::size_t n = 0;
        for (const Event& e : events_) n += e.name == name;
        return n >= count;
    });
}

// Two random_device draws make each instance's directory name distinct under the system temp
// folder.
TempDir::TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("vk-launcher-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
}

// Every call uses the error_code overloads, so cleanup failures are swallowed instead of throwing
// from the destructor. Directories are made writable before remove_all runs.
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

// Remembers the previous value, or its absence, before changing anything. A nullopt value unsets
// the variable.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Restores exactly the earlier state, unsetting the variable if it did not exist before.
ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// Points all four variables at the same directory. This needs dir_ to be declared before these
// members, since members initialise in declaration order.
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

// stop() ends listen_after_bind on the thread; join runs only when start() created one.
LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

// The identifier matches the folder name the settings tests expect under the isolated home.
engine::Deployment LoopbackServer::deployment() const {
    engine::Deployment deployment;
    deployment.server_host = "play.test.invalid";
    deployment.server_endpoint = base();
    deployment.identifier = "test.launcher";
    return deployment;
}

// Both the listener and the wake pipe are non-blocking, with a listen backlog of 256. The port is
// chosen by the system as in CannedServer. serve() runs until a byte arrives on the pipe.
RawServer::RawServer(std::string head, Then then, std::string chunk)
    : head_(std::move(head)), then_(then), chunk_(std::move(chunk)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 256), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    // Writing to the pipe makes poll report wake_[0], so serve() leaves its loop and closes its
    // peers. The listener and the pipe are closed only after join, because serve() polls them
    // until then.
    [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

engine::Deployment RawServer::deployment() const {
    engine::Deployment deployment;
    deployment.server_host = "play.test.invalid";
    deployment.server_endpoint = base();
    deployment.identifier = "test.launcher";
    return deployment;
}

int RawServer::connections() const {
    return connections_;
}

// Each pass rebuilds the poll set as the wake pipe, the listener, then the peers in order, so
// watched[i] belongs to peers[i - 2]. A peer is watched for writing only once its full request
// head has arrived, and only while its head is unsent or then_ is Then::repeat, in which case
// chunk_ is sent again and again.
void RawServer::serve() {
    struct Peer {
        int fd;
        std::string request;
        std::size_t sent = 0;  // of the head, then of the current chunk
        bool head_done = false;
    };
    std::vector<Peer> peers;
    while (true) {
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Peer& peer : peers) {
            const bool answering = peer.request.find("\r\n\r\n") != std::string::npos &&
                                   (!peer.head_done || then_ == Then::repeat);
            watched.push_back({peer.fd, static_cast<short>(POLLIN | (answering ? POLLOUT : 0)), 0});
        }
        // A failed poll, for example one interrupted by a signal, simply polls again.
        if (::poll(watched.data(), watched.size(), -1) < 0) continue;
        if (watched[0].revents != 0) break;
        if (watched[1].revents & POLLIN) {
            // A new peer is appended after watched was built, so the index mapping holds and the
            // peer is first polled on the next pass.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                peers.push_back({fd, {}});
                ++connections_;
            }
        }
        for (std::size_t i = 2; i < watched.size(); ++i) {
            Peer& peer = peers[i - 2];
            bool gone = (watched[i].revents & (POLLERR | POLLHUP)) != 0;
            if (watched[i].revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = ::read(peer.fd, buffer, sizeof buffer);
                if (n <= 0)
                    gone = true;
                else
                    peer.request.append(buffer, static_cast<std::size_t>(n));
            }
            if (!gone && (watched[i].revents & POLLOUT)) {
                const std::string& bytes = peer.head_done ? chunk_ : head_;
                // With an empty buffer nothing is sent, and since sent (0) equals its size, the
                // buffer counts as done at once.
                if (!bytes.empty()) {
                    const ssize_t n = ::send(peer.fd, bytes.data() + peer.sent,
                                             bytes.size() - peer.sent, MSG_NOSIGNAL);
                    if (n < 0 && errno != EAGAIN) gone = true;
                    if (n > 0) peer.sent += static_cast<std::size_t>(n);
                }
                // Resetting sent to 0 makes the next buffer start from its first byte; with
                // repeat, that is a fresh copy of chunk_.
                if (peer.sent == bytes.size()) {
                    peer.head_done = true;
                    peer.sent = 0;
                }
            }
            // Closed peers are marked and erased only after the loop, so indices into peers stay
            // aligned while watched is walked.
            if (gone) {
                ::close(peer.fd);
                peer.fd = -1;
            }
        }
        std::erase_if(peers, [](const Peer& peer) { return peer.fd < 0; });
    }
    for (const Peer& peer : peers) ::close(peer.fd);
}

// Each entry in /proc/self/task is one thread of this process, so this works only on Linux.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The count includes the descriptor the directory iteration itself holds open, so compare only
// counts taken this same way.
std::size_t descriptor_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes exact, with no newline translation. A missing file yields an
    // empty string, because the failed stream produces no characters.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    // Truncates any existing file but does not create missing parent folders.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace launcher::testing
