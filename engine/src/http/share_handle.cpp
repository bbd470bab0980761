// Threads: see share_handle.hpp.
#include "engine/http/share_handle.hpp"

namespace engine::http {

ShareHandle::ShareHandle() : share_(curl_share_init()) {
    CURLSH* share = share_.get();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ShareHandle::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ShareHandle::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

// A plain mutex reports no error when locked from its own thread, so lock() cannot throw
// here; noexcept keeps even that from unwinding into libcurl.
void ShareHandle::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<ShareHandle*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void ShareHandle::unlock(CURL*, curl_lock_data data, void* self) noexcept {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<ShareHandle*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace engine::http
