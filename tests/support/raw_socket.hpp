#pragma once
// The pieces of the tests' hand-written servers: a listening socket on 127.0.0.1, a wait that
// gives up once the server is going, and the reading of a request's head. For the answers a
// server library will not give (a head that never ends, a length that lies, no answer).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace support {

// A listening socket on 127.0.0.1 and a port of the system's choice, closed with the object.
// Until someone accepts on it, the kernel takes connections and nobody reads or answers:
// over http no head ever comes, over https no handshake.
class LoopbackListener {
  public:
    explicit LoopbackListener(int backlog = 128) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, backlog);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // `scheme` is "http" or "https".
    std::string url(const std::string& scheme, const std::string& path = "/doc.json") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Whether `fd` became ready for `events` before `ending` was set: looked at every 20 ms, so
// a server's thread ends soon after its object starts to go.
inline bool ready_before(int fd, short events, const std::atomic<bool>& ending) {
    while (!ending) {
        pollfd watched{fd, events, 0};
        if (::poll(&watched, 1, 20) > 0) return true;
    }
    return false;
}

// The request's head up to its blank line, or what came before the peer or the server
// stopped. Read whole before answering: closing with unread bytes would reset the connection
// instead of ending its body.
inline std::string read_request_head(int peer, const std::atomic<bool>& ending) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && ready_before(peer, POLLIN, ending)) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
}

}  // namespace support
