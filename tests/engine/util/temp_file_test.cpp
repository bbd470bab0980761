#include "engine/util/temp_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace engine {
namespace {
namespace fs = std::filesystem;

class TempFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("vk-temp-file-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path folder_;
};

TEST_F(TempFileTest, NamesOfTheLaunchersOwnPattern) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {"a.jar.0123456789abcdef.part", true},
        {"0123456789abcdef0123.0123456789abcdef.part", true},
        {".config.json.part-3-12345", true},
        {".a.jar.part-0-7", true},
        {".0123456789abcdef.part", false},      // no name before the tag
        {"a.jar.0123456789ABCDEF.part", false},  // capitals: never written by us
        {"a.jar.0123456789abcde.part", false},   // 15 digits
        {"a.jar.0123456789abcdefg.part", false},
        {"a.jar.0123456789abcdef.part.jar", false},
        {"notes.part", false},
        {"config.json.part-3-12345", false},  // the older form always began with a dot
        {".config.json.part-3-", false},
        {".config.json.part-x-1", false},
        {".part-1-2", false},
        {".1.20.1.json.0a1b2c3d.tmp", true},
        {".5.json.0a1b2c3d.tmp", true},
        {"1.20.1.json.0a1b2c3d.tmp", false},   // the older form always began with a dot
        {".1.20.1.json.0A1B2C3D.tmp", false},
        {".1.20.1.json.0a1b2c3.tmp", false},
        {"..0a1b2c3d.tmp", false},
        {"notes.tmp", false},
        {"a.jar", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_temporary_name(c.name), c.ours) << c.name;
}

TEST_F(TempFileTest, CommitReplacesTheTargetAndDroppingLeavesIt) {
    const fs::path target = folder_ / "config.json";
    write(target, "old");
    {
        auto file = TempFile::create(target);
        ASSERT_TRUE(file) << file.error().message();
        ASSERT_TRUE(file->write_all(std::string_view("abandoned")));
        EXPECT_TRUE(is_temporary_name(file->path().filename().string()));
        EXPECT_EQ(file->path().parent_path(), folder_);
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});

    auto file = TempFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(std::string_view("new")));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"config.json"});
}

TEST_F(TempFileTest, CreateFailsWhereTheFolderIsMissing) {
    auto file = TempFile::create(folder_ / "missing" / "x.bin");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
}

TEST_F(TempFileTest, SweepTakesOnlyLeftoversOfWritersThatAreGone) {
    // What a killed writer leaves: a file of the pattern that nobody holds locked.
    const fs::path killed = folder_ / "a.jar.00c0ffee00c0ffee.part";
    write(killed, "half");
    write(folder_ / ".config.json.part-0-42", "older release");
    auto live = TempFile::create(folder_ / "b.jar");
    ASSERT_TRUE(live);
    const std::string live_name = live->path().filename().string();
    // A player's files, and names of the pattern that are not plain files.
    write(folder_ / "notes.part", "mine");
    write(folder_ / "c.jar.0123456789ABCDEF.part", "mine");
    fs::create_directory(folder_ / "d.jar.0123456789abcdef.part");
    write(folder_ / "elsewhere.txt", "kept through the link");
    fs::create_symlink(folder_ / "elsewhere.txt", folder_ / "e.jar.0123456789abcdef.part");

    const std::string_view targets[] = {"a.jar", "b.jar", "c.jar", "d.jar", "e.jar", "config.json"};
    EXPECT_EQ(sweep_temporaries(folder_, targets), 2u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(folder_ / ".config.json.part-0-42"));
    std::vector<std::string> left = {"c.jar.0123456789ABCDEF.part",
                                     "d.jar.0123456789abcdef.part",
                                     "e.jar.0123456789abcdef.part",
                                     "elsewhere.txt",
                                     live_name,
                                     "notes.part"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names(), left);

    // The live writer still completes.
    ASSERT_TRUE(live->write_all(std::string_view("done")));
    ASSERT_TRUE(live->commit());
    EXPECT_EQ(read(folder_ / "b.jar"), "done");
    EXPECT_EQ(sweep_temporaries(folder_ / "no such folder", targets), 0u);
}

