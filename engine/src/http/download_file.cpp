// One URL into one file, and one planned file with retries. Threads: each call's state is
// its own (the piece buffer is the calling thread's); the emitter's lock is taken per
// piece, the counter's lock then the emitter's when a task finishes (waiting for room in the
// listener queue in between).
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/http/file_sha1.hpp"
#include "engine/http/sha1_digest.hpp"
#include "engine/http/status.hpp"
#include "engine/minecraft/path_text.hpp"
#include "engine/util/regular_file.hpp"
#include "engine/util/temp_file.hpp"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

EngineError io_error(int code) {
    return EngineError::io(std::error_code(code, std::system_category()));
}

// The body bytes gathered before they are written out as one piece: few enough writes and
// progress events, and a buffer per transfer in flight that stays small beside the rest of
// the launcher (a larger piece bought no speed on loopback).
constexpr std::size_t kPieceBytes = 128 * 1024;

EngineError abandoned() {
    return EngineError::message("download abandoned");
}

EngineError connection_dead() {
    return EngineError::download_status(std::string(kConnectionDead));
}

// Why a complete body is not the planned file, or nothing when it is. `server_length` and
// `planned_size` are 0 when not declared; `digest` is set when the plan gives `planned_sha1`.
std::optional<EngineError> not_the_planned_file(const std::filesystem::path& path,
                                                std::uint64_t written, std::uint64_t server_length,
                                                std::uint64_t planned_size,
                                                std::string_view planned_sha1,
                                                std::optional<Sha1Digest>& digest) {
    const auto differs = [&](std::string what) {
        return EngineError::download_status(path_text(path) + " " + what);
    };
    if (server_length != 0 && written != server_length)
        return differs("is " + std::to_string(written) + " bytes long, not the " +
                       std::to_string(server_length) + " the server declared");
    if (planned_size != 0 && written != planned_size)
        return differs("is " + std::to_string(written) + " bytes long, not the planned " +
                       std::to_string(planned_size));
    if (!digest) return std::nullopt;
    auto got = digest->finish();
    if (!got) return EngineError::io(got.error());
    if (!same_digest(*got, planned_sha1))
        return differs("has the SHA-1 " + *got + ", not the planned " + std::string(planned_sha1));
    return std::nullopt;
}

std::expected<void, EngineError> create_parent(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || std::filesystem::is_directory(parent, ec)) return {};
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    return {};
}

}  // namespace

