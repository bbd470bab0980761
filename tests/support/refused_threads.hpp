#pragma once
// Refuses the process's thread starts for the life of the object, after the first `allowed`,
// as a system out of threads does: std::thread's constructor then throws std::system_error
// (resource_unavailable_try_again). One at a time; the test's own threads must already run.
#include <atomic>

namespace engine::testing {

class RefusedThreadStarts {
  public:
    explicit RefusedThreadStarts(int allowed);
    ~RefusedThreadStarts();
    RefusedThreadStarts(const RefusedThreadStarts&) = delete;
    RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;

    // Starts refused so far.
    int refused() const;
};

}  // namespace engine::testing
