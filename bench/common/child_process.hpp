#pragma once
// Programs a benchmark runs and times: started in a process group of their own, so that a
// run over its time limit is ended with everything it started, and reaped with wait4 for
// their peak resident memory. A Child belongs to one thread; destroying one that still
// runs ends its group.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ChildSpec {
    std::vector<std::string> argv{};  // argv[0] is looked up in PATH
    std::filesystem::path cwd{};      // empty: the caller's
    int stdin_fd = -1;                // -1: /dev/null
    int stdout_fd = -1;               // -1: /dev/null; standard error stays the caller's
    // "KEY=VALUE" sets, "KEY" alone removes; the rest of the caller's environment passes.
    std::vector<std::string> env{};
};

struct ChildResult {
    double seconds = 0;      // from just before the start to the end
    double peak_rss_mb = 0;  // the most of the process and of the children it waited for
    int exit_code = 0;       // or 128 + the signal that ended it
};

class Child {
  public:
    static std::expected<Child, std::string> start(const ChildSpec& spec);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Waits for the end; past `limit` from the start, ends the group and fails.
    std::expected<ChildResult, std::string> wait(std::chrono::milliseconds limit);

  private:
    Child(pid_t pid, int pidfd, std::chrono::steady_clock::time_point started)
        : pid_(pid), pidfd_(pidfd), started_(started) {}
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::chrono::steady_clock::time_point started_;
};

// Starts and waits; a run that does not end with exit code 0 fails, naming the program.
std::expected<ChildResult, std::string> run_child(const ChildSpec& spec,
                                                  std::chrono::milliseconds limit);

// The current process's own peak resident memory (VmHWM), in MB.
double own_peak_rss_mb();

}  // namespace bench
