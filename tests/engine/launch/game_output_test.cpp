/*
 * Tests read_game_output, which reads a game's output from a pipe on its own thread and emits one
 * Console event per line. Each test writes through the write end, then closes it so the reader
 * sees end of input and returns. It then joins the thread and compares the emitted lines. Line
 * ends, carriage returns, bytes that are not UTF-8, pieces split at any point and lines longer
 * than kLongestGameLine are covered; the last case also checks memory use.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/minecraft/launch.hpp"

namespace engine {
namespace {

// An emitter whose listeners run at once on the emitting thread, so lines arrive in order.
struct Collected {
    std::mutex lock;
    std::vector<std::string> lines;
};

// Decodes each Console payload and records its line, or a marker when decoding fails. The lock
// guards the list against the reader thread.
std::shared_ptr<Emitter> collecting_emitter(const std::shared_ptr<Collected>& into) {
    auto emitter = Emitter::make([](std::function<void()> work) { work(); });
    emitter->on(EventKind::Console, [into](std::vector<std::uint8_t> bytes) {
        auto payload = decode_payload(EventKind::Console, bytes);
        std::lock_guard hold(into->lock);
        into->lines.push_back(payload ? std::get<ConsoleLine>(*payload).line : "<undecodable>");
    });
    return emitter;
}

// Closing the write end is what lets the reader reach end of input. The join must come before the
// lines are returned, or events could still be arriving.
std::vector<std::string> lines_of(const std::vector<std::string>& writes) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    auto collected = std::make_shared<Collected>();
    std::thread reader(read_game_output, std::move(read_end), collecting_emitter(collected));
    for (const std::string& w : writes) {
        EXPECT_EQ(::write(write_end.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
    }
    // Without this reset the reader would never see end of input, and the join below would wait
    // forever.
    write_end.reset();
    reader.join();
    return collected->lines;
}

// Only a carriage return right before the line feed is removed: "b\r\r\n" keeps one, and "c\rd"
// stays whole. Bytes that are not valid UTF-8 become replacement sequences, one per bad byte,
// including a sequence cut off at the line end, and reading goes on.
TEST(GameOutput, OneConsoleEventPerLine) {
    const std::string long_line(20000, 'x');
    struct Case {
        const char* label;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain lines", {"a\nb\n"}, {"a", "b"}},
        {"last line without line feed", {"first\nlast"}, {"first", "last"}},
        {"carriage return before the feed is dropped, others kept",
         {"a\r\nb\r\r\nc\rd\n"},
         {"a", "b\r", "c\rd"}},
        {"empty lines", {"\n\nx\n"}, {"", "", "x"}},
        {"nothing at all", {}, {}},
        {"pieces split anywhere", {"he", "llo\r", "\nwor", "ld"}, {"hello", "world"}},
        {"a line longer than the buffer", {long_line + "\n" + long_line}, {long_line, long_line}},
        {"not UTF-8: replaced and the reader goes on",
         {"ok\n\xFF\xFE"
          "bad\n",
          "caf\xC3\n", "after\n"},
         {"ok",
          "\xEF\xBF\xBD\xEF\xBF\xBD"
          "bad",
          "caf\xEF\xBF\xBD", "after"}},
        {"UTF-8 kept",
         {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"},
         {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines_of(c.writes), c.lines) << c.label;
}

// A line longer than the cap is emitted in pieces of at most the cap. A line end right after a
// full piece adds no empty line, even when its CR and LF come in separate writes. A CR not
// followed by LF starts the next piece, and one left at the end of output is dropped. A piece ends
// early rather than split a multi-byte character.
TEST(GameOutput, ALineLongerThanTheCapGoesOutInPieces) {
    const std::size_t cap = kLongestGameLine;
    const auto run = [](char c, std::size_t n) { return std::string(n, c); };
    struct Case {
        const char* label;
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {"exactly the cap", {run('a', cap) + "\nb\n"}, {run('a', cap), "b"}},
        {"the cap, then \\r\\n split between writes",
         {run('a', cap) + "\r", "\nnext\n"},
         {run('a', cap), "next"}},
        {"the cap, then a carriage return inside the line",
         {run('a', cap) + "\r", "x\n"},
         {run('a', cap), "\rx"}},
        {"one byte over", {run('a', cap + 1) + "\n"}, {run('a', cap), "a"}},
        {"two caps and no line end", {run('b', 2 * cap)}, {run('b', cap), run('b', cap)}},
        {"a character across the cap stays whole",
         {run('c', cap - 1) + "\xD0\xAF" + "d\n"},
         {run('c', cap - 1), "\xD0\xAF" + std::string("d")}},
        {"the cap and a carriage return at the end of the output",
         {run('e', cap) + "\r"},
         {run('e', cap)}},
    };
    for (const Case& c : cases) {
        const auto lines = lines_of(c.writes);
        // Sizes are checked first, and lines are compared with EXPECT_TRUE, so a failure reports
        // sizes instead of printing megabyte-long strings.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.label;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i] == c.lines[i])
                << c.label << ": line " << i << " of " << lines[i].size() << " bytes";
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryFigures = false;  // freed memory stays in the sanitizer's quarantine
#else
constexpr bool kMemoryFigures = true;
#endif

// The process's peak resident memory in KiB, from the mark that reset_peak_memory set.
std::optional<long> peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}
// Writing "5" to clear_refs resets the kernel's peak resident mark. The function returns false
// when that write fails, and the figures are then not compared.
bool reset_peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Sixty-four MiB with no line end must come out as 64 pieces of exactly 1 MiB, all of x, while
// peak memory grows by less than 40 MiB.
TEST(GameOutput, A64MiBLineWithoutAnEndGives64LinesInBoundedMemory) {
    constexpr std::size_t kMiB = 1024 * 1024;
    static_assert(kLongestGameLine == kMiB);
    struct Seen {
        std::mutex lock;
        std::vector<std::size_t> sizes;
        bool all_x = true;
    };
    auto seen = std::make_shared<Seen>();
    auto emitter = Emitter::make();
    emitter->on(EventKind::Console, [seen](std::vector<std::uint8_t> bytes) {
        // The first eight bytes of each payload are skipped; both the size and the content check
        // cover only what follows.
        const bool x = std::all_of(bytes.begin() + 8, bytes.end(), [](auto b) { return b == 'x'; });
        std::lock_guard hold(seen->lock);
        seen->sizes.push_back(bytes.size() - 8);
        seen->all_x = seen->all_x && x;
    });

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    const std::string mib(kMiB, 'x');
    const bool measured = reset_peak_memory();
    const auto before = peak_memory_kib();
    std::thread reader(read_game_output, std::move(read_end), emitter);
    emitter.reset();  // the reader's handle is the last: its end drains the listeners
    bool written = true;
    // The loop stops at the first short write, and the test then fails on written.
    for (int i = 0; i < 64 && written; ++i)
        written = ::write(write_end.get(), mib.data(), mib.size()) == static_cast<ssize_t>(kMiB);
    write_end.reset();
    reader.join();
    const auto after = peak_memory_kib();
    ASSERT_TRUE(written);

    std::lock_guard hold(seen->lock);
    EXPECT_EQ(seen->sizes, std::vector<std::size_t>(64, kMiB));
    EXPECT_TRUE(seen->all_x);
    if (kMemoryFigures && measured && before && after) {
        // Reading the whole line first would hold 64 MiB and more.
        EXPECT_LT(*after - *before, 40 * 1024) << "peak grew by " << (*after - *before) << " KiB";
    }
}

}  // namespace
}  // namespace engine
