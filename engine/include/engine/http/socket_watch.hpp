#pragma once
// Whether bytes reached any of the TCP sockets of one transfer handle: the kernel's count of
// bytes each socket received, so a TLS handshake, a head line in pieces or a chunk's framing
// counts as much as a piece of body that libcurl hands over. Linux only.
//
// A socket is watched from when libcurl opens it until libcurl closes it (its open and close
// hooks), so no descriptor number is looked at once its connection is gone.
//
// Threads: one watch belongs to one transfer handle and is used only by the thread that holds
// the handle: the one running its transfer, or the one giving it back or destroying it (when
// libcurl closes the handle's idle connections).
#include <cstdint>
#include <vector>

namespace engine::http {

class SocketWatch {
  public:
    // A socket the handle has just opened.
    void add(int fd);
    // A socket libcurl is about to close.
    void remove(int fd) noexcept;

    // True when any watched socket received bytes since the previous look.
    bool received_more();

  private:
    struct Watched {
        int fd;
        std::uint64_t received;
    };
    std::vector<Watched> sockets_;
};

}  // namespace engine::http
