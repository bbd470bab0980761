// The bound on what the web view keeps: quotas as the shares of a volume WebKit takes, and
// the measure of its folders as du gives it, without following links out of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/storage_bound.hpp"

namespace {

namespace fs = std::filesystem;

TEST(VolumeShare, IsTheBoundsShareOfTheVolumeNeverZeroAndNeverAboveOne) {
    struct Case {
        std::uint64_t bytes, capacity;
        double share;
    } cases[] = {
        {64 << 20, 1ull << 30, 1.0 / 16},
        {16 << 20, 256ull << 30, 1.0 / 16384},
        {64 << 20, 32 << 20, 1},  // a volume smaller than the bound
        {64 << 20, 64 << 20, 1},
        {0, 1 << 30, 0},
        {64 << 20, 0, -1},  // unknown: WebKit's own default
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(shell::volume_share(c.bytes, c.capacity), c.share)
            << c.bytes << " of " << c.capacity;
    }
    // So small a share that it would round to nothing is kept above it.
    EXPECT_GT(shell::volume_share(1, ~std::uint64_t{0}), 0);
}

class DiskUsage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vk-disk-usage-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& file, std::size_t bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out << std::string(bytes, 'x');
    }
    // What du says of the folder, in bytes.
    static std::uint64_t du(const fs::path& folder) {
        const std::string command = "du -s -B1 '" + folder.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        unsigned long long bytes = 0;
        if (pipe != nullptr) {
            if (std::fscanf(pipe, "%llu", &bytes) != 1) bytes = 0;
            pclose(pipe);
        }
        return bytes;
    }

    fs::path root_;
};

TEST_F(DiskUsage, CountsWhatIsBelowTheFolderAsDuDoesAndFollowsNoLink) {
    const fs::path folder = root_ / "webview";
    write(folder / "storage" / "a" / "records" / "one", 300000);
    write(folder / "storage" / "b" / "two", 5);
    write(folder / "localstorage" / "x.localstorage", 70000);
    fs::create_directories(folder / "empty" / "deeper");
    // A large file outside, reached through links to it and to its folder.
    write(root_ / "outside" / "big", 4 << 20);
    fs::create_symlink(root_ / "outside" / "big", folder / "link-to-file");
    fs::create_directory_symlink(root_ / "outside", folder / "link-to-folder");

    const std::uint64_t measured = shell::disk_usage(folder);
    EXPECT_EQ(measured, du(folder));
    EXPECT_GE(measured, std::uint64_t{370005});
    EXPECT_LT(measured, std::uint64_t{4} << 20);
}

TEST_F(DiskUsage, AMissingFolderOrAFileIsNothing) {
    EXPECT_EQ(shell::disk_usage(root_ / "missing"), 0u);
    write(root_ / "file", 100000);
    EXPECT_EQ(shell::disk_usage(root_ / "file"), 0u);
    fs::create_directory_symlink(root_, root_ / "loop");
    EXPECT_EQ(shell::disk_usage(root_ / "loop"), 0u);  // the folder itself is a link
}

}  // namespace
