#pragma once
// The download baseline a user could write in an afternoon: a plain libcurl pool of
// `transfers` threads, each reusing one easy handle (so its connection stays open), taking
// the next file of the list as soon as it is free and writing each body to its file.
// Threads: the pool's threads share only the list (read) and an atomic index.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Transfer {
    std::string url;
    std::filesystem::path path;
};

// Every file fetched (status 200-299), or the first failure's text.
std::expected<void, std::string> curl_pool_fetch(const std::vector<Transfer>& list, int transfers);

}  // namespace bench
