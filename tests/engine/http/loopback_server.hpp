#pragma once
// A cpp-httplib server on 127.0.0.1 and a port of the system's choice, serving on its own
// thread for the life of the object. Handlers run on the server's worker threads; what
// they share with the test is guarded by the test's own mutex or atomics.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/raw_socket.hpp"

namespace engine::testing {

class LoopbackServer {
  public:
    LoopbackServer() {
        server_.set_keep_alive_max_count(1000);
        server_.set_keep_alive_timeout(2);
        server_.set_tcp_nodelay(true);
        // A kept-alive connection holds a worker; the downloader keeps up to 16 open.
        server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    }
    ~LoopbackServer() { stop(); }

    httplib::Server& routes() { return server_; }

    // Binds and starts serving; the routes must be in place.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        widen_backlog();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    // True once the test is ending: long-running handlers give up.
    bool stopping() const { return stopping_; }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    // The packaged library listens with a backlog of 5, so ten transfers connecting at once
    // would see dropped handshakes and a second's retry. Re-listening widens it.
    void widen_backlog() const {
        for (int fd = 0; fd < 1024; ++fd) {
            int listening = 0;
            socklen_t size = sizeof listening;
            if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
                continue;
            sockaddr_in address{};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port_)
                ::listen(fd, 128);
        }
    }

    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

// A listening socket on 127.0.0.1 that nobody ever reads or answers: over http no head
// ever comes, over https no handshake.
using SilentListener = support::LoopbackListener;

}  // namespace engine::testing
