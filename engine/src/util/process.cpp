#include "engine/util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/util/expected.hpp"

extern char** environ;

namespace engine {
namespace {

EngineError errno_error(int code) {
    return EngineError::io(std::error_code(code, std::system_category()));
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, EngineError> make_pipe() {
    int fds[2];
    // Close-on-exec, so that no other child started meanwhile inherits either end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_error(errno));
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct SpawnOptions {
    const std::filesystem::path* working_dir = nullptr;  // null: the launcher's own
    int stdout_fd = -1;                                  // -1: inherited
    int stderr_fd = -1;
    bool own_session = false;
};

class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};

std::expected<pid_t, EngineError> spawn(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const SpawnOptions& options) {
    // The child changes its folder before it runs the program, so a relative program path
    // would be looked up from the wrong place.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(EngineError::io(ec));

    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(absolute.string());
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return std::unexpected(errno_error(ENOMEM));
    int rc = 0;
    if (options.stdout_fd >= 0)
        rc = rc ? rc : posix_spawn_file_actions_adddup2(actions.get(), options.stdout_fd, 1);
    if (options.stderr_fd >= 0)
        rc = rc ? rc : posix_spawn_file_actions_adddup2(actions.get(), options.stderr_fd, 2);
    if (options.working_dir != nullptr)
        rc = rc ? rc
                : posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str());
    // Descriptors another library opened without close-on-exec stay with the launcher.
    rc = rc ? rc : posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // The child starts with no blocked signals and default handlers, whatever this
    // process's threads have set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.own_session) flags |= POSIX_SPAWN_SETSID;
    rc = rc ? rc : posix_spawnattr_setsigmask(attributes.get(), &none);
    rc = rc ? rc : posix_spawnattr_setsigdefault(attributes.get(), &all);
    rc = rc ? rc : posix_spawnattr_setflags(attributes.get(), flags);
    if (rc != 0) return std::unexpected(errno_error(rc));

    pid_t pid = -1;
    rc = posix_spawn(&pid, owned.front().c_str(), actions.get(), attributes.get(), argv.data(),
                     environ);
    if (rc != 0) return std::unexpected(errno_error(rc));
    return pid;
}

// How a process ended, from its wait status: its exit code, or 128 plus its signal.
int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

std::expected<int, EngineError> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno_error(errno));
    }
    return exit_code(status);
}

}  // namespace

// Each game has a collector thread of its own, started before the game is: it waits for the
// game to end and keeps how it ended for wait(). A system out of threads thus fails the
// start, as a value, and no handle needs a thread later: a destructor or a move that let go
// of a running game has no work to do, and the game is still collected when it ends. The
// collector is the only one to wait for the pid, and it does so from before the game can
// end, so the pid is still this process's child and never one reused for another (the
// programs of run_program are waited for by their own pids).
struct GameProcess::Exit {
    std::mutex mutex;
    std::condition_variable changed;
    pid_t pid = 0;  // 0 until the game has started; -1 when it will not start
    bool ended = false;
    int status = 0;  // waitpid's, once ended
    int error = 0;   // waitpid's errno when it could not wait

    void hand_over(pid_t started) noexcept {
        std::lock_guard guard(mutex);
        pid = started;
        changed.notify_all();
    }

    // The collector thread's work.
    void collect() noexcept {
        std::unique_lock guard(mutex);
        changed.wait(guard, [&] { return pid != 0; });
        if (pid < 0) return;
        const pid_t child = pid;
        guard.unlock();
        int got = 0;
        int failure = 0;
        while (::waitpid(child, &got, 0) < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        guard.lock();
        status = got;
        error = failure;
        ended = true;
        changed.notify_all();
    }
};

std::expected<GameProcess, EngineError> GameProcess::start(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& working_dir) {
    Pipe out = TRY(make_pipe());
    auto outcome = std::make_shared<Exit>();
    try {
        std::thread([outcome] { outcome->collect(); }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected(EngineError::io(error.code()));
    }
    // However this start ends, the collector learns which game, if any, is its own.
    struct HandOver {
        Exit& exit;
        pid_t pid = -1;
        ~HandOver() { exit.hand_over(pid); }
    } hand_over{*outcome};

    SpawnOptions options;
    options.working_dir = &working_dir;
    options.stdout_fd = out.write.get();
    options.own_session = true;
    hand_over.pid = TRY(spawn(program, arguments, options));
    return GameProcess(hand_over.pid, std::move(outcome), std::move(out.read));
}

GameProcess::GameProcess(pid_t pid, std::shared_ptr<Exit> outcome, UniqueFd stdout_fd)
    : pid_(pid), exit_(std::move(outcome)), stdout_(std::move(stdout_fd)) {}

GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_(std::move(other.exit_)),
      stdout_(std::move(other.stdout_)) {}

GameProcess& GameProcess::operator=(GameProcess&& other) noexcept {
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        exit_ = std::move(other.exit_);
        stdout_ = std::move(other.stdout_);
    }
    return *this;
}

GameProcess::~GameProcess() = default;

std::expected<int, EngineError> GameProcess::wait() {
    if (!exit_) return std::unexpected(errno_error(ECHILD));
    const std::shared_ptr<Exit> outcome = std::move(exit_);  // waited for once
    std::unique_lock guard(outcome->mutex);
    outcome->changed.wait(guard, [&] { return outcome->ended; });
    if (outcome->error != 0) return std::unexpected(errno_error(outcome->error));
    return exit_code(outcome->status);
}

std::expected<ProgramOutput, EngineError> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments) {
    Pipe out = TRY(make_pipe());
    Pipe err = TRY(make_pipe());
    SpawnOptions options;
    options.stdout_fd = out.write.get();
    options.stderr_fd = err.write.get();
    const pid_t pid = TRY(spawn(program, arguments, options));
    out.write.reset();
    err.write.reset();

    ProgramOutput result;
    pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.standard_output, &result.standard_error};
    char buffer[8192];
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            (void)wait_for(pid);
            return std::unexpected(errno_error(code));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;  // ended (or broke): stop watching it
                --open_count;
            }
        }
    }
    result.exit_code = TRY(wait_for(pid));
    return result;
}

}  // namespace engine
