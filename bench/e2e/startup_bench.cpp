// Start-up benchmark (not a test): time from starting a program to the first paint of the
// launcher's page on the X display, for the launcher and for a bare WebKitGTK window
// showing the same built page, in pairs (bench/common/paired_runs.hpp); prints one ROW.
//   startup_bench PAIRS -- LAUNCHER [ARGS...] -- BASELINE [ARGS...]
// "First paint" is the moment the page's active navigation entry (a block of the page's
// grass green at a fixed place of the centred 880 x 620 window) shows on the root window,
// polled every millisecond. Both programs are measured the same way, so the probe's own
// delay cancels out of the ratio.
// Single-threaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "paired_runs.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kPageGreen = 0x5fae3a;
// A point inside the active navigation entry, from the window's top-left corner.
constexpr int kProbeX = 120;
constexpr int kProbeY = 110;
constexpr int kWindowW = 880;
constexpr int kWindowH = 620;
constexpr double kLimitSeconds = 60;

struct Probe {
    Display* display;
    Window root;
    int x, y;

    bool painted() const {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel == kPageGreen;
    }
};

pid_t start(const std::vector<char*>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execvp(command[0], command.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Seconds from start to first paint, or a negative value when it never painted.
double measure(const Probe& probe, const std::vector<char*>& command) {
    // The previous window must be gone from the screen first.
    while (probe.painted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto begin = Clock::now();
    const pid_t pid = start(command);
    double seconds = -1;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        if (probe.painted()) {
            seconds = elapsed;
            break;
        }
        if (elapsed > kLimitSeconds || waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop(pid);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<char*>> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            commands.emplace_back();
        } else if (!commands.empty()) {
            commands.back().push_back(argv[i]);
        }
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (runs <= 0 || commands.size() != 2 || commands[0].empty() || commands[1].empty()) {
        std::fprintf(stderr,
                     "usage: startup_bench PAIRS -- LAUNCHER [ARGS...] -- BASELINE [ARGS...]\n");
        return 2;
    }
    for (auto& command : commands) command.push_back(nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Probe probe{display, RootWindow(display, screen),
                      (DisplayWidth(display, screen) - kWindowW) / 2 + kProbeX,
                      (DisplayHeight(display, screen) - kWindowH) / 2 + kProbeY};

    // One unmeasured run of each warms the file cache and WebKit's own caches.
    for (const auto& command : commands) {
        if (measure(probe, command) < 0) {
            std::printf("%s\n",
                        bench::failed_row_line("start-up to first paint of the page (Xvfb)", "-",
                                               std::string(command[0]) + " never painted the page")
                            .c_str());
            return 1;
        }
    }

    const auto run = [&](const std::vector<char*>& command) {
        return [&probe, &command]() -> bench::Sample {
            const double seconds = measure(probe, command);
            if (seconds < 0)
                return std::unexpected(std::string(command[0]) + " did not paint the page");
            return seconds;
        };
    };
    bench::print_row("start-up to first paint of the page (Xvfb)",
                     "bare WebKitGTK window on the same page (bench/e2e/bare_webview.cpp)",
                     bench::run_pairs(runs, run(commands[0]), run(commands[1])),
                     bench::seconds_text);
    XCloseDisplay(display);
    return 0;
}
