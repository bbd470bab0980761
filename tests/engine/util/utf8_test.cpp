/*
 * Tests for the utf8 helpers: decoding the first and last character of a string of one- to
 * four-byte sequences, encoding each back to the same bytes, and validation that still catches a
 * bad sequence right after an ASCII run of any length.
 */
#include "engine/util/utf8.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Utf8, CharactersDecodeFromEitherEndAndEncodeBack) {
    const struct {
        const char* name;
        std::string text;
        char32_t first, last;
    } cases[] = {
        {"ascii", "ab", U'a', U'b'},
        {"two bytes", "\xD1\x8F-\xD0\xAF", U'\u044F', U'\u042F'},
        {"three bytes", "\xE3\x80\x80x\xE2\x80\xA9", U'\u3000', U'\u2029'},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', U'\U0001F600'},
    };
    for (const auto& c : cases) {
        const auto head = utf8::first(c.text);
        const auto tail = utf8::last(c.text);
        EXPECT_EQ(head.value, c.first) << c.name;
        EXPECT_EQ(tail.value, c.last) << c.name;
        std::string again;
        utf8::append(again, head.value);
        // Re-encoding the first character must reproduce exactly its head.length leading bytes,
        // for example 2 bytes for "\xD1\x8F".
        EXPECT_EQ(again, c.text.substr(0, head.length)) << c.name;
        again.clear();
        utf8::append(again, tail.value);
        EXPECT_EQ(again, c.text.substr(c.text.size() - tail.length)) << c.name;
    }
}

TEST(Utf8, AnIllFormedByteAfterALongAsciiRunIsStillFound) {
    // The validator skips plain ASCII a word at a time; what follows must still be checked,
    // wherever the run ends within a word.
    for (std::size_t run = 0; run < 20; ++run) {
        const std::string ascii(run, 'a');
        EXPECT_TRUE(valid_utf8(ascii + "\xD1\x8F")) << run;
        // A C0 lead byte is never valid in UTF-8, since it could only start an overlong encoding.
        EXPECT_FALSE(valid_utf8(ascii + "\xC0\xAF")) << run;
        // A three-byte lead followed by only one continuation byte is truncated.
        EXPECT_FALSE(valid_utf8(ascii + "\xE2\x82")) << run;
        // A lone continuation byte becomes U+FFFD, encoded EF BF BD, while the ASCII before it is
        // kept.
        EXPECT_EQ(lossy_utf8(ascii + "\x80"), ascii + "\xEF\xBF\xBD") << run;
    }
}

}  // namespace
}  // namespace engine
