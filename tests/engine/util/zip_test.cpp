/*
 * Tests for the ZIP helpers. sanitised_entry_path reduces an entry name to ordinary path
 * components. extract_zip places every entry inside the output folder, and a failed extraction
 * reports an Io or Zip error. read_zip_entry returns one entry's content by its exact name.
 * Archives come from build_zip, which can write hostile names, and from fixture files with various
 * compression methods. Each case also checks that nothing lands beside the output folder.
 */
#include "engine/util/zip.hpp"

#include <gtest/gtest.h>

#include <set>

#include "engine/util/zip_builder.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

using test::build_zip;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using test::ZipEntrySpec;

// Fixture archives, each holding the same hello.txt under a different compression method.
const std::filesystem::path kMethods = std::filesystem::path(VK_FIXTURES) / "engine/install/zip";

// Every file and folder below `root`, as "/"-separated relative paths (folders end in "/").
std::set<std::string> tree(const std::filesystem::path& root) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = e.path().lexically_relative(root).generic_string();
        // A trailing "/" marks folders, so an empty folder and a file of the same name compare
        // differently.
        out.insert(e.is_directory() ? rel + "/" : rel);
    }
    return out;
}

// Backslashes count as separators. Empty, "." and ".." components are dropped, and a single letter
// followed by a colon is stripped from the front of each component until none is left. Reading
// stops at an embedded NUL. For example, "a:b" becomes "b" but "ab:c" stays, and the 14-byte name
// with a NUL keeps only "x.dll".
TEST(SanitisedEntryPath, KeepsOnlyOrdinaryComponents) {
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"a/b.dll", "a/b.dll"},
        {"../x.dll", "x.dll"},
        {"..\\..\\w.dll", "w.dll"},
        {"a\\b\\c.so", "a/b/c.so"},
        {"/etc/passwd", "etc/passwd"},
        {"\\\\server\\share\\f", "server/share/f"},
        {"C:\\win\\x.dll", "win/x.dll"},
        {"c:x.dll", "x.dll"},
        {"./a/./b", "a/b"},
        {"a/../b", "a/b"},
        {std::string("x.dll\0/../../y", 14), "x.dll"},
        {"..", ""},
        {"dir/", "dir"},
        {"...", "..."},
        {"a:b", "b"},
        {"ab:c", "ab:c"},
        // One drive prefix taken off would leave another: a drive-relative path.
        {"C:C:evil.txt", "evil.txt"},
        {"c:D:e:x.dll", "x.dll"},
        {"C:C:", ""},
        {"C:C:..\\x", "x"},
        // A later component with a drive prefix would replace the whole path when joined.
        {"C:/C:evil.txt", "evil.txt"},
        {"dir/D:x.dll", "dir/x.dll"},
        {"dir\\C:C:..\\y", "dir/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitised_entry_path(c.name).generic_string(), c.expected) << c.name;
}

// A file's folder must come from an earlier folder entry, so "a/b.dll" alone fails. ".." alone
// sanitises to an empty path, which names the output folder itself, so writing a file there fails
// with Io.
TEST(ExtractZip, PlacesEntriesInsideTheFolder) {
    struct Case {
        const char* label;
        std::vector<ZipEntrySpec> entries;
        std::set<std::string> tree;  // below the output folder, when it succeeds
        std::optional<EngineError::Kind> error;
    } cases[] = {
        {"parent escape stays inside", {{"../x.dll", "x"}}, {"x.dll"}, {}},
        {"absolute name stays inside", {{"/y.dll", "y"}}, {"y.dll"}, {}},
        {"folder entry then file", {{"a/", ""}, {"a/b.dll", "b"}}, {"a/", "a/b.dll"}, {}},
        {"file without its folder entry", {{"a/b.dll", "b"}}, {}, EngineError::Io},
        {"backslash folder then file",
         {{"lib\\", ""}, {"lib\\n.so", "n"}},
         {"lib/", "lib/n.so"},
         {}},
        {"meta files are extracted too",
         {{"META-INF/", ""}, {"META-INF/MANIFEST.MF", "m"}, {"n.dll", "n"}},
         {"META-INF/", "META-INF/MANIFEST.MF", "n.dll"},
         {}},
        {"deep escape through folders", {{"../../", ""}, {"../../z.so", "z"}}, {"z.so"}, {}},
        {"a file named like the folder itself", {{"..", "d"}}, {}, EngineError::Io},
    };
    for (const Case& c : cases) {
        TempDir dir("zip");
        const auto archive = dir.path() / "in.zip";
        write_bytes(archive, build_zip(c.entries));
        // The output sits three levels below the sandbox, so an escape of one or two levels would
        // still land inside the sandbox, where the check below sees it.
        const auto out = dir.path() / "sandbox" / "natives" / "1.20.1";
        auto result = extract_zip(archive, out);
        if (c.error) {
            ASSERT_FALSE(result) << c.label;
            EXPECT_EQ(result.error().kind(), *c.error)
                << c.label << ": " << result.error().display();
        } else {
            ASSERT_TRUE(result) << c.label << ": " << result.error().display();
            EXPECT_EQ(tree(out), c.tree) << c.label;
        }
        // Nothing lands beside the output folder, whatever the entry names say.
        for (const auto& p : tree(dir.path() / "sandbox"))
            EXPECT_TRUE(p == "natives/" || p.starts_with("natives/1.20.1/"))
                << c.label << ": " << p;
    }
}

