#pragma once
// A slow link between a client and a server on the same machine: a TCP relay on 127.0.0.1
// that forwards every connection it accepts to 127.0.0.1:`upstream_port`, delivering each
// byte half a round trip after it was sent, in each direction, at most at `bits_per_second`.
// A new connection's first bytes towards the server wait one round trip more, as they would
// behind a TCP handshake over the link. Loopback TCP below it has no loss and no slow start,
// so the link is an idealised one: latency and rate only.
//
// Threads: one acceptor; two threads per direction of each connection (one reads and stamps
// the pieces, one delivers them when due), which share only that direction's queue (its
// mutex). All end with the object.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class LinkEmulator {
  public:
    LinkEmulator(int upstream_port, std::chrono::milliseconds round_trip, double bits_per_second);
    ~LinkEmulator();
    LinkEmulator(const LinkEmulator&) = delete;
    LinkEmulator& operator=(const LinkEmulator&) = delete;

    // 0 when the relay could not listen.
    int port() const { return port_; }
    // Connections accepted so far.
    int connections() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point due;
        std::string bytes;  // empty: the sender has finished
    };
    struct Direction {
        int from = -1;
        int to = -1;
        std::mutex mutex;  // guards pieces and done
        std::condition_variable changed;
        std::deque<Piece> pieces;
        bool done = false;
        std::thread reader;
        std::thread writer;
    };
    struct Connection {
        int client = -1;
        int server = -1;
        Direction up;    // client to server
        Direction down;  // server to client
    };

    void accept_all();
    void start(Direction& direction, int from, int to, Clock::time_point link_free);
    void read(Direction& direction, Clock::time_point link_free);
    void write(Direction& direction);

    int upstream_port_;
    Clock::duration one_way_;
    double bytes_per_second_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;  // guards connections_ and stopping_
    bool stopping_ = false;
    std::list<Connection> connections_;
    std::thread acceptor_;
};

}  // namespace bench
