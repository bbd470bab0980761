// Threads: see socket_watch.hpp.
#include "engine/http/socket_watch.hpp"

// The kernel's tcp_info: glibc's copy in <netinet/tcp.h> lacks the received-bytes count.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace engine::http {

// A socket joins with a count of zero, so the first received_more() after any traffic on it
// returns true.
void SocketWatch::add(int fd) {
    sockets_.push_back({fd, 0});
}

void SocketWatch::remove(int fd) noexcept {
    std::erase_if(sockets_, [fd](const Watched& watched) { return watched.fd == fd; });
}

// Returns true when any watched socket's kernel count of received bytes changed since the previous
// call, and stores the new counts. A socket whose getsockopt fails is skipped and keeps its old
// count.
bool SocketWatch::received_more() {
    bool more = false;
    for (Watched& watched : sockets_) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(watched.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) continue;
        if (info.tcpi_bytes_received != watched.received) {
            watched.received = info.tcpi_bytes_received;
            more = true;
        }
    }
    return more;
}

}  // namespace engine::http