TEST(ExtractZip, OverwritesExistingFilesWhole) {
    TempDir dir("zip");
    const auto out = dir.path() / "out";
    // The old content is longer than the new, so any leftover tail would show if the file were not
    // truncated.
    write_bytes(out / "a.dll", "an older and much longer content");
    write_bytes(dir.path() / "in.zip", build_zip({{"a.dll", "new"}}));
    ASSERT_TRUE(extract_zip(dir.path() / "in.zip", out));
    EXPECT_EQ(read_bytes(out / "a.dll"), "new");
}

TEST(ExtractZip, MissingArchiveIsIoAndGarbageIsZip) {
    TempDir dir("zip");
    auto missing = extract_zip(dir.path() / "none.zip", dir.path() / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), EngineError::Io);
    // A failed open creates no output folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));

    write_bytes(dir.path() / "junk.zip", "this is not an archive at all");
    auto junk = extract_zip(dir.path() / "junk.zip", dir.path() / "out");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), EngineError::Zip);
}

// An archive is read as it stands: a pipe or a device in its place is an Io error at once,
// for an extraction and for an entry read alike.
TEST(ExtractZip, WhatIsNoFileIsAnIoError) {
    TempDir dir("zip");
    for (const support::NonRegularFile& special : support::non_regular_files(true)) {
        const auto archive = dir.path() / "in.zip";
        // The previous case's special file is removed first, so each kind is made fresh at the
        // same path.
        std::filesystem::remove(archive);
        special.make(archive);
        auto extracted = support::ends_within(
            special.name, [&] { return extract_zip(archive, dir.path() / "out"); });
        ASSERT_FALSE(extracted) << special.name;
        EXPECT_EQ(extracted.error().kind(), EngineError::Io) << special.name;
        // Refusing a non-regular archive creates no output folder.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out")) << special.name;
        auto entry = support::ends_within(
            special.name, [&] { return read_zip_entry(archive, "META-INF/MANIFEST.MF"); });
        ASSERT_FALSE(entry) << special.name;
        EXPECT_EQ(entry.error().kind(), EngineError::Io) << special.name;
    }
}

// Every prefix of a valid archive, and every single-byte corruption of it, either extracts
// or fails with an error: nothing crashes and nothing lands outside the output folder.
TEST(ExtractZip, DamagedArchivesFailCleanly) {
    // The archive holds a folder entry, a 300-byte file, an escaping name and a small file, so
    // damage can hit each kind of entry.
    const std::string whole = build_zip(
        {{"a/", ""}, {"a/b.dll", std::string(300, 'b')}, {"../c.so", "cc"}, {"d.txt", "dd"}});
    TempDir dir("zip");
    const auto archive = dir.path() / "in.zip";
    auto check = [&](const std::string& bytes, const std::string& label) {
        const auto sandbox = dir.path() / "sandbox";
        // The sandbox is cleared for each variant, so leftovers from the last one cannot be blamed
        // on this one.
        std::filesystem::remove_all(sandbox);
        write_bytes(archive, bytes);
        auto result = extract_zip(archive, sandbox / "out");
        if (!result) {
            const auto kind = result.error().kind();
            EXPECT_TRUE(kind == EngineError::Zip || kind == EngineError::Io) << label;
        }
        for (const auto& e : std::filesystem::recursive_directory_iterator(sandbox)) {
            const auto rel = e.path().lexically_relative(sandbox).generic_string();
            EXPECT_TRUE(rel == "out" || rel.starts_with("out/")) << label << ": " << rel;
        }
    };
    // Every prefix from empty up to all but the last byte.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        check(whole.substr(0, cut), "cut at " + std::to_string(cut));
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string bad = whole;
        // XOR with 0xA5 always changes the byte, and in several bits at once.
        bad[at] = static_cast<char>(bad[at] ^ 0xA5);
        check(bad, "byte " + std::to_string(at) + " flipped");
    }
}

