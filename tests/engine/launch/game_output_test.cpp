#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "engine/minecraft/launch.hpp"

namespace engine {
namespace {

// An emitter whose listeners run at once on the emitting thread, so lines arrive in order.
struct Collected {
    std::mutex lock;
    std::vector<std::string> lines;
};

std::shared_ptr<Emitter> collecting_emitter(const std::shared_ptr<Collected>& into) {
    auto emitter = Emitter::make([](std::function<void()> work) { work(); });
    emitter->on(EventKind::Console, [into](std::vector<std::uint8_t> bytes) {
        auto payload = decode_payload(EventKind::Console, bytes);
        std::lock_guard hold(into->lock);
        into->lines.push_back(payload ? std::get<ConsoleLine>(*payload).line : "<undecodable>");
    });
    return emitter;
}

std::vector<std::string> lines_of(const std::vector<std::string>& writes) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    auto collected = std::make_shared<Collected>();
    std::thread reader(read_game_output, std::move(read_end), collecting_emitter(collected));
    for (const std::string& w : writes) {
        EXPECT_EQ(::write(write_end.get(), w.data(), w.size()), static_cast<ssize_t>(w.size()));
    }
    write_end.reset();
    reader.join();
    return collected->lines;
}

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

}  // namespace
}  // namespace engine
