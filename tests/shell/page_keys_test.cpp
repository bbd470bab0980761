// Which key a window honours as its top-level loads come and go: each load of the shell's
// page brings a fresh key and retires the old one once it commits; a load that never
// commits leaves the page on show working.
#include <gtest/gtest.h>

#include <string>

#include "shell/page_keys.hpp"

namespace {

shell::PageKeys numbered_keys() {
    return shell::PageKeys([n = 0]() mutable { return "key" + std::to_string(++n); });
}

TEST(PageKeys, EachLoadOfTheOwnPageGetsAFreshKeyAndRetiresTheOld) {
    auto keys = numbered_keys();
    EXPECT_FALSE(keys.served());
    EXPECT_FALSE(keys.accepts(""));

    EXPECT_EQ(keys.load_started(), "key1");
    EXPECT_FALSE(keys.accepts("key1"));  // not before its document is on show
    keys.committed(true);
    EXPECT_TRUE(keys.served());
    EXPECT_TRUE(keys.accepts("key1"));
    EXPECT_FALSE(keys.accepts(""));

    // A reload: the page on show keeps its key until the new document replaces it.
    EXPECT_EQ(keys.load_started(), "key2");
    EXPECT_TRUE(keys.accepts("key1"));
    EXPECT_FALSE(keys.accepts("key2"));
    keys.committed(true);
    EXPECT_TRUE(keys.accepts("key2"));
    EXPECT_FALSE(keys.accepts("key1"));
}

TEST(PageKeys, ALoadThatNeverCommitsLeavesThePageWorking) {
    // A navigation the window refused, or one that failed before its document came.
    auto keys = numbered_keys();
    keys.load_started();
    keys.committed(true);
    keys.load_started();
    keys.load_started();  // superseded by another
    EXPECT_TRUE(keys.accepts("key1"));
    keys.committed(true);  // the last one started is the one that commits
    EXPECT_TRUE(keys.accepts("key3"));
    EXPECT_FALSE(keys.accepts("key2"));
    EXPECT_FALSE(keys.accepts("key1"));
}

TEST(PageKeys, AForeignDocumentGetsNothingAndTheNextOwnLoadWorksAgain) {
    auto keys = numbered_keys();
    keys.load_started();
    keys.committed(true);
    keys.load_started();
    keys.committed(false);
    EXPECT_FALSE(keys.served());
    EXPECT_FALSE(keys.accepts("key1"));
    EXPECT_FALSE(keys.accepts("key2"));

    EXPECT_EQ(keys.load_started(), "key3");
    keys.committed(true);
    EXPECT_TRUE(keys.accepts("key3"));
}

TEST(PageKeys, ACommitWithoutAStartedLoadAndAResetHonourNothing) {
    auto keys = numbered_keys();
    keys.load_started();
    keys.committed(true);
    keys.committed(true);  // no load of its own: no key for it
    EXPECT_FALSE(keys.served());
    EXPECT_FALSE(keys.accepts("key1"));

    keys.load_started();
    keys.committed(true);
    keys.reset();
    EXPECT_FALSE(keys.served());
    EXPECT_FALSE(keys.accepts("key2"));
}

}  // namespace
