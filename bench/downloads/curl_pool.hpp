#pragma once
// The download baseline a user could write in an afternoon: a plain libcurl pool of
// `transfers` threads, each reusing one easy handle (so its connection stays open), taking
// the next file of the list as soon as it is free, writing each body to its file and
// taking its SHA-1 as it arrives, checked against the file's own once it is complete (the
// check the downloader makes of every planned file).
// Threads: the pool's threads share only the list (read) and an atomic index.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Transfer {
    std::string url;
    std::filesystem::path path;
    std::string sha1;  // lower-case hex; empty when none is checked
};

// Every file fetched (status 200-299) with its SHA-1, or the first failure's text.
std::expected<void, std::string> curl_pool_fetch(const std::vector<Transfer>& list, int transfers);

}  // namespace bench
