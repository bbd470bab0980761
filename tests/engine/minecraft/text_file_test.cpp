/*
 * Tests reading a stored text document whole and turning a path into display text. The fixture
 * gives each test its own empty temporary folder, removes it afterwards, and write places given
 * bytes there as a file. read_text_file must return a UTF-8 file's exact bytes. It must report an
 * Io error for a missing file, bytes that are not UTF-8, a folder, or a special file in a
 * document's place.
 */
#include "engine/minecraft/text_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/minecraft/path_text.hpp"
#include "engine/util/utf8.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test name, so tests do not share a
        // folder. remove_all first clears anything left behind under the same name.
        dir_ =
            fs::temp_directory_path() /
            ("vk-text-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }
    fs::path dir_;
};

TEST_F(TextFileTest, ReadsWholeText) {
    // A multibyte sequence followed by 200000 bytes checks that a long file comes back whole and
    // unchanged.
    const std::string content = "{\"a\":\"\xD1\x8F\"}\n" + std::string(200000, 'x');
    auto text = read_text_file(write("doc.json", content));
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, content);
}

TEST_F(TextFileTest, Failures) {
    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"missing file", dir_ / "missing.json"},
        {"not utf-8", write("latin1.json", "{\"a\":\"\xE9\"}")},
        {"a folder", dir_},
    };
    for (const auto& c : cases) {
        auto text = read_text_file(c.path);
        ASSERT_FALSE(text) << c.name;
        EXPECT_EQ(text.error().kind(), EngineError::Io) << c.name;
    }
    // The missing file's error also keeps the system error code, which compares equal to
    // std::errc::no_such_file_or_directory.
    EXPECT_TRUE(read_text_file(dir_ / "missing.json").error().io_code() ==
                std::errc::no_such_file_or_directory);
}

// A stored document is read as it stands: a pipe or a device in its place is an Io error
// at once, neither a wait for a writer nor an endless read.
TEST_F(TextFileTest, WhatIsNoFileIsAnIoError) {
    // Each special file is made in the place of doc.json after the previous one is removed. The
    // read runs inside support::ends_within under that file's name.
    for (const support::NonRegularFile& special : support::non_regular_files(true)) {
        const fs::path path = dir_ / "doc.json";
        fs::remove(path);
        special.make(path);
        auto text = support::ends_within(special.name, [&] { return read_text_file(path); });
        ASSERT_FALSE(text) << special.name;
        EXPECT_EQ(text.error().kind(), EngineError::Io) << special.name;
    }
}

// Each ill-formed part becomes a replacement character. A cut three-byte sequence counts as one
// part, while a surrogate encoding or an overlong form gives one replacement per byte. valid_utf8
// must accept exactly the inputs that path_text leaves unchanged.
TEST(PathTextTest, IllFormedPartsBecomeReplacementCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"ascii", "/g/libraries/a.jar", "/g/libraries/a.jar"},
        {"valid two-byte", "/g/\xD1\x8F", "/g/\xD1\x8F"},
        {"lone continuation", "/g/\x80x", "/g/\xEF\xBF\xBDx"},
        {"cut three-byte sequence is one replacement", "a\xE2\x82", "a\xEF\xBF\xBD"},
        {"surrogate encoding", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_text(fs::path(c.bytes)), c.text) << c.name;
        EXPECT_EQ(valid_utf8(c.bytes), c.bytes == c.text) << c.name;
    }
}

}  // namespace
}  // namespace engine
