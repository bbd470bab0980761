// Start-up benchmark: time from starting a program to the first paint of the launcher's page
// on the X display, for the launcher and for a bare WebKitGTK window showing the same built
// page, run alternately; prints the medians and their ratio.
//   startup_bench RUNS -- LAUNCHER [ARGS...] -- BASELINE [ARGS...]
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
                     "usage: startup_bench RUNS -- LAUNCHER [ARGS...] -- BASELINE [ARGS...]\n");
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
            std::fprintf(stderr, "startup_bench: %s never painted the page\n", command[0]);
            return 1;
        }
    }

    std::vector<double> launcher, baseline;
    for (int run = 0; run < runs; ++run) {
        const double a = measure(probe, commands[0]);
        const double b = measure(probe, commands[1]);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "startup_bench: run %d did not paint\n", run + 1);
            return 1;
        }
        launcher.push_back(a);
        baseline.push_back(b);
        std::printf("run %2d: launcher %7.1f ms, bare webview %7.1f ms\n", run + 1, a * 1e3,
                    b * 1e3);
    }
    // Runs alternate, so each pair shares the machine's load of the moment; the median of
    // the pairs' ratios is the steadier figure when that load drifts.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < launcher.size(); ++i) ratios.push_back(launcher[i] / baseline[i]);
    const double ml = median(launcher), mb = median(baseline);
    std::printf("start to first paint, median of %d: launcher %.1f ms, bare webview %.1f ms\n",
                runs, ml * 1e3, mb * 1e3);
    std::printf("ratio of medians launcher / bare webview: %.2fx (target at most 1.2x)\n", ml / mb);
    std::printf("median of paired ratios: %.2fx\n", median(ratios));
    XCloseDisplay(display);
    return 0;
}
