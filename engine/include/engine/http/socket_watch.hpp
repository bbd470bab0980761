#pragma once
// Whether bytes reached any of the TCP sockets of one transfer handle: the kernel's count of
// bytes each socket received, so a TLS handshake, a head line in pieces or a chunk's framing
// counts as much as a piece of body that libcurl hands over. Linux only.
//
// Threads: one watch belongs to one transfer handle and is used only by the thread that runs
// the handle's transfer.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace engine::http {

class SocketWatch {
  public:
    // A socket the handle has just opened. A descriptor number seen before belongs to a new
    // socket now: the old one is closed.
    void add(int fd);

    // True when any watched socket received bytes since the previous look. Sockets that are
    // gone (closed, or their number handed to another file) are forgotten.
    bool received_more();

  private:
    struct Watched {
        int fd;
        dev_t device;
        ino_t inode;  // tells this socket from a later one under the same number
        std::uint64_t received;
    };
    static bool gone(const Watched& watched);
    std::vector<Watched> sockets_;
};

}  // namespace engine::http