// A sweep knows what it may take only by the names its run writes: a player's file that
// merely looks like a temporary, or a temporary of some other name, stays.
TEST_F(TempFileTest, SweepTakesOnlyTheTemporariesOfTheNamesItIsGiven) {
    struct Case {
        const char* name;
        bool swept;
    };
    const Case cases[] = {
        {"a.jar.0123456789abcdef.part", true},
        {".a.jar.part-3-12345", true},
        {".a.jar.0a1b2c3d.tmp", true},
        {"config.json.fedcba9876543210.part", true},
        {".config.json.part-0-42", true},
        {".1.20.1.json.0a1b2c3d.tmp", true},
        {"notes.0123456789abcdef.part", false},  // as a player named them
        {".world.part-1-2", false},
        {".cfg.0123abcd.tmp", false},
        {"b.jar.0123456789abcdef.part", false},  // of a name this run does not write
        {".b.jar.part-3-12345", false},
        {"xa.jar.0123456789abcdef.part", false},
        {".xa.jar.part-3-12345", false},
        {"config.0123456789abcdef.part", false},
        {".json.0a1b2c3d.tmp", false},
        {"a.jar.0123456789ABCDEF.part", false},
        {"a.jar.0123456789abcdef.part.bak", false},
        {"a.jar.part", false},
    };
    for (const Case& c : cases) write(folder_ / c.name, "x");
    const std::string_view targets[] = {"a.jar", "config.json", "1.20.1.json"};
    EXPECT_EQ(sweep_temporaries(folder_, targets), 6u);
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(folder_ / c.name), c.swept) << c.name;
    EXPECT_EQ(sweep_temporaries(folder_, {}), 0u);
}

// A temporary's name adds 22 bytes to its target's: where that would pass the folder's
// limit, the target's part is cut (between UTF-8 characters), and the sweep knows the cut.
TEST_F(TempFileTest, TargetsWithLongNamesAreWrittenAndTheirLeftoversKnown) {
    const long limit = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    ASSERT_EQ(limit, 255) << "the names below are made for a limit of 255 bytes";
    for (const std::size_t length : {233u, 234u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".jar";
        auto file = TempFile::create(folder_ / name);
        ASSERT_TRUE(file) << length << ": " << file.error().message();
        EXPECT_LE(file->path().filename().native().size(), 255u) << length;
        ASSERT_TRUE(file->write_all(std::string_view("whole")));
        ASSERT_TRUE(file->commit()) << length;
        EXPECT_EQ(read(folder_ / name), "whole") << length;
        fs::remove(folder_ / name);
    }

    // 250 bytes with a two-byte letter across byte 233, where the cut would fall.
    const std::string name = std::string(232, 'a') + "\u0436" + std::string(12, 'b') + ".jar";
    ASSERT_EQ(name.size(), 250u);
    std::string killed;
    {
        auto file = TempFile::create(folder_ / name);
        ASSERT_TRUE(file) << file.error().message();
        killed = file->path().filename().string();
    }
    EXPECT_EQ(killed.size(), 232u + 22u);
    EXPECT_TRUE(killed.starts_with(std::string(232, 'a') + ".")) << killed;
    EXPECT_TRUE(is_temporary_name(killed));
    write(folder_ / killed, "half");  // as a kill leaves it
    // A player's files that look cut, but not as this target's name is cut.
    const std::vector<std::string> kept = {
        std::string(233, 'a') + ".0123456789abcdef.part",
        std::string(200, 'a') + ".0123456789abcdef.part",
        std::string(232, 'b') + ".0123456789abcdef.part",
    };
    for (const std::string& other : kept) write(folder_ / other, "mine");

    const std::string_view targets[] = {name};
    EXPECT_EQ(sweep_temporaries(folder_, targets), 1u);
    EXPECT_FALSE(fs::exists(folder_ / killed));
    for (const std::string& other : kept) EXPECT_EQ(read(folder_ / other), "mine") << other;
}

}  // namespace
}  // namespace engine
