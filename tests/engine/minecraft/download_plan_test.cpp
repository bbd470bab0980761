/*
 * Checks build_download_list, select_java_runtime, copy_assets and copy_asset against small JSON
 * fixtures and a fresh game folder for each test. SetUp loads the fixture asset index, version
 * metadata and Java file manifest. Tests edit copies of these and compare the planned
 * DownloadEntry list (its order, names, hashes, URLs, paths, kinds and sizes) and the
 * NativeArchive list filled through the out parameter. Failing plans are checked by error kind and
 * I/O code. The copy tests write objects under assets/objects and inspect what lands under
 * assets/virtual/legacy or resources, including leftovers of killed copies and pipes or devices
 * standing where files should be.
 */
#include "engine/minecraft/download_plan.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/util/json.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

// Parses one fixture under the engine/plan folder of VK_FIXTURES as T. A parse error is recorded
// as a non-fatal failure and a default T is returned, so the test goes on and its own assertions
// report what follows from the empty document.
template <class T>
T read_fixture(const std::string& name) {
    // Binary mode hands the file's bytes to the parser unchanged.
    std::ifstream in(std::string(VK_FIXTURES) + "/engine/plan/" + name, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    auto parsed = json::parse_json<T>(text);
    if (!parsed) ADD_FAILURE() << name << ": " << parsed.error().display();
    return parsed.value_or(T{});
}

class DownloadPlan : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the process id and the current test's name, so tests and
        // concurrent test processes never share a folder.
        game_ = std::filesystem::temp_directory_path() /
                ("vk-plan-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an interrupted earlier run with the same name left, so every test starts
        // from an empty game folder.
        std::filesystem::remove_all(game_);
        std::filesystem::create_directories(game_);
        // Each test gets its own parsed copies, so edits made inside one test never reach another.
        assets_ = read_fixture<AssetIndexDocument>("assets.json");
        version_ = read_fixture<VersionMeta>("version.json");
        runtime_ = read_fixture<JavaFileManifest>("runtime.json");
    }
    void TearDown() override { std::filesystem::remove_all(game_); }

    EngineConfig config(const Platform& platform) const {
        EngineConfig c =
            EngineConfig::make(game_, "1.20.1", {Authentication::Offline{"player", {}}});
        c.platform = platform;
        c.endpoints.resources = "https://resources.test";
        return c;
    }
    // Handed to build_download_list as the folder that runtime files are planned into; the tests
    // never create it.
    std::filesystem::path runtime_folder() const {
        return game_ / "runtimes" / "java-runtime-gamma";
    }

    // Creates the parent folders first and truncates any existing file, so tests can write at any
    // depth and overwrite earlier content.
    static void write(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // Returns an empty string when the file cannot be opened, so a missing copy shows up as an
    // inequality rather than an error.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path game_;
    AssetIndexDocument assets_;
    VersionMeta version_;
    JavaFileManifest runtime_;
};

TEST_F(DownloadPlan, ClientThenAssetsThenLibrariesThenJava) {
    // No library of this version applies: the plan is the client, 3 assets and 1 Java file.
    VersionMeta version = version_;
    // Keeping only library index 1 leaves no library entry, so the order client, assets, Java can
    // be checked with nothing between them.
    version.libraries = {version_.libraries[1]};
    std::vector<NativeArchive> natives;
    // false means natives are not needed, so the natives vector must come back empty.
    auto plan = build_download_list(assets_, version, runtime_, runtime_folder(),
                                    config(Platform::linux_x64()), false, natives);
    ASSERT_TRUE(plan) << plan.error().display();

    // The fixture's assets are expected with the kind asset(true, false), the kind the copy tests
    // below treat as a virtual-index asset.
    const auto asset = DownloadKind::asset(true, false);
    const std::string h00 = "00ff000000000000000000000000000000000000";
    const std::string hcd = "cd34000000000000000000000000000000000000";
    const std::string hab = "ab12000000000000000000000000000000000000";
    const auto objects = game_ / "assets" / "objects";
    // The client jar is planned first, with the library kind, under versions/1.20.1/1.20.1.jar,
    // carrying its declared size of 10.
    const std::vector<DownloadEntry> expected = {
        {"1.20.1.jar", "c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1c1", "https://files.test/client.jar",
         game_ / "versions" / "1.20.1" / "1.20.1.jar", DownloadKind::library(), 10},
        // Larger objects first.
        {"minecraft/sounds/a.ogg", h00, "https://resources.test/00/" + h00, objects / "00" / h00,
         asset, 300},
        {"c.txt", hcd, "https://resources.test/cd/" + hcd, objects / "cd" / hcd, asset, 200},
        {"icons/b.png", hab, "https://resources.test/ab/" + hab, objects / "ab" / hab, asset, 100},
        {"bin/java.exe", "7777777777777777777777777777777777777777",
         "https://runtime.test/java.exe", runtime_folder() / "bin" / "java.exe",
         DownloadKind::java(), 17},
    };
    // Vector equality compares element by element, so this checks the order of the plan as well as
    // its content.
    EXPECT_EQ(*plan, expected);
    EXPECT_TRUE(natives.empty());
}

TEST_F(DownloadPlan, LibrariesByPlatformAndNativesFlag) {
    const std::string plain_url = "https://libs.test/com/example/plain/1.0/plain-1.0.jar";
    // Shared URL prefix of the lwjgl artifacts; each case appends the jar file name.
    const std::string lwjgl = "https://libs.test/org/lwjgl/lwjgl/3.3.1/";
    struct Case {
        const char* name;
        Platform platform;
        bool natives_needed;
        std::vector<DownloadEntry> libraries;
        std::vector<NativeArchive> natives;
    };
    const auto libs = game_ / "libraries";
    const auto lib = DownloadKind::library();
    // With natives not needed, lwjgl is planned as its ordinary jar. With natives needed, the
    // platform's natives classifier jar replaces it, and the same archive is also reported in
    // natives with equal hash, URL, size and the path as a string. The plain artifact is planned
    // in every case.
    const Case cases[] = {
        {"linux, artifacts",
         Platform::linux_x64(),
         false,
         {{"plain-1.0.jar", std::string(40, '1'), plain_url,
           libs / "com/example/plain/1.0/plain-1.0.jar", lib, 11},
          {"lwjgl-3.3.1.jar", std::string(40, '4'), lwjgl + "lwjgl-3.3.1.jar",
           libs / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", lib, 14}},
         {}},
        {"linux, natives",
         Platform::linux_x64(),
         true,
         {{"plain-1.0.jar", std::string(40, '1'), plain_url,
           libs / "com/example/plain/1.0/plain-1.0.jar", lib, 11},
          {"lwjgl-3.3.1-natives-linux.jar", std::string(40, '5'),
           lwjgl + "lwjgl-3.3.1-natives-linux.jar",
           libs / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar", lib, 15}},
         {{std::string(40, '5'), lwjgl + "lwjgl-3.3.1-natives-linux.jar",
           (libs / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar").string(), 15}}},
        // The Windows profile writes its library paths with backslashes.
        {"windows, artifacts",
         Platform::windows_x64(),
         false,
         {{"plain-1.0.jar", std::string(40, '1'), plain_url,
           libs / "com\\example\\plain\\1.0\\plain-1.0.jar", lib, 11},
          {"lwjgl-3.3.1.jar", std::string(40, '4'), lwjgl + "lwjgl-3.3.1.jar",
           libs / "org\\lwjgl\\lwjgl\\3.3.1\\lwjgl-3.3.1.jar", lib, 14}},
         {}},
        {"windows, natives",
         Platform::windows_x64(),
         true,
         {{"plain-1.0.jar", std::string(40, '1'), plain_url,
           libs / "com\\example\\plain\\1.0\\plain-1.0.jar", lib, 11},
          {"lwjgl-3.3.1-natives-windows.jar", std::string(40, '6'),
           lwjgl + "lwjgl-3.3.1-natives-windows.jar",
           libs / "org\\lwjgl\\lwjgl\\3.3.1\\lwjgl-3.3.1-natives-windows.jar", lib, 16}},
         {{std::string(40, '6'), lwjgl + "lwjgl-3.3.1-natives-windows.jar",
           (libs / "org\\lwjgl\\lwjgl\\3.3.1\\lwjgl-3.3.1-natives-windows.jar").string(), 16}}},
    };
    for (const Case& c : cases) {
        std::vector<NativeArchive> natives;
        // An empty asset index and runtime manifest leave only the client jar and the libraries in
        // the plan.
        auto plan = build_download_list({}, version_, {}, runtime_folder(), config(c.platform),
                                        c.natives_needed, natives);
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().display();
        // The client jar comes first; the libraries follow it.
        ASSERT_FALSE(plan->empty()) << c.name;
        // Drops the first entry, the client jar, so only library entries are compared.
        std::vector<DownloadEntry> libraries(plan->begin() + 1, plan->end());
        EXPECT_EQ(libraries, c.libraries) << c.name;
        EXPECT_EQ(natives, c.natives) << c.name;
    }
}

// The downloader holds each file to its declared size; a size a loader library leaves out
// (0) or one that cannot be a size (negative) is planned as unknown.
TEST_F(DownloadPlan, EachEntryCarriesItsDeclaredSize) {
    struct Case {
        const char* name;
        std::int64_t declared;
        std::uint64_t planned;
    };
    // Both 0 and -5 must plan a size of 0, while 11 plans 11. The client and the library get the
    // same declared value, so each case checks both entries.
    const Case cases[] = {{"declared", 11, 11}, {"left out", 0, 0}, {"negative", -5, 0}};
    for (const Case& c : cases) {
        VersionMeta version = version_;
        // A single library leaves exactly two entries: the client jar at the front and this
        // library at the back.
        version.libraries = {version_.libraries[0]};
        // Dereferences downloads and artifact, so library 0 of the fixture must declare both.
        version.libraries[0].downloads->artifact->size = c.declared;
        version.downloads.client.size = c.declared;
        std::vector<NativeArchive> natives;
        auto plan = build_download_list({}, version, {}, runtime_folder(),
                                        config(Platform::linux_x64()), false, natives);
        ASSERT_TRUE(plan) << c.name;
        ASSERT_EQ(plan->size(), 2u) << c.name;
        EXPECT_EQ(plan->front().size, c.planned) << c.name << ": client jar";
        EXPECT_EQ(plan->back().size, c.planned) << c.name << ": library";
    }
}

TEST_F(DownloadPlan, WindowsRuntimePathsUseBackslashes) {
    std::vector<NativeArchive> natives;
    // With no assets and empty version metadata the plan must hold two entries. Only the last, the
    // fixture's runtime member bin/java.exe, is checked for a backslash-joined path on Windows.
    auto plan = build_download_list({}, {}, runtime_, runtime_folder(),
                                    config(Platform::windows_x64()), false, natives);
    ASSERT_TRUE(plan) << plan.error().display();
    ASSERT_EQ(plan->size(), 2u);
    EXPECT_EQ(plan->back().path, runtime_folder() / "bin\\java.exe");
}

TEST_F(DownloadPlan, PresentClientJarByItsHash) {
    const auto jar = game_ / "versions" / "1.20.1" / "1.20.1.jar";
    // The hash the present-with-its-hash case treats as matching the three bytes abc written to
    // the jar.
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    struct Case {
        const char* name;
        std::string client_sha1;
        bool present;
        bool planned;
    };
    // The jar is planned when it is missing or when its content hashes to something other than the
    // declared value. A present jar with the matching hash is left out, which empties the plan.
    const Case cases[] = {
        {"missing", abc_sha1, false, true},
        {"present with its hash", abc_sha1, true, false},
        {"present with another hash", std::string(40, '9'), true, true},
    };
    for (const Case& c : cases) {
        // Each case starts without a versions folder, so a jar written by an earlier case cannot
        // decide this one.
        std::filesystem::remove_all(game_ / "versions");
        if (c.present) write(jar, "abc");
        VersionMeta version;
        // Metadata holding only a client download has no libraries, so the plan holds at most the
        // client jar.
        version.downloads.client = {c.client_sha1, 3, "https://files.test/client.jar", {}};
        std::vector<NativeArchive> natives;
        auto plan = build_download_list({}, version, {}, runtime_folder(),
                                        config(Platform::linux_x64()), false, natives);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(plan->size(), c.planned ? 1u : 0u) << c.name;
    }

    // A client jar that cannot be hashed fails the plan before any library is looked at.
    std::filesystem::remove_all(game_ / "versions");
    // A directory at the jar's path cannot be hashed as a file, which makes the plan fail.
    std::filesystem::create_directories(jar);
    std::vector<NativeArchive> natives;
    // Natives are requested and the fixture has libraries, yet natives stays empty: the failure
    // comes before any library is handled.
    auto plan = build_download_list(assets_, version_, runtime_, runtime_folder(),
                                    config(Platform::linux_x64()), true, natives);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind(), EngineError::Io);
    EXPECT_TRUE(natives.empty());
}

// A pipe or a device where the client jar should be is no jar: it is planned, to be
// downloaded over, and looking at it must not block.
TEST_F(DownloadPlan, ClientJarThatIsNoFileIsPlanned) {
    const auto jar = game_ / "versions" / "1.20.1" / "1.20.1.jar";
    // Repeats the check for each special file kind the support helper provides, rebuilding the
    // versions folder each time.
    for (const support::NonRegularFile& special : support::non_regular_files()) {
        std::filesystem::remove_all(game_ / "versions");
        std::filesystem::create_directories(jar.parent_path());
        special.make(jar);
        VersionMeta version;
        version.downloads.client = {
            "a9993e364706816aba3e25717850c26c9cd0d89d", 3, "https://files.test/client.jar", {}};
        std::vector<NativeArchive> natives;
        // The plan is taken as the value passed back by support::ends_within, labelled with the
        // special file's name.
        auto plan = support::ends_within(special.name, [&] {
            return build_download_list({}, version, {}, runtime_folder(),
                                       config(Platform::linux_x64()), false, natives);
        });
        ASSERT_TRUE(plan) << special.name << ": " << plan.error().display();
        ASSERT_EQ(plan->size(), 1u) << special.name;
        // The planned target is the jar's own path, so the download goes over the special file.
        EXPECT_EQ(plan->front().path, jar) << special.name;
    }
}

TEST_F(DownloadPlan, PathLeavingItsFolderFailsThePlan) {
    struct Case {
        const char* name;
        void (*spoil)(AssetIndexDocument&, VersionMeta&, JavaFileManifest&);
    };
    // Each case spoils one copy of the fixtures so that a planned path would leave its folder or
    // no object folder can be formed from the hash.
    const Case cases[] = {
        {"library artifact ../../x.jar",
         [](AssetIndexDocument&, VersionMeta& v, JavaFileManifest&) {
             v.libraries[0].downloads->artifact->path = "../../x.jar";
         }},
        {"runtime member ../x.exe",
         [](AssetIndexDocument&, VersionMeta&, JavaFileManifest& r) {
             // Reuses the bin/java.exe entry under a name that climbs out of the runtime folder.
             r.files["../x.exe"] = r.files["bin/java.exe"];
         }},
        {"asset hash beginning with two dots",
         [](AssetIndexDocument& a, VersionMeta&, JavaFileManifest&) {
             // The first two characters, used as the object folder, would be two dots.
             a.objects["evil"] = {"..abcdef", 1};
         }},
        {"asset hash too short for its folder",
         [](AssetIndexDocument& a, VersionMeta&, JavaFileManifest&) {
             // A one-character hash cannot supply the two-character object folder.
             a.objects["short"] = {"a", 1};
         }},
        {"asset hash splitting a character",
         [](AssetIndexDocument& a, VersionMeta&, JavaFileManifest&) {
             // As the case name says, taking the first two bytes for the folder would cut a
             // character in two.
             a.objects["split"] = {"a\xc3\xa9", 1};
         }},
    };
    for (const Case& c : cases) {
        AssetIndexDocument assets = assets_;
        VersionMeta version = version_;
        JavaFileManifest runtime = runtime_;
        c.spoil(assets, version, runtime);
        std::vector<NativeArchive> natives;
        auto plan = build_download_list(assets, version, runtime, runtime_folder(),
                                        config(Platform::linux_x64()), false, natives);
        ASSERT_FALSE(plan) << c.name;
        EXPECT_EQ(plan.error().kind(), EngineError::Io) << c.name;
        // Every rejected path fails with the same I/O kind and invalid_argument code, whatever
        // part of the input it came from.
        EXPECT_EQ(plan.error().io_code(), std::make_error_code(std::errc::invalid_argument))
            << c.name;
    }
}

TEST_F(DownloadPlan, SelectsTheRuntimeManifestOfTheComponent) {
    const std::string real_index = std::string(VK_REAL_DOCS) + "/java-runtime-all.json";
    // The test depends on a real runtime index beside the checkout under VK_REAL_DOCS and skips
    // without it.
    if (!std::filesystem::exists(real_index))
        GTEST_SKIP() << "no real documents beside the checkout";
    std::ifstream in(real_index, std::ios::binary);
    auto index =
        json::parse_json<JavaRuntimeIndex>(std::string{std::istreambuf_iterator<char>(in), {}});
    ASSERT_TRUE(index) << index.error().display();
    // edited adds a Windows component with no builds; no_windows removes the whole Windows map.
    // Both are built from the real index.
    JavaRuntimeIndex edited = *index;
    edited["windows-x64"]["empty-component"] = {};
    JavaRuntimeIndex no_windows = *index;
    no_windows.erase("windows-x64");

    struct Case {
        const char* name;
        const JavaRuntimeIndex* index;
        std::string component;
        Platform platform;
        std::string result;  // the URL, or the error's text
    };
    // Each failure has its own message: an empty component name, a component without builds, and a
    // platform missing from the index.
    const Case cases[] = {
        {"windows gamma", &*index, "java-runtime-gamma", Platform::windows_x64(),
         "https://piston-meta.mojang.com/v1/packages/89ce85ccb518c62e18b4b58d63399ba2d9611426/"
         "manifest.json"},
        {"linux gamma", &*index, "java-runtime-gamma", Platform::linux_x64(),
         "https://piston-meta.mojang.com/v1/packages/71651340afda9fe593026fa7c56b1d9e2dbc1292/"
         "manifest.json"},
        {"no component", &*index, "", Platform::windows_x64(), "Unknown Java version version"},
        {"component without builds", &edited, "empty-component", Platform::windows_x64(),
         "Java gamecore not found"},
        {"no map for the platform", &no_windows, "java-runtime-gamma", Platform::windows_x64(),
         "Java map by operating system not found"},
    };
    for (const Case& c : cases) {
        auto url = select_java_runtime(*c.index, c.component, c.platform);
        // Compares either the selected URL or the error's display text with one expected string.
        EXPECT_EQ(url ? *url : url.error().display(), c.result) << c.name;
    }
}

TEST_F(DownloadPlan, AssetCopiesForVirtualAndResourceIndexes) {
    const auto object = game_ / "assets" / "objects" / "a9" / "a9993e";
    write(object, "abc");
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // Virtual-index copies go under assets/virtual/legacy, keeping the asset's name as a relative
    // path.
    const auto virtual_root = game_ / "assets" / "virtual" / "legacy";
    struct Case {
        const char* name;
        std::string asset_name;
        DownloadKind kind;
        std::filesystem::path copy;  // empty: no copy anywhere
    };
    // A virtual flag copies to assets/virtual/legacy/<name> and a resources flag to
    // game/resources/<name>. With both flags only the virtual copy is made. No copy is made for
    // neither flag, a name containing .., or a non-asset kind.
    const Case cases[] = {
        {"virtual", "minecraft/sounds/a.ogg", DownloadKind::asset(true, false),
         virtual_root / "minecraft/sounds/a.ogg"},
        {"resources", "minecraft/sounds/a.ogg", DownloadKind::asset(false, true),
         game_ / "resources" / "minecraft/sounds/a.ogg"},
        {"both flags: virtual only", "b.ogg", DownloadKind::asset(true, true),
         virtual_root / "b.ogg"},
        {"neither flag", "c.ogg", DownloadKind::asset(false, false), {}},
        {"name leaving its folder", "../a.ogg", DownloadKind::asset(true, false), {}},
        {"not an asset", "d.ogg", DownloadKind::library(), {}},
    };
    for (const Case& c : cases) {
        // Clears both copy roots so each case sees only its own copy.
        std::filesystem::remove_all(game_ / "assets" / "virtual");
        std::filesystem::remove_all(game_ / "resources");
        DownloadEntry entry{c.asset_name, abc_sha1, "https://resources.test/a9/a9993e", object,
                            c.kind};
        copy_assets(game_, {entry});
        // Any of these folders or files existing means some copy was written, which the no-copy
        // cases forbid.
        const bool any_copy = std::filesystem::exists(game_ / "assets" / "virtual") ||
                              std::filesystem::exists(game_ / "resources") ||
                              std::filesystem::exists(game_ / "assets" / "a.ogg");
        if (c.copy.empty()) {
            EXPECT_FALSE(any_copy) << c.name;
            continue;
        }
        EXPECT_EQ(read(c.copy), "abc") << c.name;
        // The both-flags case must also leave the resources folder absent.
        if (c.copy.filename() == "b.ogg") {
            EXPECT_FALSE(std::filesystem::exists(game_ / "resources")) << c.name;
        }
    }
}

TEST_F(DownloadPlan, IntactCopyIsKeptAlteredCopyReplaced) {
    const auto object = game_ / "assets" / "objects" / "a9" / "a9993e";
    const auto copy = game_ / "assets" / "virtual" / "legacy" / "a.ogg";
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    const DownloadEntry entry{"a.ogg", abc_sha1, "", object, DownloadKind::asset(true, false)};
    write(object, "abc");
    // The first copy creates assets/virtual/legacy/a.ogg from the object.
    copy_asset(game_, entry);
    ASSERT_EQ(read(copy), "abc");

    // With the copy intact nothing is copied, even from a changed object.
    write(object, "changed object");
    copy_asset(game_, entry);
    EXPECT_EQ(read(copy), "abc");

    // The altered copy no longer has the entry's hash, so it is replaced, from the object's
    // current content even though that no longer matches either.
    write(copy, "altered copy");
    copy_asset(game_, entry);
    EXPECT_EQ(read(copy), "changed object");
}

// A copy cut off by a kill leaves its temporary beside the target; the next copies take it,
// and nothing else of the pattern: the folders are the game's, and a player's may stand there.
TEST_F(DownloadPlan, AssetCopiesRemoveTheLeftoversOfKilledCopiesOnly) {
    const auto object = game_ / "assets" / "objects" / "a9" / "a9993e";
    const auto sounds = game_ / "assets" / "virtual" / "legacy" / "minecraft" / "sounds";
    write(object, "abc");
    const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // Leftovers of killed copies are named after a planned target plus a dot, sixteen hex digits
    // and .part, and sit in that target's own folder.
    const std::filesystem::path killed[] = {sounds / "a.ogg.0123456789abcdef.part",
                                            sounds.parent_path() / "b.ogg.fedcba9876543210.part"};
    // These do not qualify: notes is no target, .world.part-1-2 follows another pattern, and the
    // third has a target's name but sits in the wrong folder.
    const std::filesystem::path players[] = {sounds / "notes.0123456789abcdef.part",
                                             sounds / ".world.part-1-2",
                                             sounds.parent_path() / "a.ogg.0123456789abcdef.part"};
    // The leftovers hold "half", so a surviving one is told apart from a fresh copy.
    for (const auto& path : killed) write(path, "half");
    for (const auto& path : players) write(path, "mine");

    copy_assets(game_,
                {{"minecraft/sounds/a.ogg", abc_sha1, "", object, DownloadKind::asset(true, false)},
                 {"minecraft/b.ogg", abc_sha1, "", object, DownloadKind::asset(true, false)}});
    EXPECT_EQ(read(sounds / "a.ogg"), "abc");
    EXPECT_EQ(read(sounds.parent_path() / "b.ogg"), "abc");
    // Only the two killed-copy leftovers are gone; every player file keeps its content.
    for (const auto& path : killed) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : players) EXPECT_EQ(read(path), "mine") << path;
}

// A pipe or a device where the copy should be is replaced by the copy, never opened for
// writing (a pipe would block that) nor written through (a link would carry the bytes to
// its device). One where the object should be gives no copy, and does not block either.
TEST_F(DownloadPlan, AssetCopyOverWhatIsNoFile) {
    const auto object = game_ / "assets" / "objects" / "a9" / "a9993e";
    const auto copy = game_ / "assets" / "virtual" / "legacy" / "a.ogg";
    const DownloadEntry entry{"a.ogg", "a9993e364706816aba3e25717850c26c9cd0d89d", "", object,
                              DownloadKind::asset(true, false)};
    for (const support::NonRegularFile& special : support::non_regular_files()) {
        std::filesystem::remove_all(game_ / "assets");
        write(object, "abc");
        std::filesystem::create_directories(copy.parent_path());
        // The special file stands where the copy goes; afterwards the copy must hold the object's
        // bytes.
        special.make(copy);
        support::ends_within(special.name, [&] { copy_asset(game_, entry); });
        EXPECT_EQ(support::file_content(copy), "abc") << special.name;

        std::filesystem::remove_all(game_ / "assets");
        std::filesystem::create_directories(object.parent_path());
        // This time the special file stands where the object is read from.
        special.make(object);
        support::ends_within(special.name, [&] { copy_asset(game_, entry); });
        // symlink_status also catches a dangling link, so no entry of any kind may remain at the
        // copy path.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy)))
            << special.name << " as the object";
    }
    // /dev/null must still be a character device after all cases, so no copy replaced the device a
    // link may point to.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace engine
