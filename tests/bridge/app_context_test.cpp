/*
 * Table-driven checks of two parts of the bridge's app context. parse_semver accepts exactly three
 * dot-separated decimal numbers, with no leading zeros, signs or empty parts. A Grant allows
 * commands only by exact, case-sensitive text and matches window labels against its patterns:
 * "tool-*" covers "tool-1", while "main" does not cover "main2".
 */
#include "bridge/app_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseSemver, Table) {
    struct Case {
        const char* text;
        bool ok;
        bridge::SemVer value;
    } cases[] = {
        {"2.0.0", true, {2, 0, 0}},
        {"10.20.30", true, {10, 20, 30}},
        {"2.0", false, {}},
        {"2.0.0.0", false, {}},
        {"02.0.0", false, {}},
        {"2.x.0", false, {}},
        {"", false, {}},
        {"2..0", false, {}},
        {"-1.0.0", false, {}},
    };
    for (const Case& c : cases) {
        auto got = bridge::parse_semver(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        // The parsed value is compared only for cases expected to parse, so a failing case's
        // zeroed value is never checked.
        if (got && c.ok) {
            EXPECT_EQ(*got, c.value) << c.text;
        }
    }
}

TEST(Grant, MatchesItsCommandsExactlyAndItsWindowsByPattern) {
    bridge::Grant grant{{"main", "tool-*"}, {"plugin:event|listen", "plugin:window|close"}};
    struct Case {
        const char* command;
        bool granted;
    } commands[] = {
        {"plugin:event|listen", true},
        {"plugin:window|close", true},
        {"plugin:window|Close", false},
        {"plugin:window|close ", false},
        {"plugin:window", false},
        {"", false},
    };
    for (const Case& c : commands) EXPECT_EQ(grant.grants(c.command), c.granted) << c.command;
    struct Window {
        const char* label;
        bool matches;
    } windows[] = {{"main", true}, {"tool-1", true}, {"main2", false}, {"", false}};
    for (const Window& w : windows) EXPECT_EQ(grant.window_matches(w.label), w.matches) << w.label;
}

}  // namespace
