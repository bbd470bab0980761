#pragma once
// The file downloader: one URL into one file (`download_file`), one planned file with
// retries (`download_task`), the presence test (`plan_download_task`) and a whole plan with
// at most 10 transfers at a time (`download_all`).
//
// Threads: all functions block the calling thread. `download_all` runs the presence test
// on the oneTBB pool and each transfer on a worker thread of its own window; each worker
// writes only its own file. Locks: the download counter's lock, then the emitter's (the
// emitter's released first); no lock is held while waiting for the network or the disk.
// A finished file's event waits for room among the listener calls under the counter's lock:
// slow listeners hold back the other finishing tasks instead of losing their counts.
//
// A file is written into a temporary file beside its target (engine::TempFile) and renamed
// into place only once its body is complete and is the planned file: its length is the size
// the plan and the server declare, and its SHA-1 (taken while it is written) the plan's. So
// neither a failed or abandoned transfer nor a short, empty or wrong body is ever left where
// the game reads it. A body is held to the size its plan declares: a server that sends more
// (or an endless body) fails the transfer instead of filling the disk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/minecraft/download_kind.hpp"
#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/error.hpp"

namespace engine {

namespace http {
class Client;
}

// One planned download.
struct DownloadEntry {
    // An asset's name in its index (the asset copies use it); for other kinds a file name
    // nothing reads.
    std::string name;
    // Expected SHA-1, lower-case hex; empty when the plan gives none.
    std::string sha1;
    // Empty when there is no address: the entry is never downloaded.
    std::string url;
    std::filesystem::path path;
    DownloadKind kind;
    // The size the plan declares for the file, in bytes; 0 when it declares none.
    std::uint64_t size = 0;
    bool operator==(const DownloadEntry&) const = default;
};

// A download to perform, copied from its entry.
struct DownloadTask {
    std::string url;
    std::filesystem::path path;
    DownloadKind kind;
    std::uint64_t size = 0;  // declared size; 0 when unknown
    std::string sha1 = {};   // expected SHA-1 in hex; empty when unknown
    bool operator==(const DownloadTask&) const = default;
};

// The limits of the downloader. The defaults are the system's; tests shorten them.
struct DownloadPolicy {
    int attempts = 3;
    std::chrono::milliseconds pause{5000};
    // Longest wait for the next piece of a body, and longest time to write and report one.
    std::chrono::milliseconds piece_limit{10000};
    std::size_t window = 10;
    // The most a body of unknown declared size may hold.
    std::uint64_t unknown_size_limit = std::uint64_t{1} << 30;
};

// Files finished in one run of `download_all`; shared by its tasks. A plain mutex: the
// count only has to follow the order in which tasks take the lock, and a fair lock would
// hand it from thread to thread, each hand-over waiting for a wake-up.
struct DownloadCounter {
    std::mutex lock;  // guards value
    std::int32_t value = 0;
};

// Detail of a body that broke off or stalled while being written.
inline constexpr std::string_view kConnectionDead = "Connection dead, no data for 3 seconds.";

// Writes the body at `url` into `path`. Status outside 200-299: DownloadStatus "404 Not
// Found" and nothing written; no piece within the limit: Timeout; body broken off, or
// longer than `declared_size` (`policy.unknown_size_limit` when that is 0): DownloadStatus
// kConnectionDead; a complete body whose length is not `declared_size` (when not 0) or the
// server's, or whose SHA-1 is not `sha1` (when not empty; letter case aside): DownloadStatus
// naming the file and what differed; file-system failures: Io; request failures: Http. A
// failed or abandoned (`stop`) transfer leaves `path` as it was and no file beside it. Null
// emitter or client: no events, a new client.
std::expected<void, EngineError> download_file(std::string_view url,
                                               const std::filesystem::path& path,
                                               std::uint64_t declared_size, std::string_view sha1,
                                               const std::shared_ptr<Emitter>& emitter,
                                               const std::shared_ptr<http::Client>& client,
                                               const DownloadPolicy& policy = {},
                                               std::stop_token stop = {});

// Downloads the task's file, up to `policy.attempts` times `policy.pause` apart, then adds
// one to the counter and reports MultipleDownloadProgress (path, count, task_count, kind),
// waiting for room when the listeners have fallen behind. Gives the last attempt's failure.
std::expected<void, EngineError> download_task(
    DownloadTask task, std::shared_ptr<DownloadCounter> counter,
    const std::shared_ptr<Emitter>& emitter, const std::shared_ptr<http::Client>& client,
    std::uint64_t task_count, const DownloadPolicy& policy = {}, std::stop_token stop = {});

// The task for an entry whose file must be downloaded: it has a URL, and its file is
// missing (a pipe, a device or a socket in its place counts as missing) or (with a SHA-1
// given) readable with a different hash, compared byte for byte. Nothing otherwise.
std::optional<DownloadTask> plan_download_task(const DownloadEntry& entry);

// Downloads what the plan needs: the presence test of every entry first (in parallel, in
// plan order), then the tasks in a window of `policy.window` whose results are taken in
// task order. The first failure in task order ends the run; the tasks still running are
// abandoned. A run that completes (also one with nothing to download) then removes the
// temporaries that killed runs left in the folders the plan writes into. A null client
// means one new client shared by this run.
std::expected<void, EngineError> download_all(const std::vector<DownloadEntry>& plan,
                                              const std::shared_ptr<Emitter>& emitter,
                                              const std::shared_ptr<http::Client>& client,
                                              const DownloadPolicy& policy = {});

}  // namespace engine
