// Threads: see link_emulator.hpp.
#include "link_emulator.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Turns off Nagle's algorithm, so the kernel sends each piece as soon as the writer hands it over
// instead of holding small sends back and adding delay beyond the emulated one.
void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Half the round trip is the one-way delay, and the rate is kept in bytes: 50e6 bits/s gives
// 6.25e6 bytes/s. If any setup step fails, the constructor returns with port_ still 0 and no
// acceptor thread.
LinkEmulator::LinkEmulator(int upstream_port, std::chrono::milliseconds round_trip,
                           double bits_per_second)
    : upstream_port_(upstream_port),
      one_way_(round_trip / 2),
      bytes_per_second_(bits_per_second / 8) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address has port 0, so bind lets the kernel choose a free port; getsockname reads it
    // back.
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
}

// Under mutex_, stopping_ is set before the sockets are shut down, so the acceptor cannot add a
// connection that this loop would miss.
LinkEmulator::~LinkEmulator() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
        // Readers blocked in read() wake up to an end of file.
        for (Connection& connection : connections_) {
            ::shutdown(connection.client, SHUT_RDWR);
            ::shutdown(connection.server, SHUT_RDWR);
        }
    }
    // One byte on the pipe makes the acceptor's poll see wake_[0] readable, and it returns.
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "x", 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    // With the acceptor joined, connections_ no longer changes, so it is walked without mutex_.
    for (Connection& connection : connections_) {
        for (Direction* direction : {&connection.up, &connection.down}) {
            {
                std::lock_guard hold(direction->mutex);
                // Setting done and notifying wakes a writer that is waiting for a piece or for a
                // due time, so both threads can be joined.
                direction->done = true;
                direction->changed.notify_all();
            }
            if (direction->reader.joinable()) direction->reader.join();
            if (direction->writer.joinable()) direction->writer.join();
        }
        ::close(connection.client);
        ::close(connection.server);
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

int LinkEmulator::connections() const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(connections_.size());
}

void LinkEmulator::accept_all() {
    while (true) {
        pollfd watched[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) continue;
        // Any event on the wake pipe ends the loop, even when a connection is also waiting.
        if (watched[0].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Taken before the upstream connect, so the link's timing starts from the client's accept.
        const Clock::time_point accepted = Clock::now();
        const int server = connect_to(upstream_port_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        no_delay(client);
        no_delay(server);
        std::lock_guard hold(mutex_);
        // Checked under the same lock the destructor holds when it shuts sockets down.
        if (stopping_) {
            ::close(client);
            ::close(server);
            return;
        }
        // A std::list keeps elements in place, so the Direction references held by running threads
        // stay valid as connections are added.
        Connection& connection = connections_.emplace_back();
        connection.client = client;
        connection.server = server;
        // The handshake's round trip comes before the client's first byte can leave.
        start(connection.up, client, server, accepted + 2 * one_way_);
        start(connection.down, server, client, accepted);
    }
}

void LinkEmulator::start(Direction& direction, int from, int to, Clock::time_point link_free) {
    direction.from = from;
    direction.to = to;
    direction.reader = std::thread([this, &direction, link_free] { read(direction, link_free); });
    direction.writer = std::thread([this, &direction] { write(direction); });
}

// Stamps each piece with when its last byte arrives: after the pieces before it have gone
// onto the link at its rate, half a round trip later.
void LinkEmulator::read(Direction& direction, Clock::time_point link_free) {
    char buffer[16 * 1024];
    while (true) {
        const ssize_t n = ::read(direction.from, buffer, sizeof buffer);
        const Clock::time_point now = Clock::now();
        std::lock_guard hold(direction.mutex);
        // End of file, a read error or shutdown queues an empty piece, which tells the writer to
        // end.
        if (n <= 0 || direction.done) {
            direction.pieces.push_back({now, {}});
            direction.changed.notify_all();
            return;
        }
        link_free = std::max(link_free, now) +
                    std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(n) / bytes_per_second_));
        direction.pieces.push_back({link_free + one_way_, std::string(buffer, n)});
        direction.changed.notify_all();
    }
}

void LinkEmulator::write(Direction& direction) {
    while (true) {
        Piece piece;
        {
            std::unique_lock hold(direction.mutex);
            direction.changed.wait(hold,
                                   [&] { return direction.done || !direction.pieces.empty(); });
            // An empty queue after the wait can only mean done was set.
            if (direction.pieces.empty()) return;
            piece = std::move(direction.pieces.front());
            direction.pieces.pop_front();
            if (piece.bytes.empty()) {
                ::shutdown(direction.to, SHUT_WR);
                return;
            }
            // Due later: wait for it, or for the end.
            if (direction.changed.wait_until(hold, piece.due, [&] { return direction.done; }))
                return;
        }
        std::size_t sent = 0;
        while (sent < piece.bytes.size()) {
            const ssize_t n = ::send(direction.to, piece.bytes.data() + sent,
                                     piece.bytes.size() - sent, MSG_NOSIGNAL);
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE; any failed send ends this direction's writer.
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace bench
