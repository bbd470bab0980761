// Threads: see socket_watch.hpp.
#include "engine/http/socket_watch.hpp"

// The kernel's tcp_info: glibc's copy in <netinet/tcp.h> lacks the received-bytes count.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>

namespace engine::http {

void SocketWatch::add(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    // The closed ones go here too, so a handle that never needs a look keeps a short list.
    std::erase_if(sockets_,
                  [fd](const Watched& watched) { return watched.fd == fd || gone(watched); });
    sockets_.push_back({fd, status.st_dev, status.st_ino, 0});
}

bool SocketWatch::received_more() {
    bool more = false;
    std::erase_if(sockets_, [&more](Watched& watched) {
        tcp_info info{};
        socklen_t size = sizeof info;
        // The count first: a number closed and given out again in between shows as gone.
        if (::getsockopt(watched.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || gone(watched))
            return true;
        if (info.tcpi_bytes_received != watched.received) {
            watched.received = info.tcpi_bytes_received;
            more = true;
        }
        return false;
    });
    return more;
}

bool SocketWatch::gone(const Watched& watched) {
    struct stat status {};
    return ::fstat(watched.fd, &status) != 0 || status.st_dev != watched.device ||
           status.st_ino != watched.inode;
}

}  // namespace engine::http
