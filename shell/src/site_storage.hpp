#pragma once
// The web view's browsing data: kept between starts in the two folders the application
// names, and bounded (storage_bound.hpp). WebKit is given each origin's quota and the total
// as shares of the folders' volume; since it lets the origins of open pages go past the
// total, the shell also measures both folders every five seconds and, once they hold more
// than the bound, clears what pages stored, the web view's HTTP cache with it.
//
// Threads: the main thread, but for the measuring, which runs on GLib's worker threads on
// copies of the two paths.
#include <webkit2/webkit2.h>

#include <string>

namespace shell {

class SiteStorage {
  public:
    SiteStorage(std::string data_dir, std::string cache_dir);
    ~SiteStorage();
    SiteStorage(const SiteStorage&) = delete;
    SiteStorage& operator=(const SiteStorage&) = delete;

    WebKitWebsiteDataManager* manager() const { return manager_; }

  private:
    static gboolean on_tick(gpointer self);
    static void measured(GObject*, GAsyncResult* result, gpointer self);
    static void cleared(GObject* manager, GAsyncResult* result, gpointer self);
    void measure();

    std::string data_dir_, cache_dir_;
    WebKitWebsiteDataManager* manager_;
    GCancellable* work_;  // cancelled with this, so no late result finds it gone
    guint timer_ = 0;
    bool busy_ = false;  // a measuring or a clearing is under way
};

}  // namespace shell
