#pragma once
// Child processes: the game (stdout piped to the launcher, stdin and stderr inherited, in a
// session of its own so that the launcher's end does not take it down) and programs run to
// completion with their output collected (installer processors).
// A GameProcess belongs to one owner at a time (move-only); its methods are not meant to be
// called from two threads at once.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/minecraft/error.hpp"
#include "engine/util/unique_fd.hpp"

namespace engine {

class GameProcess {
  public:
    // Starts `program` with `arguments` (each passed as one argument, argv[0] being the
    // program) in `working_dir`, with the launcher's environment, and a thread that collects
    // its exit status when it ends. EngineError::Io when it cannot be started, or when that
    // thread cannot (the program is then not started).
    static std::expected<GameProcess, EngineError> start(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments,
                                                         const std::filesystem::path& working_dir);

    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&& other) noexcept;
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    // Does not stop the process; one that was never waited for is collected in the
    // background when it ends. Neither this nor a move assignment needs a new thread.
    ~GameProcess();

    pid_t pid() const { return pid_; }

    // Waits for the process to end: its exit code, or 128 plus the signal that ended it.
    // Once only: a later call is EngineError::Io (no child process).
    std::expected<int, EngineError> wait();

    // The read end of the process's standard output; empty once taken.
    UniqueFd take_stdout() { return std::move(stdout_); }

  private:
    struct Exit;  // shared with the process's collector thread
    GameProcess(pid_t pid, std::shared_ptr<Exit> outcome, UniqueFd stdout_fd);

    pid_t pid_ = -1;
    std::shared_ptr<Exit> exit_;  // empty once waited for
    UniqueFd stdout_;
};

struct ProgramOutput {
    int exit_code = 0;  // as GameProcess::wait gives it
    std::string standard_output;
    std::string standard_error;
};

// Runs `program` with `arguments` in the launcher's own working folder until it ends, with
// both its outputs collected through pipes (read together, so neither can block it) and
// its standard input left as the launcher's. EngineError::Io when it cannot be started or
// waited for.
std::expected<ProgramOutput, EngineError> run_program(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments);

}  // namespace engine
