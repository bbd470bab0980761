// The game's standard output turned into Console events. Runs on a detached thread of its
// own per game; it shares only the emitter, whose lock Emitter::emit takes per line.
#include <unistd.h>

#include <cerrno>

#include "engine/minecraft/launch.hpp"
#include "engine/minecraft/path_text.hpp"

namespace engine {

void read_game_output(UniqueFd output, std::shared_ptr<Emitter> emitter) {
    char buffer[8192];
    std::string pending;
    const auto emit_line = [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (emitter) emitter->emit(ConsoleLine{lossy_utf8(line)});
    };
    while (true) {
        const ssize_t got = ::read(output.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return;  // a broken stream ends the reader without a last line
        if (got == 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t feed; (feed = pending.find('\n', start)) != std::string::npos;
             start = feed + 1)
            emit_line(std::string_view(pending).substr(start, feed - start));
        pending.erase(0, start);
    }
    if (!pending.empty()) emit_line(pending);
}

}  // namespace engine
