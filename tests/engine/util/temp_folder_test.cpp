/*
 * Tests for TempFolder, which builds a folder beside its target under a name of the form target +
 * "." + 16 lowercase hex digits + ".partdir". commit puts that folder in place only over an empty
 * target folder, and a dropped handle removes it without following links. sweep_temporary_folders
 * removes only such folders, for the target names it is given, whose run is gone. remove_tree
 * deletes links as links. Outside places the player's files outside the tested folder, reaches
 * them only through links, and checks afterwards that they are whole.
 */
#include "engine/util/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/util/zip_builder.hpp"

namespace engine {
namespace {
namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;

// Sorted so comparisons do not depend on directory order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Things outside the folder being removed, reached from inside it only through links.
struct Outside {
    explicit Outside(const fs::path& root) : file(root / "outside.txt"), folder(root / "keep") {
        write_bytes(file, "the player's file");
        // write_bytes creates missing parent folders, so this line also creates the kept folder.
        write_bytes(folder / "inner.txt", "the player's other file");
    }
    // Links to both, and a nested folder, below `inside`.
    void link_from(const fs::path& inside) const {
        // Writing the nested file also creates `inside` itself when it is missing; the sweep test
        // relies on this to make its leftover folder.
        write_bytes(inside / "a/b/c.so", "half");
        fs::create_symlink(file, inside / "to-file");
        fs::create_symlink(folder, inside / "to-folder");
        fs::create_symlink(folder, inside / "a/b/to-folder");
    }
    void expect_whole() const {
        EXPECT_EQ(read_bytes(file), "the player's file");
        EXPECT_EQ(read_bytes(folder / "inner.txt"), "the player's other file");
    }
    fs::path file;
    fs::path folder;
};

TEST(TempFolder, NamesOfTheLaunchersOwnPattern) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"1.20.1.0123456789abcdef.partdir", true},
        {"x.fedcba9876543210.partdir", true},
        {".0123456789abcdef.partdir", false},        // no name before the tag
        {"1.20.1.0123456789ABCDEF.partdir", false},  // capitals: never made by us
        {"1.20.1.0123456789abcde.partdir", false},   // 15 digits
        {"1.20.1.0123456789abcdef.part", false},     // a temporary file's name
        {"1.20.1", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_temporary_folder_name(c.name), c.ours) << c.name;
}

TEST(TempFolder, CommitPutsTheWholeFolderInPlaceOfAnEmptyOne) {
    TempDir dir("temp-folder");
    const fs::path target = dir.path() / "1.20.1";
    fs::create_directories(target);
    auto folder = TempFolder::create(target);
    ASSERT_TRUE(folder) << folder.error().message();
    // The temporary folder sits in the target's own parent folder, not somewhere else on the
    // system.
    EXPECT_EQ(folder->path().parent_path(), dir.path());
    EXPECT_TRUE(is_temporary_folder_name(folder->path().filename().string()));
    write_bytes(folder->path() / "lib/a.so", "a");
    ASSERT_TRUE(folder->commit());
    EXPECT_EQ(read_bytes(target / "lib/a.so"), "a");
    // After the commit only the target remains, so the temporary folder's name is gone from the
    // parent.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"1.20.1"});
}

TEST(TempFolder, CommitOverAFilledFolderFailsAndLeavesBoth) {
    TempDir dir("temp-folder");
    const fs::path target = dir.path() / "1.20.1";
    write_bytes(target / "theirs.so", "theirs");
    {
        auto folder = TempFolder::create(target);
        ASSERT_TRUE(folder);
        write_bytes(folder->path() / "ours.so", "ours");
        auto placed = folder->commit();
        ASSERT_FALSE(placed);
        // Placing a folder over a non-empty one may report either ENOTEMPTY or EEXIST, so both are
        // accepted.
        EXPECT_TRUE(placed.error() == std::errc::directory_not_empty ||
                    placed.error() == std::errc::file_exists)
            << placed.error().message();
    }
    // The failed temporary folder is removed when its handle goes, and the player's target keeps
    // its own contents.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"1.20.1"});
    EXPECT_EQ(names_in(target), std::vector<std::string>{"theirs.so"});
}

TEST(TempFolder, DroppedFolderGoesWithoutFollowingItsLinks) {
    TempDir dir("temp-folder");
    const Outside outside(dir.path());
    const fs::path natives = dir.path() / "natives";
    fs::create_directories(natives);
    {
        auto folder = TempFolder::create(natives / "1.20.1");
        ASSERT_TRUE(folder);
        outside.link_from(folder->path());
    }
    EXPECT_EQ(names_in(natives), std::vector<std::string>{});
    // The links pointed at the player's file and folder; both survive, so removal deleted the
    // links themselves.
    outside.expect_whole();
}

