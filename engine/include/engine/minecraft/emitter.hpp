#pragma once
// The engine's event emitter. Threads: any engine or back-end thread may register or emit;
// listeners run on short-lived detached threads, one per listener per event. `lock_` (a
// fair lock, handed out in arrival order) guards `listeners_`; it is held while threads
// are started, never while listeners run. Lock order where both are needed: the download
// counter's lock first, then this one (released first).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/minecraft/fifo_mutex.hpp"

namespace engine {

enum class EventKind { MultipleDownloadProgress, SingleDownloadProgress, Console };

// "MultipleDownloadProgress", "SingleDownloadProgress" or "Console": the name under which
// listeners register and events are emitted.
std::string_view event_kind_name(EventKind kind);

// A planned download finished: its path, files finished so far, files in all, and the
// download kind's text.
struct MultipleDownloadProgress {
    static constexpr EventKind kind = EventKind::MultipleDownloadProgress;
    std::string path;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string download_kind;
    bool operator==(const MultipleDownloadProgress&) const = default;
};

// A piece of a file was written: its path, bytes written so far, bytes in all (0 when the
// server gave no length).
struct SingleDownloadProgress {
    static constexpr EventKind kind = EventKind::SingleDownloadProgress;
    std::string path;
    std::uint64_t written = 0;
    std::uint64_t total = 0;
    bool operator==(const SingleDownloadProgress&) const = default;
};

// One line of the game's standard output, without its line end.
struct ConsoleLine {
    static constexpr EventKind kind = EventKind::Console;
    std::string line;
    bool operator==(const ConsoleLine&) const = default;
};

using Payload = std::variant<MultipleDownloadProgress, SingleDownloadProgress, ConsoleLine>;

EventKind payload_kind(const Payload& payload);

// The byte form a listener receives: the fields in order, integers as 8 bytes little-endian,
// texts as their 8-byte length followed by their UTF-8 bytes. Exactly sized.
std::vector<std::uint8_t> encode_payload(const Payload& payload);

// The inverse for listeners: nothing when the bytes are not exactly a payload of `kind`.
std::optional<Payload> decode_payload(EventKind kind, std::span<const std::uint8_t> bytes);

class Emitter {
  public:
    // A listener gets its own copy of the payload bytes, on its own thread.
    using Listener = std::function<void(std::vector<std::uint8_t>)>;
    // Starts `work` on a new thread that nobody waits for. The default uses a detached
    // std::thread; tests pass one that counts.
    using Spawner = std::function<void(std::function<void()> work)>;

    static std::shared_ptr<Emitter> make(Spawner spawner = {});

    // Registers `listener` under the kind's name, after the ones already there.
    void on(EventKind kind, Listener listener);

    // Hands the encoded payload to every listener of its kind's name, each on a new thread.
    // With no listener it encodes nothing and starts nothing.
    void emit(const Payload& payload);
    // The same, for a caller that already holds the lock (see lock()).
    void emit(const Payload& payload, const std::unique_lock<FifoMutex>& held);

    // Takes the emitter's lock, for a caller that must nest it inside its own lock.
    std::unique_lock<FifoMutex> lock() { return std::unique_lock(lock_); }

    explicit Emitter(Spawner spawner);

  private:
    void emit_locked(const Payload& payload);

    Spawner spawner_;
    FifoMutex lock_;
    std::unordered_map<std::string, std::vector<Listener>> listeners_;
};

}  // namespace engine
