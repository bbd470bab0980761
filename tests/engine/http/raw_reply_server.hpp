#pragma once
// A server of raw replies on 127.0.0.1, for the answers a well-behaved server library will
// not give: a length that lies, a body cut off without a length, a body after a 204. Each
// connection carries one request; its reply is whatever `reply` gives for the request's path
// and the how-many-th request for that path it is (from 1), and the connection closes after
// it, so no reply's stray bytes reach the next request.
//
// Threads: one thread of the object's own serves the connections in turn; `reply` runs on it.
// The request counts are guarded by `mutex_`. The thread ends with the object.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/raw_socket.hpp"

namespace engine::testing {

// "HTTP/1.1 <status>", the headers (each ending in CRLF), the end of the head and the body.
inline std::string raw_reply(const std::string& status, const std::string& headers,
                             const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// A plain 200 reply with the body's length.
inline std::string raw_ok(const std::string& body) {
    return raw_reply("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

class RawReplyServer {
  public:
    using Reply = std::function<std::string(const std::string& path, int nth)>;

    explicit RawReplyServer(Reply reply) : reply_(std::move(reply)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~RawReplyServer() {
        ending_ = true;
        thread_.join();
    }
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    std::string base() const { return listener_.url("http", ""); }
    std::string url(const std::string& path) const { return base() + path; }

    int requests(const std::string& path) const {
        std::lock_guard hold(mutex_);
        const auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }

  private:
    void serve() {
        while (support::ready_before(listener_.fd(), POLLIN, ending_)) {
            const int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            answer(peer);
            ::close(peer);
        }
    }

    void answer(int peer) {
        const std::string request = support::read_request_head(peer, ending_);
        if (request.find("\r\n\r\n") == std::string::npos) return;
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        int nth = 0;
        {
            std::lock_guard hold(mutex_);
            nth = ++requests_[path];
        }
        const std::string bytes = reply_(path, nth);
        for (std::size_t sent = 0;
             sent < bytes.size() && support::ready_before(peer, POLLOUT, ending_);) {
            const ssize_t n =
                ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(peer, SHUT_WR);
    }

    Reply reply_;
    mutable std::mutex mutex_;  // guards requests_
    std::map<std::string, int> requests_;
    std::atomic<bool> ending_{false};
    support::LoopbackListener listener_;
    std::thread thread_;  // last: it starts once everything it uses stands
};

}  // namespace engine::testing
