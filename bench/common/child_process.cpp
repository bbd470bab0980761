// Timed child processes. Threads: a Child is used by one thread at a time.
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Takes every entry of the caller's environment, keyed by the text before its first '=', then
// applies the changes: "KEY=VALUE" adds or replaces, a bare "KEY" erases. Because the map holds
// each key once and keeps them sorted, the result is sorted with no duplicates. For example,
// HOME=/x and LANG=en with changes {"LANG=C", "HOME"} give just {"LANG=C"}.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& change : changes) {
        const auto eq = change.find('=');
        if (eq == std::string::npos)
            vars.erase(change);
        else
            vars[change.substr(0, eq)] = change;
    }
    std::vector<std::string> out;
    for (auto& [key, entry] : vars) out.push_back(std::move(entry));
    return out;
}

}  // namespace

// Fails without forking when argv is empty or /dev/null cannot be opened. The clock is read before
// fork, so the measured seconds include fork and exec. In the child, a failed chdir exits with 126
// and a failed exec with 127, and wait reports these as the exit code.
std::expected<Child, std::string> Child::start(const ChildSpec& spec) {
    if (spec.argv.empty()) return std::unexpected("no program to run");
    // Everything the child needs is prepared before fork: only async-signal-safe calls
    // follow it.
    std::vector<std::string> env = child_environment(spec.env);
    // These pointers point into spec.argv and env, which both outlive the fork; the child runs on
    // its own copy of the same memory until execvpe.
    std::vector<char*> argv, envp;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = spec.cwd.string();

    // Close-on-exec keeps this descriptor out of the program that is run; the copies dup2 puts on
    // 0 and 1 do not carry the flag, so they stay.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return std::unexpected(std::string("/dev/null: ") + std::strerror(errno));
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(null_fd);
        return std::unexpected(std::string("fork: ") + std::strerror(errno));
    }
    // The child also makes its own process group, so the group exists whichever process runs
    // first; kill(-pid) then reaches the child and everything it starts.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);  // a benchmark that ignores it must not pass that on
        ::dup2(spec.stdin_fd >= 0 ? spec.stdin_fd : null_fd, 0);
        ::dup2(spec.stdout_fd >= 0 ? spec.stdout_fd : null_fd, 1);
        // _exit, not exit, so the parent's copied stdio buffers and atexit handlers never run in
        // the child.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(null_fd);
    ::setpgid(pid, pid);  // also here, so that the group exists before any kill
    // pidfd_open can fail and return -1; wait then skips polling and falls back to a blocking
    // wait4.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return Child(pid, pidfd, started);
}

// The moved-from Child is left with -1 in both fields, so its destructor kills nothing and closes
// nothing.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      started_(other.started_) {}

// pid_ is still positive only if wait has not reaped the process; the whole group is then killed
// and the process reaped, so no zombie is left.
Child::~Child() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

// The limit counts from started_, not from this call. The loop polls the pidfd until it becomes
// readable (the process ended), the deadline passes, or poll fails with anything but EINTR; after
// EINTR it retries with the time left. For example, a 600 s limit started 2 s ago polls for at
// most 598000 ms.
std::expected<ChildResult, std::string> Child::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::unexpected("no process to wait for");
    const auto deadline = started_ + limit;
    while (pidfd_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is truncated to whole milliseconds, so less than 1 ms counts as expired.
        if (left.count() <= 0) break;
        pollfd watch{pidfd_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) break;
    }
    int status = 0;
    rusage usage{};
    // WNOHANG returns the pid if the process has ended and 0 if it is still running.
    pid_t got = ::wait4(pid_, &status, WNOHANG, &usage);
    if (got == 0 && Clock::now() < deadline && pidfd_ < 0) {
        got = ::wait4(pid_, &status, 0, &usage);  // no pidfd: wait without a limit
    }
    const auto ended = Clock::now();
    // Still running: the group is killed and reaped. The message shows whole seconds, truncated,
    // so a 1500 ms limit reads "1 s".
    if (got == 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return std::unexpected("still running after " + std::to_string(limit.count() / 1000) +
                               " s, ended");
    }
    // Reset after reaping, so the destructor never signals a pid the system may have reused.
    pid_ = -1;
    if (got < 0) return std::unexpected(std::string("wait: ") + std::strerror(errno));
    ChildResult result;
    result.seconds = std::chrono::duration<double>(ended - started_).count();
    // ru_maxrss is in kilobytes on Linux; for example, 144589 becomes about 141.2.
    result.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A signal shows as 128 + its number, as shells report it: SIGKILL (9) gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// On return the Child is destroyed; it has already been reaped, so only its pidfd is closed. Wait
// failures and non-zero exits are prefixed with argv[0]; start failures are not.
std::expected<ChildResult, std::string> run_child(const ChildSpec& spec,
                                                  std::chrono::milliseconds limit) {
    auto child = Child::start(spec);
    if (!child) return std::unexpected(child.error());
    auto result = child->wait(limit);
    if (!result) return std::unexpected(spec.argv[0] + ": " + result.error());
    if (result->exit_code != 0)
        return std::unexpected(spec.argv[0] + " ended with " + std::to_string(result->exit_code));
    return result;
}

// Reads /proc/self/status word by word and skips the rest of each line that is not VmHWM. "VmHWM:
// 204800 kB" gives 200.0. If the file cannot be read or lacks the key, the result is 0.
double own_peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace bench