TEST(ZipMethods, DecodedOrRefusedWithZipError) {
    const std::string content = [] {
        std::string s;
        // Twenty lines of 15 bytes each, 300 bytes in all.
        for (int i = 0; i < 20; ++i) s += "hello, archive\n";
        return s;
    }();
    struct Case {
        const char* file;
        bool decoded;
    } cases[] = {
        {"stored.zip", true},     {"deflate.zip", true}, {"bzip2.zip", true},
        {"lzma.zip", true},       {"xz.zip", true},      {"zstd.zip", true},
        {"deflate64.zip", false}, {"zstd20.zip", false},
    };
    for (const Case& c : cases) {
        auto text = read_zip_entry(kMethods / c.file, "hello.txt");
        TempDir dir("zip");
        auto extracted = extract_zip(kMethods / c.file, dir.path());
        if (c.decoded) {
            ASSERT_TRUE(text) << c.file << ": " << text.error().display();
            EXPECT_EQ(*text, content) << c.file;
            ASSERT_TRUE(extracted) << c.file << ": " << extracted.error().display();
            EXPECT_EQ(read_bytes(dir.path() / "hello.txt"), content) << c.file;
        } else {
            ASSERT_FALSE(text) << c.file;
            EXPECT_EQ(text.error().kind(), EngineError::Zip) << c.file;
            ASSERT_FALSE(extracted) << c.file;
            EXPECT_EQ(extracted.error().kind(), EngineError::Zip) << c.file;
            // A refused method leaves no partial hello.txt behind.
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "hello.txt")) << c.file;
        }
    }
}

// Names match byte for byte: case differs or a leading "/" gives NotFound. Of two entries named
// "twice" the first is returned. The content of bad.txt, C3 followed by 28, is not valid UTF-8 and
// fails with Io.
TEST(ReadZipEntry, FindsTheExactNameOnly) {
    TempDir dir("zip");
    const auto jar = dir.path() / "p.jar";
    write_bytes(jar, build_zip({{"META-INF/", ""},
                                {"META-INF/MANIFEST.MF", "Main-Class: a.B\r\n"},
                                {"twice", "first"},
                                {"twice", "second"},
                                {"bad.txt", "\xC3\x28"}}));
    struct Case {
        std::string name;
        std::optional<std::string> content;
        std::optional<EngineError::Kind> error;
        std::string text;
    } cases[] = {
        {"META-INF/MANIFEST.MF", "Main-Class: a.B\r\n", {}, ""},
        {"twice", "first", {}, ""},
        {"meta-inf/manifest.mf",
         {},
         EngineError::NotFound,
         "File 'meta-inf/manifest.mf' in the ZIP archive not found"},
        {"/META-INF/MANIFEST.MF",
         {},
         EngineError::NotFound,
         "File '/META-INF/MANIFEST.MF' in the ZIP archive not found"},
        {"bad.txt", {}, EngineError::Io, ""},
    };
    for (const Case& c : cases) {
        auto got = read_zip_entry(jar, c.name);
        if (c.content) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().display();
            EXPECT_EQ(*got, *c.content) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind(), *c.error) << c.name;
            // The message text is checked only where a case gives one.
            if (!c.text.empty()) {
                EXPECT_EQ(got.error().display(), c.text) << c.name;
            }
        }
    }
    // A missing archive is an Io error, not NotFound.
    auto missing = read_zip_entry(dir.path() / "none.jar", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), EngineError::Io);
}

}  // namespace
}  // namespace engine
