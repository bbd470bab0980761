// Event names, the payload byte form and the emitter. Threads: see emitter.hpp; `lock_`
// guards `listeners_`, held only while listener threads are started.
#include "engine/minecraft/emitter.hpp"

#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace engine {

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

EventKind payload_kind(const Payload& payload) {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kind; }, payload);
}

namespace {

class Writer {
  public:
    explicit Writer(std::size_t size) { bytes_.reserve(size); }
    void integer(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void text(std::string_view value) {
        integer(value.size());
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> integer() {
        if (bytes_.size() - at_ < 8) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += 8;
        return value;
    }
    std::optional<std::string> text() {
        auto size = integer();
        if (!size || *size > bytes_.size() - at_) return std::nullopt;
        std::string value(reinterpret_cast<const char*>(bytes_.data() + at_), *size);
        at_ += *size;
        return value;
    }
    bool done() const { return at_ == bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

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

void spawn_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        // Out of threads: this listener misses the event; emitting never fails.
    }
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
    if (!in.done()) return std::nullopt;
    return result;
}

Emitter::Emitter(Spawner spawner)
    : spawner_(spawner ? std::move(spawner) : Spawner(spawn_detached)) {}

std::shared_ptr<Emitter> Emitter::make(Spawner spawner) {
    return std::make_shared<Emitter>(std::move(spawner));
}

void Emitter::on(EventKind kind, Listener listener) {
    std::lock_guard guard(lock_);
    listeners_[std::string(event_kind_name(kind))].push_back(std::move(listener));
}

void Emitter::emit(const Payload& payload) {
    std::lock_guard guard(lock_);
    emit_locked(payload);
}

void Emitter::emit(const Payload& payload, const std::unique_lock<FifoMutex>& held) {
    // A lock that is not this emitter's, held, guards nothing here: take ours instead.
    if (held.mutex() != &lock_ || !held.owns_lock()) return emit(payload);
    emit_locked(payload);
}

void Emitter::emit_locked(const Payload& payload) {
    auto found = listeners_.find(std::string(event_kind_name(payload_kind(payload))));
    if (found == listeners_.end() || found->second.empty()) return;
    const auto bytes = encode_payload(payload);
    for (const auto& listener : found->second) {
        spawner_([listener, copy = bytes]() mutable { listener(std::move(copy)); });
    }
}

}  // namespace engine