std::expected<void, EngineError> download_file(std::string_view url,
                                               const std::filesystem::path& path,
                                               std::uint64_t declared_size, std::string_view sha1,
                                               const std::shared_ptr<Emitter>& emitter,
                                               const std::shared_ptr<http::Client>& client,
                                               const DownloadPolicy& policy, std::stop_token stop) {
    std::shared_ptr<http::Client> used = client ? client : std::make_shared<http::Client>();
    const std::string shown_path = emitter ? path_text(path) : std::string();
    // Taken from the bytes as they are written, so the file is not read a second time.
    std::optional<Sha1Digest> digest;
    if (!sha1.empty()) {
        auto started = Sha1Digest::start();
        if (!started) return std::unexpected(EngineError::io(started.error()));
        digest.emplace(std::move(started).value());
    }

    // A body past this is not the planned file: a broken or hostile server could otherwise
    // fill the disk.
    const std::uint64_t limit = declared_size != 0 ? declared_size : policy.unknown_size_limit;
    std::optional<TempFile> file;
    std::optional<EngineError> failure;
    std::optional<Clock::time_point> waiting_since;  // set while a piece is awaited
    std::uint64_t written = 0;
    std::uint64_t total = 0;

    http::Handlers handlers;
    handlers.on_head_end = [&] { waiting_since = Clock::now(); };
    handlers.on_head = [&](const http::ResponseHead& head) {
        if (head.status < 200 || head.status > 299) {
            failure = EngineError::download_status(http::status_text(head.status));
            return false;
        }
        total = head.content_length;
        if (total > limit) {
            failure = connection_dead();
            return false;
        }
        // The folder usually stands already; it is looked at only when the file cannot be made.
        auto created = TempFile::create(path);
        if (!created) {
            if (auto made = create_parent(path); !made) {
                failure = std::move(made).error();
                return false;
            }
            created = TempFile::create(path);
        }
        if (!created) {
            failure = EngineError::io(created.error());
            return false;
        }
        file.emplace(std::move(created).value());
        waiting_since = Clock::now();
        return true;
    };
    // libcurl hands the body over in chunks of at most 16 KiB. They are gathered and written
    // as pieces of kPieceBytes: one write and one progress event per piece, not per chunk.
    // The buffer is the thread's own and keeps its size, so no piece allocates or copies
    // twice.
    thread_local std::unique_ptr<char[]> buffer(new char[kPieceBytes]);
    std::size_t pending = 0;
    const auto write_piece = [&]() -> bool {
        if (pending == 0) return true;
        const Clock::time_point mark = Clock::now();
        const std::span<const char> piece(buffer.get(), pending);
        written += pending;
        auto done = file->write_all(piece);
        pending = 0;
        if (!done) {
            failure = EngineError::io(done.error());
            return false;
        }
        if (digest) digest->update(piece);
        if (emitter) {
            auto held = emitter->lock();
            emitter->emit(SingleDownloadProgress{shown_path, written, total}, held);
        }
        if (Clock::now() - mark > policy.piece_limit) {
            failure = EngineError::download_status(std::string(kConnectionDead));
            return false;
        }
        return true;
    };
    std::uint64_t received = 0;
    handlers.on_piece = [&](std::span<const char> chunk) {
        received += chunk.size();
        if (received > limit) {
            failure = connection_dead();
            return false;
        }
        while (!chunk.empty()) {
            const std::size_t taken = std::min(chunk.size(), kPieceBytes - pending);
            std::memcpy(buffer.get() + pending, chunk.data(), taken);
            pending += taken;
            chunk = chunk.subspan(taken);
            if (pending == kPieceBytes && !write_piece()) return false;
        }
        waiting_since = Clock::now();
        return true;
    };
    handlers.poll = [&] {
        if (stop.stop_requested()) {
            failure = abandoned();
            return false;
        }
        if (waiting_since && Clock::now() - *waiting_since > policy.piece_limit) {
            failure = EngineError::timeout();
            return false;
        }
        return true;
    };

    auto result = used->get(url, handlers);
    if (!result) {
        if (failure) return std::unexpected(std::move(*failure));
        if (result.error().kind == http::HttpError::Kind::Body)
            return std::unexpected(connection_dead());
        // No byte for the client's stall limit, before the head as in the body.
        if (result.error().kind == http::HttpError::Kind::Stalled)
            return std::unexpected(EngineError::timeout());
        return std::unexpected(EngineError::http(result.error().text()));
    }
    if (stop.stop_requested()) return std::unexpected(abandoned());
    if (!file) return std::unexpected(io_error(EIO));
    if (!write_piece()) return std::unexpected(std::move(*failure));
    // Dropped uncommitted, the temporary goes: nothing but the planned file takes the path.
    if (auto wrong = not_the_planned_file(path, written, total, declared_size, sha1, digest))
        return std::unexpected(std::move(*wrong));
    if (auto committed = file->commit(); !committed)
        return std::unexpected(EngineError::io(committed.error()));
    return {};
}

std::expected<void, EngineError> download_task(DownloadTask task,
                                               std::shared_ptr<DownloadCounter> counter,
                                               const std::shared_ptr<Emitter>& emitter,
                                               const std::shared_ptr<http::Client>& client,
                                               std::uint64_t task_count,
                                               const DownloadPolicy& policy, std::stop_token stop) {
    for (int attempt = 1;; ++attempt) {
        auto done =
            download_file(task.url, task.path, task.size, task.sha1, emitter, client, policy, stop);
        if (done) break;
        if (stop.stop_requested()) return std::unexpected(abandoned());
        if (attempt >= policy.attempts) return done;
        // The pause ends early only when the run is abandoned.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, stop, policy.pause, [] { return false; }) || stop.stop_requested())
            return std::unexpected(abandoned());
    }
    if (stop.stop_requested()) return std::unexpected(abandoned());

    std::lock_guard counted(counter->lock);
    const std::int32_t n = ++counter->value;
    // A finished file is never dropped: a listener that waits for the last count would wait
    // for ever. The emit waits for room before it takes the emitter's lock, still under the
    // counter's, so the counts go out in order and a slow listener slows the finishing tasks.
    if (emitter) {
        emitter->emit(MultipleDownloadProgress{path_text(task.path), static_cast<std::uint64_t>(n),
                                               task_count, std::string(task.kind.text())},
                      WhenFull::wait);
    }
    return {};
}

std::optional<DownloadTask> plan_download_task(const DownloadEntry& entry) {
    if (entry.url.empty()) return std::nullopt;
    if (entry.sha1.empty()) {
        // A present file is kept whatever it holds; a pipe or a device is no file.
        if (file_or_folder_at(entry.path)) return std::nullopt;
    } else {
        auto hash = present_file_sha1(entry.path);
        // Present but unreadable, or present with the expected digest: left alone.
        if (!hash || (*hash && **hash == entry.sha1)) return std::nullopt;
    }
    return DownloadTask{entry.url, entry.path, entry.kind, entry.size, entry.sha1};
}

}  // namespace engine
