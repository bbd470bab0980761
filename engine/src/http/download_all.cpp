// A whole plan: the presence test on the oneTBB pool, then an ordered window of transfers,
// then the sweep of leftover temporaries on the pool. Threads: the calling thread and
// `window` - 1 helpers run the transfers and take their results in task order. `mutex`
// guards `outcomes`, `errors`, `started`, `taken`, `over`, `failure` and `broken`; the stop
// source abandons the transfers still running once the run has its answer. Nothing thrown
// leaves a worker: a task's throw is that task's failure.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/util/temp_file.hpp"
#include "engine/util/text_hash.hpp"

namespace engine {
namespace {

// Runs `body(i)` for i in [0, count) on every thread of the data-parallel pool, each thread
// taking the next i as soon as it is free: with the costly items first, no thread is left
// with a long one at the end.
template <class Body>
void for_each_in_turn(std::size_t count, const Body& body) {
    std::atomic<std::size_t> next{0};
    const std::size_t threads = std::min<std::size_t>(
        count, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
    tbb::parallel_for(std::size_t{0}, threads, [&](std::size_t) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
    });
}

// The plan's folders, each once, and the folder of each entry. Found in the path's text:
// taking each entry's parent_path would split a path into components once per entry, which
// costs more than the rest of a fresh presence test.
struct PlanFolders {
    std::vector<std::filesystem::path> folders;
    std::vector<std::size_t> of_entry;
};

PlanFolders plan_folders(const std::vector<DownloadEntry>& plan) {
    PlanFolders out;
    out.of_entry.reserve(plan.size());
    TextMap<std::size_t> seen;
    for (const DownloadEntry& entry : plan) {
        const std::string_view text = entry.path.native();
        std::size_t cut = text.rfind('/');
        while (cut != std::string_view::npos && cut > 0 && text[cut - 1] == '/') --cut;
        const std::string_view folder = cut == std::string_view::npos ? "."
                                        : cut == 0                    ? "/"
                                                                      : text.substr(0, cut);
        auto at = seen.find(folder);
        if (at == seen.end()) {
            at = seen.emplace(std::string(folder), out.folders.size()).first;
            out.folders.emplace_back(folder);
        }
        out.of_entry.push_back(at->second);
    }
    return out;
}

// The presence test of every entry: the entries to download, in plan order. A file whose
// folder is missing is missing too, so a fresh install looks at each folder instead of each
// file; present files are hashed largest first. The tasks themselves are made only as they
// start (run_tasks): a path copied for every file of a fresh install would cost some
// megabytes while at most a window of them is in use.
std::vector<std::size_t> plan_tasks(const std::vector<DownloadEntry>& plan,
                                    const PlanFolders& folders) {
    std::vector<char> folder_present(folders.folders.size());
    for (std::size_t i = 0; i < folders.folders.size(); ++i) {
        std::error_code ec;
        folder_present[i] = std::filesystem::exists(folders.folders[i], ec);
    }

    std::vector<char> planned(plan.size());
    std::vector<std::size_t> to_look_at;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const DownloadEntry& entry = plan[i];
        if (entry.url.empty()) continue;
        if (folder_present[folders.of_entry[i]])
            to_look_at.push_back(i);
        else
            planned[i] = true;
    }
    std::ranges::stable_sort(to_look_at, std::ranges::greater{},
                             [&](std::size_t i) { return plan[i].size; });
    if (!to_look_at.empty())
        for_each_in_turn(to_look_at.size(), [&](std::size_t n) {
            planned[to_look_at[n]] = plan_download_task(plan[to_look_at[n]]).has_value();
        });

