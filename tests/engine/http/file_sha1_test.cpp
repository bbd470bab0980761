#include "engine/http/file_sha1.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/non_regular_files.hpp"

namespace engine {
namespace {

class FileSha1 : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vk-sha1-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }

    std::filesystem::path dir_;
};

TEST_F(FileSha1, HashesWholeContentAsLowerCaseHex) {
    struct Case {
        const char* name;
        std::string content;
        const char* sha1;
    };
    const Case cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // Longer than one read buffer, so the pieces must join up.
        {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        auto hash = file_sha1(write(c.name, c.content));
        ASSERT_TRUE(hash) << c.name << ": " << hash.error().display();
        EXPECT_EQ(*hash, c.sha1) << c.name;
    }
}

TEST_F(FileSha1, UnreadablePathIsAnIoError) {
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const Case cases[] = {
        {"missing file", dir_ / "missing"},
        {"folder", dir_},
    };
    for (const Case& c : cases) {
        auto hash = file_sha1(c.path);
        ASSERT_FALSE(hash) << c.name;
        EXPECT_EQ(hash.error().kind(), EngineError::Io) << c.name;
    }
}

// The presence test's form tells what is missing (downloaded) from what is there but
// unreadable (left alone) with a single open.
TEST_F(FileSha1, PresentFormTellsMissingFromUnreadable) {
    const auto file = write("abc", "abc");
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* result;  // the digest, "missing", or "io"
    };
    const Case cases[] = {
        {"file", file, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"missing file", dir_ / "missing", "missing"},
        {"missing folder", dir_ / "no-folder" / "missing", "missing"},
        {"below a file", file / "below", "missing"},
        {"folder", dir_, "io"},
    };
    for (const Case& c : cases) {
        auto hash = present_file_sha1(c.path);
        const std::string got = !hash ? "io" : !*hash ? "missing" : **hash;
        EXPECT_EQ(got, c.result) << c.name;
        if (!hash) {
            EXPECT_EQ(hash.error().kind(), EngineError::Io) << c.name;
        }
    }
}

// A pipe would block the opening, /dev/zero the reading, for ever. In the presence test such
// a thing is no file: it is downloaded and renamed over, as a damaged file is. Hashed as it
// stands, it is an Io error.
TEST_F(FileSha1, WhatIsNoFileEndsAtOnce) {
    for (const support::NonRegularFile& special : support::non_regular_files(true)) {
        const std::filesystem::path path = dir_ / "special";
        std::filesystem::remove(path);
        special.make(path);
        auto present = support::ends_within(special.name, [&] { return present_file_sha1(path); });
        ASSERT_TRUE(present) << special.name << ": " << present.error().display();
        EXPECT_FALSE(*present) << special.name << ": counts as missing";
        auto hash = support::ends_within(special.name, [&] { return file_sha1(path); });
        ASSERT_FALSE(hash) << special.name;
        EXPECT_EQ(hash.error().kind(), EngineError::Io) << special.name;
    }
}

}  // namespace
}  // namespace engine
