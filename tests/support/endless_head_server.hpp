#pragma once
// A plain http server on 127.0.0.1 whose responses never finish their head: after the status
// line it sends a header line of 1 KiB every `pause`, for as long as the peer takes them.
// Each line is enough to keep a stall clock fresh, so only a bound on the head's size ends
// such a request. Every connection is served on a thread of its own; all end with the
// object.
//
// Threads: the acceptor and the connections' threads share only the atomics below.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

namespace support {

class EndlessHeadServer {
  public:
    static constexpr std::size_t kLineBytes = 1024;

    explicit EndlessHeadServer(std::chrono::milliseconds pause = std::chrono::milliseconds(10))
        : pause_(pause) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 64);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_all(); });
    }
    ~EndlessHeadServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& connection : connections_) connection.join();
        ::close(listener_);
    }
    EndlessHeadServer(const EndlessHeadServer&) = delete;
    EndlessHeadServer& operator=(const EndlessHeadServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

    // The header lines sent so far, over all connections.
    std::size_t lines_sent() const { return lines_; }
    int connections() const { return accepted_; }

  private:
    // Whether `fd` became readable before the object started to go.
    bool readable(int fd) const {
        while (!stopping_) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 20) > 0) return true;
        }
        return false;
    }

    void accept_all() {
        while (readable(listener_)) {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            ++accepted_;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, peer] { serve(peer); });
        }
    }

    void serve(int peer) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && readable(peer)) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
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
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<std::size_t> lines_{0};
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace support