    std::vector<std::size_t> tasks;
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (planned[i]) tasks.push_back(i);
    return tasks;
}

// Removes what killed runs left of the planned files: in each folder once, the temporaries
// of the plan's names there, and only those whose writer is gone (a running install keeps
// its temporaries locked). Anything else in the folders may be a player's.
void sweep_plan_folders(const std::vector<DownloadEntry>& plan, const PlanFolders& folders) {
    // The names grouped by folder, as views into the plan's paths.
    std::vector<std::size_t> start(folders.folders.size() + 1);
    for (const std::size_t folder : folders.of_entry) ++start[folder + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    std::vector<std::string_view> names(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::string_view text = plan[i].path.native();
        names[next[folders.of_entry[i]]++] = text.substr(text.rfind('/') + 1);
    }
    for_each_in_turn(folders.folders.size(), [&](std::size_t i) {
        sweep_temporaries(folders.folders[i],
                          std::span(names).subspan(start[i], start[i + 1] - start[i]));
    });
}

// The tasks in their window. Whichever thread finishes a task takes every result that now
// stands at the head, in task order, and starts the next task itself: a start never waits
// for another thread to wake up. The calling thread is one of the window's workers.
std::expected<void, EngineError> run_tasks(const std::vector<DownloadEntry>& plan,
                                           const std::vector<std::size_t>& tasks,
                                           const std::shared_ptr<Emitter>& emitter,
                                           const std::shared_ptr<http::Client>& client,
                                           const DownloadPolicy& policy) {
    if (tasks.empty()) return {};

    const std::size_t count = tasks.size();
    const std::size_t window = std::max<std::size_t>(1, std::min(policy.window, count));
    auto counter = std::make_shared<DownloadCounter>();
    // One client for the run lets the transfers reuse their connections.
    std::shared_ptr<http::Client> used = client ? client : std::make_shared<http::Client>();

    std::mutex mutex;
    std::condition_variable startable;  // a start became allowed, or the run is over
    // Each task's outcome, with the errors of the failed ones beside: a full result per task
    // of a fresh install would cost half a megabyte.
    enum class Outcome : unsigned char { pending, succeeded, failed };
    std::vector<Outcome> outcomes(count, Outcome::pending);
    std::unordered_map<std::size_t, EngineError> errors;
    std::size_t started = 0;
    std::size_t taken = 0;
    bool over = false;
    std::optional<EngineError> failure;
    std::exception_ptr broken;  // thrown by the window's own bookkeeping
    std::stop_source stop;

    // One task; what it throws (out of memory, a listener's failure) is its failure.
    const auto run_one = [&](std::size_t index) -> std::expected<void, EngineError> {
        try {
            const DownloadEntry& entry = plan[tasks[index]];
            return download_task(
                DownloadTask{entry.url, entry.path, entry.kind, entry.size, entry.sha1}, counter,
                emitter, used, count, policy, stop.get_token());
        } catch (...) {
            return std::unexpected(EngineError::escaped(std::current_exception()));
        }
    };
    auto take_turns = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The window: the oldest `window` tasks whose results have not been taken.
            startable.wait(lock,
                           [&] { return over || (started < count && started < taken + window); });
            if (over) return;
            const std::size_t index = started++;
            lock.unlock();
            auto result = run_one(index);
            lock.lock();
            if (over) return;  // abandoned: the run has its answer
            if (result) {
                outcomes[index] = Outcome::succeeded;
            } else {
                errors.emplace(index, std::move(result).error());
                outcomes[index] = Outcome::failed;
            }
            const std::size_t before = taken;
            for (; taken < count && outcomes[taken] != Outcome::pending; ++taken) {
                if (outcomes[taken] == Outcome::failed) {
                    // The first failure in task order ends the run; the rest are abandoned.
                    failure = std::move(errors.at(taken));
                    over = true;
                    break;
                }
            }
            if (taken == count) over = true;
            if (over) {
                lock.unlock();
                stop.request_stop();
                startable.notify_all();
                return;
            }
            // This thread starts one of the newly allowed tasks; others start the rest.
            if (taken - before > 1) startable.notify_all();
        }
    };
    // A throw that is no task's (no memory even for a failure's text) still ends the run, so
    // that no worker waits for a result that never comes.
    auto work = [&] {
        try {
            take_turns();
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                if (!broken) broken = std::current_exception();
                over = true;
            }
            stop.request_stop();
            startable.notify_all();
        }
    };

    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(window - 1);
            for (std::size_t i = 1; i < window; ++i) helpers.emplace_back(work);
        } catch (...) {
            // No thread (or no memory) for more helpers: the window runs on those that started
            // and on this thread.
        }
        work();
    }
    if (failure) return std::unexpected(std::move(*failure));
    if (broken) return std::unexpected(EngineError::escaped(broken));
    return {};
}

}  // namespace

std::expected<void, EngineError> download_all(const std::vector<DownloadEntry>& plan,
                                              const std::shared_ptr<Emitter>& emitter,
                                              const std::shared_ptr<http::Client>& client,
                                              const DownloadPolicy& policy) {
    const PlanFolders folders = plan_folders(plan);
    auto done = run_tasks(plan, plan_tasks(plan, folders), emitter, client, policy);
    if (done) sweep_plan_folders(plan, folders);
    return done;
}

}  // namespace engine
