#pragma once
// A cpp-httplib server over TLS on 127.0.0.1 and a port of the system's choice, with a
// certificate from the test CA (test_ca.hpp), serving on its own thread for the life of the
// object. It notes every request it receives: its path, the peer's port (one per
// connection) and whether that connection's TLS session was a resumed one.
//
// Threads: handlers run on the server's workers; the request log is guarded by its mutex.
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_ca.hpp"

namespace support {

class HttpsServer {
  public:
    struct Seen {
        std::string path;
        int peer_port = 0;
        bool resumed = false;
    };

    explicit HttpsServer(Credentials credentials = TestCa::shared().issue())
        : credentials_(std::move(credentials)),
          server_(credentials_.certificate.get(), credentials_.key.get()) {
        for (const X509Ptr& issuer : credentials_.chain)
            SSL_CTX_add1_chain_cert(server_.ssl_context(), issuer.get());
        server_.set_keep_alive_max_count(1000);
        // A kept-alive connection holds a worker, and stop() waits for it this long.
        server_.set_keep_alive_timeout(2);
        server_.set_tcp_nodelay(true);
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        server_.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.path, request.remote_port,
                                 request.ssl != nullptr && SSL_session_reused(request.ssl) == 1});
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    ~HttpsServer() { stop(); }
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    httplib::Server& routes() { return server_; }

    // Binds and starts serving; the routes must be in place.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }
    int port() const { return port_; }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The connections that carried a request.
    std::size_t connections() const {
        std::set<int> peers;
        for (const Seen& request : seen()) peers.insert(request.peer_port);
        return peers.size();
    }
    std::size_t requests() const { return seen().size(); }
    void forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

  private:
    Credentials credentials_;
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace support
