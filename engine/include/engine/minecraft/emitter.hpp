#pragma once
// The engine's event emitter. Threads: any engine or back-end thread may register or emit;
// listeners run as calls on the emitter's own small pool of workers (listener_pool.hpp),
// never on the emitting thread, so events reach them in no guaranteed order. `lock_` (a
// fair lock, handed out in arrival order) guards `listeners_`; it is held while calls are
// queued, never while listeners run or while an emitter waits for room. Lock order where
// both are needed: the download counter's lock first, then this one (released first).
//
// What waits is bounded (ListenerPoolLimits): when listeners fall behind and the queue is
// at its limit, an emit that may not wait drops its event (the default, and each piece of a
// download, which so never stalls behind a slow listener), while a finished download and
// the game-output reader wait for room (the game then meets a full pipe, as with any slow
// reader). A waiting emit may queue past the limit by its own calls. The workers end with
// the last handle, after every queued call has run.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/minecraft/fifo_mutex.hpp"
#include "engine/minecraft/listener_pool.hpp"
#include "engine/util/text_hash.hpp"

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
// The line of a Console payload as a view into `bytes`, for a listener that needs no copy;
// nothing when the bytes are not exactly a Console payload.
std::optional<std::string_view> decode_console_line(std::span<const std::uint8_t> bytes);

// What an emit does when the listener queue is at its limit.
enum class WhenFull {
    drop,  // the event goes to no listener; the emitter never waits
    wait,  // the emitter waits (without the lock) until the queue has drained to half
};

class Emitter {
  public:
    // A listener gets its own copy of the payload bytes, on one of the emitter's workers.
    using Listener = EventListener;
    // Runs one listener call in place of the pool: tests pass one that runs it at once.
    using Spawner = std::function<void(std::function<void()> work)>;

    // An emitter with no listeners and a pool of its own; the pool starts no thread before
    // the first event that has a listener.
    static std::shared_ptr<Emitter> make(ListenerPoolLimits limits = {});
    static std::shared_ptr<Emitter> make(Spawner spawner);

    // Registers `listener` under the kind's name, after the ones already there.
    void on(EventKind kind, Listener listener);

    // Hands the encoded payload to every listener of its kind's name. With no listener it
    // encodes nothing and starts nothing. Never fails.
    void emit(const Payload& payload, WhenFull when_full = WhenFull::drop);
    // The same, dropping at a full queue, for a caller that already holds the lock (see
    // lock()).
    void emit(const Payload& payload, const std::unique_lock<FifoMutex>& held);

    // Takes the emitter's lock, for a caller that must nest it inside its own lock.
    std::unique_lock<FifoMutex> lock() { return std::unique_lock(lock_); }

    // The pool's counters (threads started, queue peaks, calls dropped).
    ListenerPool::Stats pool_stats() { return pool_.stats(); }

    Emitter(ListenerPoolLimits limits, Spawner spawner);

  private:
    using Listeners = std::vector<std::shared_ptr<const Listener>>;

    void emit_locked(const Payload& payload, WhenFull when_full);

    Spawner spawner_;
    FifoMutex lock_;
    TextMap<Listeners> listeners_;
    std::vector<ListenerCall> calls_;  // reused by each emit, under `lock_`
    // Last, so that it drains its queue while the listeners still stand.
    ListenerPool pool_;
};

}  // namespace engine
