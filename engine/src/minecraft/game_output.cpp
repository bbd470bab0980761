// The game's standard output turned into Console events. Runs on a detached thread of its
// own per game; it shares only the emitter, whose lock Emitter::emit takes per line. When
// the listeners fall behind, the emit waits for room, so the game meets a full pipe as it
// would with any slow reader.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/minecraft/launch.hpp"
#include "engine/util/utf8.hpp"

namespace engine {

namespace {

constexpr std::size_t kReadBuffer = 8192;

// Where a text longer than the cap is cut: at the cap, or just before a character that
// would straddle it, so that the pieces of valid text stay valid.
std::size_t cut_at(std::string_view text) {
    std::size_t lead = kLongestGameLine;
    for (int back = 0; back < 3 && utf8::is_continuation(text[lead]); ++back) --lead;
    if (lead < kLongestGameLine && !utf8::is_continuation(text[lead]) &&
        lead + utf8::claimed_length(text[lead]) > kLongestGameLine)
        return lead;
    return kLongestGameLine;
}

}  // namespace

void read_game_output(UniqueFd output, std::shared_ptr<Emitter> emitter) {
    const auto emit_piece = [&](std::string_view piece) {
        if (!emitter) return;
        emitter->emit(ConsoleLine{valid_utf8(piece) ? std::string(piece) : lossy_utf8(piece)},
                      WhenFull::wait);
    };
    const auto emit_line = [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        while (line.size() > kLongestGameLine) {
            const std::size_t cut = cut_at(line);
            emit_piece(line.substr(0, cut));
            line.remove_prefix(cut);
        }
        emit_piece(line);
    };
    // The bytes after the last line feed; only what each read adds is searched. A line
    // known to be longer than the cap goes out a piece at a time, so this stays under the
    // cap plus one read. (One byte past the cap may be the carriage return of "\r\n".)
    std::string pending;
    pending.reserve(kReadBuffer);
    while (true) {
        const std::size_t old_size = pending.size();
        ssize_t got = 0;
        int error = 0;
        pending.resize_and_overwrite(old_size + kReadBuffer, [&](char* bytes, std::size_t) {
            got = ::read(output.get(), bytes + old_size, kReadBuffer);
            error = errno;
            return old_size + (got > 0 ? static_cast<std::size_t>(got) : 0);
        });
        if (got < 0 && error == EINTR) continue;
        if (got < 0) return;  // a broken stream ends the reader without a last line
        if (got == 0) break;

        std::size_t start = 0;          // where the present line begins
        std::size_t search = old_size;  // pending[start, search) holds no line feed
        while (const void* feed =
                   std::memchr(pending.data() + search, '\n', pending.size() - search)) {
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(feed) - pending.data());
            emit_line(std::string_view(pending).substr(start, at - start));
            start = search = at + 1;
        }
        while (pending.size() - start > kLongestGameLine + 1 ||
               (pending.size() - start == kLongestGameLine + 1 && pending.back() != '\r')) {
            const std::size_t cut = cut_at(std::string_view(pending).substr(start));
            emit_piece(std::string_view(pending).substr(start, cut));
            start += cut;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) emit_line(pending);
}

}  // namespace engine
