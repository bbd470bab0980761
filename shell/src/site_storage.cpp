#include "site_storage.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "gobject_ptr.hpp"
#include "shell/callback_guard.hpp"
#include "shell/storage_bound.hpp"

namespace shell {
namespace {

// Often enough that pages opened meanwhile cannot have stored much beyond the bound (each
// origin's quota limits what it adds), seldom enough that an idle window does not notice.
constexpr guint kMeasureEverySeconds = 5;

// Everything pages store, and the HTTP cache; cookies and the like are small and stay.
constexpr auto kClearedData = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE |
    WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_WEBSQL_DATABASES |
    WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
    WEBKIT_WEBSITE_DATA_DOM_CACHE);

// The size of the volume that holds `folder`, made if missing; 0 when unknown.
std::uint64_t volume_capacity(const std::string& folder) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) return 0;
    return static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
}

struct Folders {
    std::string data, cache;
};

void measure_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* folders = static_cast<const Folders*>(data);
    const std::uint64_t total = guarded("measuring the web view's folders", std::uint64_t{0}, [&] {
        return disk_usage(folders->data) + disk_usage(folders->cache);
    });
    // A gssize holds any size a volume can have.
    g_task_return_int(task, static_cast<gssize>(std::min<std::uint64_t>(total, G_MAXSSIZE)));
}

}  // namespace

SiteStorage::SiteStorage(std::string data_dir, std::string cache_dir)
    : data_dir_(std::move(data_dir)), cache_dir_(std::move(cache_dir)), work_(g_cancellable_new()) {
    const std::uint64_t capacity = volume_capacity(data_dir_);
    manager_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir_.c_str(),
        "base-cache-directory", cache_dir_.c_str(), "origin-storage-ratio",
        volume_share(kOriginStorageQuota, capacity), "total-storage-ratio",
        volume_share(kStoredDataBound, capacity), nullptr));
    // What an earlier start left beyond the bound goes at once.
    measure();
    timer_ = g_timeout_add_seconds(kMeasureEverySeconds, on_tick, this);
}

SiteStorage::~SiteStorage() {
    if (timer_ != 0) g_source_remove(timer_);
    g_cancellable_cancel(work_);
    g_object_unref(work_);
    g_object_unref(manager_);
}

gboolean SiteStorage::on_tick(gpointer self) {
    guarded("bounding the web view's data", [&] { static_cast<SiteStorage*>(self)->measure(); });
    return G_SOURCE_CONTINUE;
}

void SiteStorage::measure() {
    if (busy_) return;
    GObjectPtr<GTask> task(g_task_new(nullptr, work_, measured, this));
    g_task_set_task_data(task.get(), new Folders{data_dir_, cache_dir_},
                         [](gpointer p) { delete static_cast<Folders*>(p); });
    g_task_run_in_thread(task.get(), measure_in_thread);
    busy_ = true;
}

void SiteStorage::measured(GObject*, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    const gssize total = g_task_propagate_int(G_TASK(result), &error);
    if (error != nullptr) {
        // The measuring itself never fails: only cancelled, when this is gone.
        g_error_free(error);
        return;
    }
    auto* storage = static_cast<SiteStorage*>(self);
    storage->busy_ = false;
    if (static_cast<std::uint64_t>(total) <= kStoredDataBound) return;
    std::fprintf(stderr,
                 "shell: the web view's folders hold %lld MiB, over their bound of %lld MiB; "
                 "what pages stored is cleared\n",
                 static_cast<long long>(total >> 20),
                 static_cast<long long>(kStoredDataBound >> 20));
    storage->busy_ = true;
    webkit_website_data_manager_clear(storage->manager_, kClearedData, 0, storage->work_, cleared,
                                      storage);
}

void SiteStorage::cleared(GObject* manager, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, &error);
    const bool cancelled =
        error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error != nullptr) g_error_free(error);
    if (!cancelled) static_cast<SiteStorage*>(self)->busy_ = false;
}

}  // namespace shell
