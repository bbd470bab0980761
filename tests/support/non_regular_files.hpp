#pragma once
// What can stand where a file should be without being one: a pipe nobody writes to, links
// to an endless and to an empty device, a socket. And a bound on calls that once hung on
// them, so that a regression fails its test instead of holding the suite.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct NonRegularFile {
    const char* name;
    void (*make)(const std::filesystem::path& at);
};

inline void make_pipe(const std::filesystem::path& at) {
    ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at << ": " << std::strerror(errno);
}

inline void make_socket(const std::filesystem::path& at) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(at.native().size(), sizeof address.sun_path) << at;
    std::memcpy(address.sun_path, at.c_str(), at.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Bound and closed: the socket's name stays on disk with nobody behind it.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0) << at << ": " << std::strerror(errno);
}

// The pipe and the two device links; `with_socket` adds the socket (its path must be short).
inline std::vector<NonRegularFile> non_regular_files(bool with_socket = false) {
    std::vector<NonRegularFile> out = {
        {"a pipe nobody writes to", &make_pipe},
        {"a link to /dev/zero",
         [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
        {"a link to /dev/null",
         [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/null", at); }},
    };
    if (with_socket) out.push_back({"a socket", &make_socket});
    return out;
}

// The bytes of the regular file at `path` itself (no link followed), or nothing when
// anything else stands there: reading a pipe would block the test.
inline std::optional<std::string> file_content(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `work` on a thread of its own and gives its result. A call still running after
// `bound` fails the test and ends the program at once: its thread cannot be stopped, and
// waiting for it would hang the suite.
template <class Work>
auto ends_within(std::string_view what, Work work,
                 std::chrono::seconds bound = std::chrono::seconds(120)) {
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not end within " << bound.count() << " s";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return running.get();
}

}  // namespace support