// A killed run leaves its folder with no lock on it; a live one holds its lock.
TEST(TempFolder, SweepTakesOnlyTheFoldersOfRunsThatAreGone) {
    TempDir dir("temp-folder");
    const Outside outside(dir.path());
    const fs::path natives = dir.path() / "natives";
    const fs::path left = natives / "1.20.1.00112233445566aa.partdir";
    outside.link_from(left);
    fs::create_directories(natives / "1.20.1");
    write_bytes(natives / "1.20.1.0011223344556677.partdir.txt", "not ours");
    write_bytes(natives / "2.0.0011223344556677.partdir", "a file, not a folder");
    fs::create_symlink(outside.folder, natives / "3.0.0011223344556677.partdir");
    // Another version's folder, and a player's folder of the pattern: not this run's.
    write_bytes(natives / "1.19.00112233445566aa.partdir/a.so", "of another version");
    write_bytes(natives / "saves.00112233445566aa.partdir/level.dat", "the player's world");
    auto live = TempFolder::create(natives / "1.20.1");
    ASSERT_TRUE(live);
    write_bytes(live->path() / "being-written.so", "x");

    const std::string_view targets[] = {"1.20.1", "2.0", "3.0"};
    // Only the unlocked leftover of 1.20.1 is taken. The 2.0 name is a file and the 3.0 name is a
    // link, so neither is a folder. The 1.19 and saves folders belong to names not given, and the
    // live folder is still locked.
    EXPECT_EQ(sweep_temporary_folders(natives, targets), 1u);
    // symlink_status also counts a dangling link, so this shows that the path is gone entirely.
    EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
    EXPECT_EQ(read_bytes(live->path() / "being-written.so"), "x");
    EXPECT_TRUE(fs::is_symlink(natives / "3.0.0011223344556677.partdir"));
    EXPECT_EQ(read_bytes(natives / "1.19.00112233445566aa.partdir/a.so"), "of another version");
    EXPECT_EQ(read_bytes(natives / "saves.00112233445566aa.partdir/level.dat"),
              "the player's world");
    // The seven entries left are 1.20.1, the .txt file, the 2.0 file, the 3.0 link, the 1.19 and
    // saves folders, and the live folder.
    EXPECT_EQ(names_in(natives).size(), 7u);
    outside.expect_whole();
    // A missing folder sweeps nothing and is not an error.
    EXPECT_EQ(sweep_temporary_folders(dir.path() / "missing", targets), 0u);
}

// A folder's name adds 25 bytes to its target's; a long target's part is cut to fit, and the
// sweep knows the cut.
TEST(TempFolder, TargetsWithLongNamesAreBuiltAndTheirLeftoversKnown) {
    TempDir dir("temp-folder");
    const std::string name(250, 'v');
    const fs::path target = dir.path() / name;
    fs::path killed;
    {
        auto folder = TempFolder::create(target);
        ASSERT_TRUE(folder) << folder.error().message();
        // A name of 250 bytes plus 25 would be 275, so the target's part is cut to 230 bytes,
        // giving exactly 255.
        EXPECT_EQ(folder->path().filename().native().size(), 255u);
        write_bytes(folder->path() / "a.so", "a");
        ASSERT_TRUE(folder->commit());
        EXPECT_EQ(read_bytes(target / "a.so"), "a");
        // The committed target is removed before the second folder is created for the same name.
        fs::remove_all(target);
        auto dropped = TempFolder::create(target);
        ASSERT_TRUE(dropped);
        killed = dropped->path();
    }
    // The dropped handle removed its folder, so writing into the same path recreates it as a
    // killed run would leave it: unlocked, with a partial file inside.
    write_bytes(killed / "half.so", "as a kill leaves it");
    // The name starts with 229 v's, while this target's cut leaves 230, so the folder matches the
    // pattern but not this target and must be kept.
    const fs::path kept = dir.path() / (std::string(229, 'v') + ".0011223344556677.partdir");
    write_bytes(kept / "mine", "the player's");
    const std::string_view targets[] = {name};
    EXPECT_EQ(sweep_temporary_folders(dir.path(), targets), 1u);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(read_bytes(kept / "mine"), "the player's");
}

TEST(RemoveTree, RemovesLinksAsLinks) {
    TempDir dir("temp-folder");
    const Outside outside(dir.path());
    const fs::path tree = dir.path() / "tree";
    outside.link_from(tree);
    // The tree holds links to the outside file and folder, including one nested two levels deep;
    // all go while their targets stay.
    ASSERT_TRUE(remove_tree(tree));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    // The path itself a link: the link goes, its folder stays.
    fs::create_symlink(outside.folder, dir.path() / "link");
    ASSERT_TRUE(remove_tree(dir.path() / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
    outside.expect_whole();
    // Removing a missing path counts as success.
    EXPECT_TRUE(remove_tree(dir.path() / "missing"));
}

}  // namespace
}  // namespace engine
