// A whole plan: the presence test on the oneTBB pool, then an ordered window of transfers,
// then the sweep of leftover temporaries. Threads: the calling thread takes results in task
// order; `window` workers run the transfers. `mutex` guards `queue`, `results` and
// `closing`; the stop source abandons the transfers still running once the run has its
// answer.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/http/client.hpp"
#include "engine/http/downloader.hpp"
#include "engine/util/temp_file.hpp"

namespace engine {
namespace {

std::vector<DownloadTask> plan_tasks(const std::vector<DownloadEntry>& plan) {
    std::vector<std::optional<DownloadTask>> planned(plan.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, plan.size()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t i = range.begin(); i != range.end(); ++i)
                              planned[i] = plan_download_task(plan[i]);
                      });
    std::vector<DownloadTask> tasks;
    for (auto& task : planned)
        if (task) tasks.push_back(std::move(*task));
    return tasks;
}

// Removes what killed runs left in the plan's folders: each folder once, and only files
// whose writer is gone (a running install keeps its temporaries locked).
void sweep_plan_folders(const std::vector<DownloadEntry>& plan) {
    std::vector<std::filesystem::path> folders;
    folders.reserve(plan.size());
    for (const DownloadEntry& entry : plan) folders.push_back(entry.path.parent_path());
    std::ranges::sort(folders);
    const auto [first, last] = std::ranges::unique(folders);
    folders.erase(first, last);
    for (const auto& folder : folders) sweep_temporaries(folder.empty() ? "." : folder);
}

std::expected<void, EngineError> run_tasks(std::vector<DownloadTask> tasks,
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
    std::condition_variable work_ready;
    std::condition_variable result_ready;
    std::deque<std::size_t> queue;  // tasks started, waiting for a worker
    std::vector<std::optional<std::expected<void, EngineError>>> results(count);
    bool closing = false;
    std::stop_source stop;

    auto worker = [&] {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                work_ready.wait(lock, [&] { return closing || !queue.empty(); });
                if (closing) return;
                index = queue.front();
                queue.pop_front();
            }
            auto result = download_task(std::move(tasks[index]), counter, emitter, used, count,
                                        policy, stop.get_token());
            {
                std::lock_guard lock(mutex);
                results[index] = std::move(result);
            }
            result_ready.notify_one();
        }
    };

    std::vector<std::jthread> workers;
    workers.reserve(window);
    std::size_t next = 0;
    {
        std::lock_guard lock(mutex);
        for (; next < window; ++next) queue.push_back(next);
    }
    for (std::size_t i = 0; i < window; ++i) workers.emplace_back(worker);
    work_ready.notify_all();

    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            closing = true;
            queue.clear();
        }
        work_ready.notify_all();
        for (auto& w : workers) w.join();
    };

    for (std::size_t taken = 0; taken < count; ++taken) {
        std::unique_lock lock(mutex);
        result_ready.wait(lock, [&] { return results[taken].has_value(); });
        if (!*results[taken]) {
            EngineError failure = std::move(*results[taken]).error();
            lock.unlock();
            stop.request_stop();
            finish();
            return std::unexpected(std::move(failure));
        }
        // Only once the oldest result is taken may the next task start.
        if (next < count) {
            queue.push_back(next++);
            lock.unlock();
            work_ready.notify_one();
        }
    }
    finish();
    return {};
}

}  // namespace

std::expected<void, EngineError> download_all(const std::vector<DownloadEntry>& plan,
                                              const std::shared_ptr<Emitter>& emitter,
                                              const std::shared_ptr<http::Client>& client,
                                              const DownloadPolicy& policy) {
    auto done = run_tasks(plan_tasks(plan), emitter, client, policy);
    if (done) sweep_plan_folders(plan);
    return done;
}

}  // namespace engine
