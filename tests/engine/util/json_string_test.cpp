// The one escaping of JSON string literals, byte by byte, against the escapes the document
// rules give, in both quotings.
#include "engine/util/json_string.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace engine::json {
namespace {

// What one byte becomes inside a literal, written out independently of the escaper.
std::string expected_escape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case 0x08:
            return "\\b";
        case 0x09:
            return "\\t";
        case 0x0A:
            return "\\n";
        case 0x0C:
            return "\\f";
        case 0x0D:
            return "\\r";
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                return code;
            }
            return std::string(1, static_cast<char>(c));
    }
}

TEST(JsonString, EveryByteAloneAndInsideLongRuns) {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(quote(one), "\"" + expected_escape(byte) + "\"") << "byte " << c;
        // Runs skipped eight bytes at a time must still stop at the byte, wherever it sits.
        for (std::size_t before : {0u, 7u, 8u, 9u, 16u, 23u}) {
            const std::string text = std::string(before, 'a') + one + std::string(11, 'z');
            EXPECT_EQ(quote(text), "\"" + std::string(before, 'a') + expected_escape(byte) +
                                       std::string(11, 'z') + "\"")
                << "byte " << c << " after " << before;
        }
    }
}

TEST(JsonString, ScriptQuotingAlsoEscapesTheLineSeparators) {
    struct Case {
        const char* name;
        std::string text;
        std::string document;
        std::string script;
    };
    const Case cases[] = {
        {"line separator", "a\u2028b", "\"a\u2028b\"", "\"a\\u2028b\""},
        {"paragraph separator", "\u2029", "\"\u2029\"", "\"\\u2029\""},
        {"separator deep in a run", std::string(13, 'x') + "\u2028",
         "\"" + std::string(13, 'x') + "\u2028\"", "\"" + std::string(13, 'x') + "\\u2028\""},
        {"other characters of that lead byte", "\u2026\u20ac", "\"\u2026\u20ac\"",
         "\"\u2026\u20ac\""},
        {"a cut-off lead byte", "\xE2\x80", "\"\xE2\x80\"", "\"\xE2\x80\""},
        {"quotes and controls as in documents", "\"\n\x01", "\"\\\"\\n\\u0001\"",
         "\"\\\"\\n\\u0001\""},
        {"empty", "", "\"\"", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quote(c.text), c.document) << c.name;
        EXPECT_EQ(quote(c.text, Quoting::script), c.script) << c.name;
    }
    std::string out = "[";
    append_quoted(out, "x");
    EXPECT_EQ(out, "[\"x\"");
}

}  // namespace
}  // namespace engine::json
