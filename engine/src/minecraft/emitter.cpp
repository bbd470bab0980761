// Event names, the payload byte form and the emitter. Threads: see emitter.hpp; `lock_`
// guards `listeners_`, held only while listener calls are queued.
#include "engine/minecraft/emitter.hpp"

#include <utility>

namespace engine {

// Gives the name each kind is filed under in `listeners_`, so `on` and `emit_locked` must both go
// through it. A value outside the three enumerators gets the Console name from the fallback below
// the switch.
std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
        case EventKind::MultipleDownloadProgress:
            return "MultipleDownloadProgress";
        case EventKind::SingleDownloadProgress:
            return "SingleDownloadProgress";
        case EventKind::Console:
            return "Console";
    }
    return "Console";
}

// Each payload alternative carries a static `kind`; the visit reads it from whichever alternative
// is held, so no per-type case is needed here.
EventKind payload_kind(const Payload& payload) {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kind; }, payload);
}

namespace {

// Integers go out as 8 little-endian bytes, and text as an 8-byte length followed by its raw
// bytes. For example, "ab" becomes 02 00 00 00 00 00 00 00 'a' 'b', 10 bytes in all.
class Writer {
  public:
    // The size comes from `encoded_size`, so the appends fit the one reservation when both agree.
    explicit Writer(std::size_t size) { bytes_.reserve(size); }
    void integer(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void text(std::string_view value) {
        integer(value.size());
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    // Moves the buffer out, leaving the writer empty.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads the form `Writer` writes, front to back, with `at_` as the read position.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> integer() {
        // `at_` never passes the end, so the subtraction cannot wrap; fewer than 8 bytes left
        // yields nullopt and leaves `at_` where it was.
        if (bytes_.size() - at_ < 8) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += 8;
        return value;
    }
    std::optional<std::string> text() {
        auto size = integer();
        // The length is checked against what remains after its own prefix, so a length claiming
        // more bytes than are left fails. On that failure the prefix's 8 bytes stay consumed.
        if (!size || *size > bytes_.size() - at_) return std::nullopt;
        std::string value(reinterpret_cast<const char*>(bytes_.data() + at_), *size);
        at_ += *size;
        return value;
    }
    // `decode_payload` uses this to reject bytes left over after the last field.
    bool done() const { return at_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Must match `Encode` field for field: each text costs 8 plus its length, and each integer costs
// 8. For example, a MultipleDownloadProgress with path "a" and kind "x" takes 8+1+16+8+1 = 34.
std::size_t encoded_size(const Payload& payload) {
    struct Size {
        std::size_t operator()(const MultipleDownloadProgress& p) const {
            return 8 + p.path.size() + 16 + 8 + p.download_kind.size();
        }
        std::size_t operator()(const SingleDownloadProgress& p) const {
            return 8 + p.path.size() + 16;
        }
        std::size_t operator()(const ConsoleLine& p) const { return 8 + p.line.size(); }
    };
    return std::visit(Size{}, payload);
}

}  // namespace

std::vector<std::uint8_t> encode_payload(const Payload& payload) {
    Writer out(encoded_size(payload));
    struct Encode {
        Writer& out;
        void operator()(const MultipleDownloadProgress& p) const {
            out.text(p.path);
            out.integer(p.done);
            out.integer(p.total);
            out.text(p.download_kind);
        }
        void operator()(const SingleDownloadProgress& p) const {
            out.text(p.path);
            out.integer(p.written);
            out.integer(p.total);
        }
        void operator()(const ConsoleLine& p) const { out.text(p.line); }
    };
    std::visit(Encode{out}, payload);
    return out.take();
}

// Fields are read in the order `Encode` writes them. One failed field leaves `result` empty, even
// though later reads still run.
std::optional<Payload> decode_payload(EventKind kind, std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    std::optional<Payload> result;
    switch (kind) {
        case EventKind::MultipleDownloadProgress: {
            auto path = in.text();
            auto done = in.integer();
            auto total = in.integer();
            auto download_kind = in.text();
            if (path && done && total && download_kind)
                result = MultipleDownloadProgress{std::move(*path), *done, *total,
                                                  std::move(*download_kind)};
            break;
        }
        case EventKind::SingleDownloadProgress: {
            auto path = in.text();
            auto written = in.integer();
            auto total = in.integer();
            if (path && written && total)
                result = SingleDownloadProgress{std::move(*path), *written, *total};
            break;
        }
        case EventKind::Console: {
            auto line = in.text();
            if (line) result = ConsoleLine{std::move(*line)};
            break;
        }
    }
    // Trailing bytes make the decode fail even when every field parsed.
    if (!in.done()) return std::nullopt;
    return result;
}

// Returns a view into `bytes`, valid only while they live. The length must fill exactly the rest:
// an 8-byte prefix of 3 followed by "abc" (11 bytes) gives "abc", while 12 bytes give nullopt.
std::optional<std::string_view> decode_console_line(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::nullopt;
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= std::uint64_t{bytes[i]} << (8 * i);
    if (size != bytes.size() - 8) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), size);
}

Emitter::Emitter(ListenerPoolLimits limits, Spawner spawner)
    : spawner_(std::move(spawner)), pool_(limits) {}

// Builds an emitter with the given limits and no spawner, so calls go through the pool.
std::shared_ptr<Emitter> Emitter::make(ListenerPoolLimits limits) {
    return std::make_shared<Emitter>(limits, Spawner{});
}

// Builds an emitter with default limits; when the spawner is set, `emit_locked` hands calls to it
// and the pool goes unused.
std::shared_ptr<Emitter> Emitter::make(Spawner spawner) {
    return std::make_shared<Emitter>(ListenerPoolLimits{}, std::move(spawner));
}

// The shared_ptr lets queued calls keep the listener alive. It is allocated before the lock is
// taken, so less work happens under the lock. Registering the same kind twice appends, and every
// entry is called.
void Emitter::on(EventKind kind, Listener listener) {
    auto shared = std::make_shared<const Listener>(std::move(listener));
    std::lock_guard guard(lock_);
    listeners_[std::string(event_kind_name(kind))].push_back(std::move(shared));
}

// Only the pool path can wait, because spawned calls never enter the pool.
void Emitter::emit(const Payload& payload, WhenFull when_full) {
    // Waiting happens before the lock, so that no other emitter waits behind this one.
    if (when_full == WhenFull::wait && !spawner_) pool_.wait_for_room();
    std::lock_guard guard(lock_);
    emit_locked(payload, when_full);
}

// For callers already holding `lock_`: this path never waits, and it drops when the pool is full.
void Emitter::emit(const Payload& payload, const std::unique_lock<FifoMutex>& held) {
    // A lock that is not this emitter's, held, guards nothing here: take ours instead.
    if (held.mutex() != &lock_ || !held.owns_lock()) return emit(payload);
    emit_locked(payload, WhenFull::drop);
}

// Callers hold `lock_`, which also guards `calls_`. A kind with no listeners returns before
// anything is encoded.
void Emitter::emit_locked(const Payload& payload, WhenFull when_full) {
    const auto found = listeners_.find(event_kind_name(payload_kind(payload)));
    if (found == listeners_.end() || found->second.empty()) return;
    const Listeners& listeners = found->second;
    // Each spawned call captures its own copy of the bytes and a shared_ptr to its listener.
    if (spawner_) {
        const auto bytes = encode_payload(payload);
        for (const auto& listener : listeners)
            spawner_([listener, copy = bytes]() mutable { (*listener)(std::move(copy)); });
        return;
    }
    // A waiting emitter has made room already; one that may not wait drops at a full queue,
    // before anything is encoded.
    if (when_full == WhenFull::drop && pool_.full()) {
        pool_.count_dropped(listeners.size());
        return;
    }
    // `calls_` has at least one entry here, since an empty list returned early. The bytes are
    // encoded once into the last entry and copied to the others: for 3 listeners, entries 0 and 1
    // copy entry 2.
    calls_.resize(listeners.size());
    calls_.back().bytes = encode_payload(payload);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        calls_[i].listener = listeners[i];
        if (i + 1 < listeners.size()) calls_[i].bytes = calls_.back().bytes;
    }
    pool_.submit(calls_);
    // Emptied so the next emit starts from a clean list.
    calls_.clear();
}

}  // namespace engine
