// The stall clock's watch of a transfer handle's sockets forgets a connection once libcurl
// has closed it, so a descriptor number that names another socket afterwards is never looked
// at for the transfer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/http/client.hpp"
#include "loopback_server.hpp"

namespace engine::http {
namespace {

using namespace std::chrono_literals;
using engine::testing::LoopbackServer;
using engine::testing::SilentListener;

int local_port(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : -1;
}

// The process's descriptor of the client's end of a connection to `port`, or -1.
int client_end_of(int port) {
    for (int fd = 0; fd < 4096; ++fd)
        if (local_port(fd, true) == port && local_port(fd, false) != port) return fd;
    return -1;
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Serves one response on one connection and keeps the server's end of it for the test.
class KeptConnection {
  public:
    KeptConnection() {
        server_ = std::async(std::launch::async, [this] {
            const int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            (void)support::read_request_head(peer, never_ending_);
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            [[maybe_unused]] const ssize_t sent = ::write(peer, answer.data(), answer.size());
            return peer;
        });
    }
    ~KeptConnection() {
        if (server_.valid()) ::close(server_.get());
        if (peer_ >= 0) ::close(peer_);
    }
    std::string url() const { return listener_.url("http", "/"); }
    int port() const { return local_port(listener_.fd(), false); }
    // The server's end; valid once the response is out.
    int server_end() {
        if (peer_ < 0) peer_ = server_.get();
        return peer_;
    }

  private:
    SilentListener listener_;
    const std::atomic<bool> never_ending_{false};  // the head is read whole, however late
    std::future<int> server_;
    int peer_ = -1;
};

TEST(SocketWatch, AConnectionLibcurlClosedNoLongerCountsForTheTransfer) {
    KeptConnection first;
    Client client(ClientOptions{.stall_limit = 1s});
    ASSERT_EQ(client.get_body(first.url()).value_or(""), "ok");
    const int number = client_end_of(first.port());
    ASSERT_GE(number, 0);
    const int kept = ::dup(number);  // the same socket under a number of the test's own
    const int server_end = first.server_end();

    // A transfer handle keeps five idle connections; a sixth closes the oldest, the first.
    std::vector<std::unique_ptr<LoopbackServer>> others;
    for (int i = 0; i < 5; ++i) {
        auto& server = *others.emplace_back(std::make_unique<LoopbackServer>());
        server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        server.routes().Get("/hold", [&server](const httplib::Request&, httplib::Response& res) {
            while (!server.stopping()) std::this_thread::sleep_for(20ms);
            res.set_content("late", "text/plain");
        });
        server.start();
        ASSERT_TRUE(client.get_body(server.url("/ok")));
    }
    ASSERT_FALSE(is_open(number)) << "libcurl kept the first connection";

    // While the next transfer waits on a kept connection, the closed number names the first
    // connection's socket again and bytes keep arriving there.
    bool renumbered = false;
    const auto until = std::chrono::steady_clock::now() + 15s;
    Handlers handlers;
    handlers.poll = [&] {
        if (!renumbered) {
            renumbered = !is_open(number) && ::dup2(kept, number) == number;
            if (!renumbered) return false;
        }
        [[maybe_unused]] const ssize_t sent = ::write(server_end, "x", 1);
        return std::chrono::steady_clock::now() < until;
    };
    auto held = client.get(others.back()->url("/hold"), handlers);
    EXPECT_TRUE(renumbered);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().kind, HttpError::Kind::Stalled)
        << "the closed connection's bytes counted for the transfer";
    if (renumbered) ::close(number);
    ::close(kept);
    for (auto& server : others) server->stop();
}

}  // namespace
}  // namespace engine::http
