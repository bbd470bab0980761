#pragma once
// A libcurl share handle with its locks: what the transfer handles of one client share, the
// name cache and the TLS sessions, so that a handle connecting to a host that another handle
// has met resumes that TLS session instead of a full handshake. Connections stay each
// handle's own, and with them its socket watch.
//
// Threads: libcurl takes and releases the lock of each kind of shared data through the
// callbacks below, on any thread that runs one of the client's transfers.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

namespace engine::http {

class ShareHandle {
  public:
    ShareHandle();
    ShareHandle(const ShareHandle&) = delete;
    ShareHandle& operator=(const ShareHandle&) = delete;

    // Null when libcurl had no memory for it: the handles then share nothing.
    CURLSH* get() const { return share_.get(); }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept;
    static void unlock(CURL*, curl_lock_data data, void* self) noexcept;

    struct ShareDeleter {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;  // outlive the share, which uses them
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

}  // namespace engine::http
