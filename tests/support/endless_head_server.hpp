#pragma once
// A plain http server on 127.0.0.1 whose responses never finish their head: after the status
// line it sends a header line of 1 KiB every `pause`, for as long as the peer takes them.
// Each line is enough to keep a stall clock fresh, so only a bound on the head's size ends
// such a request. Every connection is served on a thread of its own; all end with the
// object.
//
// Threads: the acceptor and the connections' threads share only the atomics below.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_socket.hpp"

namespace support {

class EndlessHeadServer {
  public:
    static constexpr std::size_t kLineBytes = 1024;

    explicit EndlessHeadServer(std::chrono::milliseconds pause = std::chrono::milliseconds(10))
        : pause_(pause) {
        acceptor_ = std::thread([this] { accept_all(); });
    }
    ~EndlessHeadServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& connection : connections_) connection.join();
    }
    EndlessHeadServer(const EndlessHeadServer&) = delete;
    EndlessHeadServer& operator=(const EndlessHeadServer&) = delete;

    std::string base() const { return listener_.url("http", ""); }
    std::string url(const std::string& path) const { return base() + path; }

    // The header lines sent so far, over all connections.
    std::size_t lines_sent() const { return lines_; }
    int connections() const { return accepted_; }

  private:
    void accept_all() {
        while (ready_before(listener_.fd(), POLLIN, stopping_)) {
            const int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            ++accepted_;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, peer] { serve(peer); });
        }
    }

    void serve(int peer) {
        (void)read_request_head(peer, stopping_);
        const std::string status = "HTTP/1.1 200 OK\r\n";
        const std::string line = "X-Pad: " + std::string(kLineBytes - 9, 'x') + "\r\n";
        // Never blocks, so that a peer that stops reading cannot hold up the object's end.
        std::string pending = status;
        bool a_line = false;
        while (!stopping_) {
            const ssize_t n =
                ::send(peer, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
            if (!pending.empty()) continue;
            if (a_line) ++lines_;
            std::this_thread::sleep_for(pause_);
            pending = line;
            a_line = true;
        }
        ::close(peer);
    }

    std::chrono::milliseconds pause_;
    LoopbackListener listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<std::size_t> lines_{0};
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace support
