#include "engine/minecraft/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/http/raw_reply_server.hpp"
#include "engine/http/wrong_bodies.hpp"
#include "engine/install/install_fixture.hpp"
#include "engine/util/temp_file.hpp"
#include "engine/util/temp_folder.hpp"
#include "support/non_regular_files.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using engine::testing::raw_ok;
using engine::testing::raw_reply;
using engine::testing::RawReplyServer;
using engine::testing::wrong_bodies;

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!publisher.failure.empty()) GTEST_FAIL() << publisher.failure;
    }
    test::PublisherFixture publisher;
    test::TempDir dir{"install"};
};

TEST_F(Install, WithoutNetworkFailsAtTheManifestEvenWhenAllIsPresent) {
    const fs::path game = dir.path() / "game";
    ASSERT_TRUE(install(publisher.config(game), nullptr));
    EngineConfig offline = publisher.config(game);
    offline.endpoints.piston_meta = "http://127.0.0.1:1";
    auto result = install(offline, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), EngineError::Http);
}

TEST_F(Install, StoredDocumentIsUsedWithoutTheManifestEntry) {
    const fs::path game = dir.path() / "game";
    EngineConfig config = publisher.config(game, "9.9.9", std::nullopt);
    ASSERT_TRUE(store_document(version_json(config), publisher.fill(test::read_bytes(
                                                         test::kInstallFixtures / "nojava.json"))));
    publisher.take_log();
    auto result = install(config, nullptr);
    ASSERT_FALSE(result);
    // Past the version document and the asset index, stopped by the missing runtime component.
    EXPECT_EQ(result.error().display(), "Unknown Java version version");
    EXPECT_TRUE(fs::exists(game / "assets/indexes/fixture-5.json"));
    for (const std::string& asked : publisher.take_log())
        EXPECT_NE(asked, publisher.route_of("version-nojava"));
}

TEST_F(Install, NativesFolderWithAnyEntryIsNotExtractedAgain) {
    const fs::path game = dir.path() / "game";
    fs::create_directories(game / "natives/1.20.1/empty");
    ASSERT_TRUE(install(publisher.config(game), nullptr));
    EXPECT_FALSE(fs::exists(game / "natives/1.20.1/libtwitch.so"));
    EXPECT_FALSE(fs::exists(
        game / "libraries/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-linux.jar"));
    for (const std::string& asked : publisher.take_log())
        EXPECT_NE(asked, publisher.route_of("twitch-linux"));
}

// The names directly inside `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// The downloader writes the runtime's files before the runtime step looks at its links: a
// link that an earlier release made (or that was planted) must not carry a download out.
TEST_F(Install, RuntimeDownloadsNeverFollowALinkOutOfTheRuntimeFolder) {
    struct Case {
        const char* label;
        std::string left_target;  // of the link "e" an earlier release left in the runtime
    } cases[] = {
        {"relative link to the home folder", "../../../.."},
        {"absolute link to the home folder", ""},
    };
    publisher.serve("x.bin", "bytes of the runtime");
    publisher.serve("runtime-linux", publisher.fill(R"({"files": {
        "d1/d2/d3/d4/s": {"type": "link", "target": "../../.."},
        "d1/d2/d3/d4/s/e": {"type": "link", "target": "../../../.."},
        "d1/d2/d3/d4/s/e/x.bin": {"type": "file", "executable": true, "downloads": {"raw":
            {"sha1": "@SHA1:x.bin@", "size": @SIZE:x.bin@, "url": "@URL:x.bin@"}}}}})"));
    for (const Case& c : cases) {
        const fs::path home = dir.path() / c.label;
        const fs::path game = home / "game";
        const fs::path runtime = game / "runtimes/java-runtime-gamma";
        test::write_bytes(home / "x.bin", "a file of the player's");
        fs::create_directories(runtime / "d1/d2/d3/d4");
        fs::create_symlink("../../..", runtime / "d1/d2/d3/d4/s");
        fs::create_symlink(c.left_target.empty() ? home : fs::path(c.left_target),
                           runtime / "d1/e");

        auto result = install(publisher.config(game), nullptr);
        ASSERT_TRUE(result) << c.label << ": " << result.error().display();
        EXPECT_EQ(test::read_bytes(home / "x.bin"), "a file of the player's") << c.label;
        EXPECT_EQ(fs::status(home / "x.bin").permissions() & fs::perms::owner_exec, fs::perms::none)
            << c.label;
        EXPECT_EQ(names_in(home), (std::vector<std::string>{"game", "x.bin"})) << c.label;
        // The file went where the harmless link leads, inside the runtime folder.
        EXPECT_FALSE(fs::is_symlink(runtime / "d1/e")) << c.label;
        EXPECT_EQ(test::read_bytes(runtime / "d1/e/x.bin"), "bytes of the runtime") << c.label;
        EXPECT_NE(fs::status(runtime / "d1/e/x.bin").permissions() & fs::perms::owner_exec,
                  fs::perms::none)
            << c.label;
    }
}

// Serves `archive` as the Linux natives archive, and a version document that names it.
void publish_natives(test::PublisherFixture& publisher, std::string archive) {
    publisher.serve("twitch-linux", std::move(archive));
    publisher.serve("version-1.20.1",
                    publisher.fill(test::read_bytes(test::kInstallFixtures / "1.20.1.json")));
}

// An extraction that stops half-way (here an entry it cannot write) leaves the natives
// folder empty, so the next install extracts the whole set.
TEST_F(Install, NativesStoppedHalfWayAreExtractedWholeNextTime) {
    const fs::path game = dir.path() / "game";
    const fs::path natives = game / "natives/1.20.1";
    publish_natives(publisher, test::build_zip({{"libtwitch.so", "twitch"},
                                                {"sub/deep.so", "deep, without its folder"}}));
    auto stopped = install(publisher.config(game), nullptr);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), EngineError::Io);
    EXPECT_EQ(names_in(natives), std::vector<std::string>{});

    publish_natives(
        publisher,
        test::build_zip({{"libtwitch.so", "twitch"}, {"sub/", ""}, {"sub/deep.so", "deep"}}));
    // The stored document names the first archive; this install fetches the one that names
    // the second.
    fs::remove(version_json(publisher.config(game)));
    auto installed = install(publisher.config(game), nullptr);
    ASSERT_TRUE(installed) << installed.error().display();
    EXPECT_EQ(test::read_bytes(natives / "libtwitch.so"), "twitch");
    EXPECT_EQ(test::read_bytes(natives / "sub/deep.so"), "deep");
    EXPECT_EQ(names_in(game / "natives"), std::vector<std::string>{"1.20.1"});
}

// What a killed install leaves: temporaries without a writer beside the stored documents,
// and a half-filled extraction folder (with links out of it) beside the empty natives
// folder. A completed install takes them; the files of writers still at work stay.
TEST_F(Install, LeftoversOfAKilledInstallAreSweptLiveOnesKept) {
    const fs::path game = dir.path() / "game";
    const fs::path version = game / "versions/1.20.1-0.18.4";
    const fs::path indexes = game / "assets/indexes";
    const fs::path natives = game / "natives";
    test::write_bytes(dir.path() / "outside/file.txt", "the player's file");
    const std::vector<fs::path> left = {
        version / "1.20.1-0.18.4.json.0123456789abcdef.part",
        version / "1.20.1-0.18.4.jar.0123456789abcdef.part",
        indexes / "fixture-5.json.fedcba9876543210.part",
        natives / "1.20.1.00112233445566aa.partdir",
    };
    for (const fs::path& file : {left[0], left[1], left[2]}) test::write_bytes(file, "{\"id\":");
    test::write_bytes(left[3] / "libtwitch.so", "twi");
    fs::create_symlink(dir.path() / "outside", left[3] / "outside");
    fs::create_symlink(dir.path() / "outside/file.txt", left[3] / "file.txt");
    fs::create_directories(natives / "1.20.1");
    // Not what this install writes: a player's files of the patterns, another version's
    // leftovers, and a native library whose archive names it like a temporary.
    const std::vector<fs::path> kept = {
        version / "notes.0123456789abcdef.part",
        version / ".world.part-1-2",
        version / ".cfg.0123abcd.tmp",
        indexes / "fixture-4.json.fedcba9876543210.part",
        natives / "1.19.00112233445566aa.partdir/a.so",
        natives / "1.20.1/libtwitch.so.0123456789abcdef.part",
    };
    for (const fs::path& file : {kept[0], kept[1], kept[2], kept[3], kept[4]})
        test::write_bytes(file, "kept");
    publish_natives(publisher, test::build_zip({{"libtwitch.so", "twitch"},
                                                {"libtwitch.so.0123456789abcdef.part", "kept"}}));

    auto live_file = TempFile::create(version / "1.20.1-0.18.4.json");
    ASSERT_TRUE(live_file);
    auto live_folder = TempFolder::create(natives / "1.20.1");
    ASSERT_TRUE(live_folder);

    auto result = install(publisher.config(game), nullptr);
    ASSERT_TRUE(result) << result.error().display();
    for (const fs::path& leftover : left)
        EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << leftover;
    EXPECT_TRUE(fs::is_regular_file(live_file->path()));
    EXPECT_TRUE(fs::is_directory(live_folder->path()));
    EXPECT_EQ(test::read_bytes(dir.path() / "outside/file.txt"), "the player's file");
    EXPECT_EQ(test::read_bytes(natives / "1.20.1/libtwitch.so"), "twitch");
    for (const fs::path& file : kept) EXPECT_EQ(test::read_bytes(file), "kept") << file;
    std::vector<std::string> in_version = {"1.20.1-0.18.4.jar", "1.20.1-0.18.4.json",
                                           "notes.0123456789abcdef.part", ".world.part-1-2",
                                           ".cfg.0123abcd.tmp"};
    in_version.push_back(live_file->path().filename().string());
    std::sort(in_version.begin(), in_version.end());
    EXPECT_EQ(names_in(version), in_version);
    EXPECT_EQ(names_in(indexes),
              (std::vector<std::string>{"fixture-4.json.fedcba9876543210.part", "fixture-5.json"}));
    std::vector<std::string> in_natives = {"1.19.00112233445566aa.partdir", "1.20.1",
                                           live_folder->path().filename().string()};
    std::sort(in_natives.begin(), in_natives.end());
    EXPECT_EQ(names_in(natives), in_natives);
}

// A pipe or a device where an asset object, its virtual copy or the client jar should be:
// the install neither blocks on it nor writes through it; each is downloaded (or copied)
// and renamed over, as a damaged file is.
TEST_F(Install, WhatIsNoFileWhereAFileShouldBeIsReplaced) {
    const fs::path game = dir.path() / "game";
    const EngineConfig config = publisher.config(game);
    const std::string hash_a = test::sha1_hex(publisher.bytes_of("asset-a"));
    const std::string hash_b = test::sha1_hex(publisher.bytes_of("asset-b"));
    const auto specials = support::non_regular_files();
    struct Place {
        fs::path path;
        std::string content;
    };
    const Place places[] = {
        {game / "assets/virtual/legacy/minecraft/lang/b.json", publisher.bytes_of("asset-b")},
        {game / "assets/objects" / hash_a.substr(0, 2) / hash_a, publisher.bytes_of("asset-a")},
        {game / "assets/objects" / hash_b.substr(0, 2) / hash_b, publisher.bytes_of("asset-b")},
        {version_jar(config), publisher.bytes_of("client")},
    };
    // In turn a pipe, a link to /dev/zero, a link to /dev/null, a pipe.
    for (std::size_t i = 0; i < std::size(places); ++i) {
        fs::create_directories(places[i].path.parent_path());
        specials[i % specials.size()].make(places[i].path);
    }
    auto result = support::ends_within("install", [&] { return install(config, nullptr); });
    ASSERT_TRUE(result) << result.error().display();
    for (const Place& place : places)
        EXPECT_EQ(support::file_content(place.path), place.content) << place.path;
}

// Retries a few milliseconds apart instead of the system's five seconds.
DownloadPolicy quick_retries() {
    DownloadPolicy policy;
    policy.pause = std::chrono::milliseconds(20);
    return policy;
}

// `text` with the address `from` (a whole JSON string) everywhere replaced by `to`.
std::string with_address(std::string text, const std::string& from, const std::string& to) {
    const std::string quoted = "\"" + from + "\"";
    for (std::size_t at; (at = text.find(quoted)) != std::string::npos;)
        text.replace(at, quoted.size(), "\"" + to + "\"");
    return text;
}

// The names in the folder of `file` that stand for it: the file itself or a temporary of it.
std::vector<std::string> traces_of(const fs::path& file) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
        if (e.path().filename().string().starts_with(file.filename().string()))
            found.push_back(e.path().filename());
    return found;
}

// One planned file of each kind at a time comes from a raw server instead of the publisher.
// A body that is not the planned file fails every try and then the install, naming the file,
// and leaves nothing where the game would read it; one that is right on a later try installs.
TEST_F(Install, APlannedFileTakesItsPlaceOnlyWhenItIsThatFile) {
    const std::string hash_a = test::sha1_hex(publisher.bytes_of("asset-a"));
    struct Kind {
        const char* name;
        std::string key;
        std::string document;  // the key of the document that gives its address; none: an asset
        fs::path path;         // in the game folder
    };
    const Kind kinds[] = {
        {"asset object", "asset-a", "", fs::path("assets/objects") / hash_a.substr(0, 2) / hash_a},
        {"client jar", "client", "version-1.20.1", "versions/1.20.1-0.18.4/1.20.1-0.18.4.jar"},
        {"library", "logging", "version-1.20.1",
         "libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar"},
        {"runtime file", "libjli", "runtime-linux", "runtimes/java-runtime-gamma/lib/libjli.so"},
    };
    const std::map<std::string, std::string> documents = {
        {"version-1.20.1", publisher.bytes_of("version-1.20.1")},
        {"runtime-linux", publisher.bytes_of("runtime-linux")},
    };
    std::map<std::string, std::string> objects;  // route -> bytes, for the assets' server
    for (const char* key : {"asset-a", "asset-b", "asset-c"})
        objects[publisher.route_of(key)] = publisher.bytes_of(key);

    struct Way {
        std::string name;
        std::function<std::string(const std::string& body, int nth)> reply;
        bool installs;
    };
    std::vector<Way> ways;
    for (const auto& wrong : wrong_bodies())
        ways.push_back({wrong.name,
                        [&wrong](const std::string& body, int) { return wrong.reply(body); },
                        false});
    ways.push_back({"right on the second try",
                    [](const std::string& body, int nth) {
                        return nth == 1 ? wrong_bodies()[2].reply(body) : raw_ok(body);
                    },
                    true});

    int run = 0;
    for (const Kind& kind : kinds) {
        const std::string route = publisher.route_of(kind.key);
        const std::string body = publisher.bytes_of(kind.key);
        for (const Way& way : ways) {
            const std::string label = std::string(kind.name) + ", " + way.name;
            RawReplyServer server([&](const std::string& path, int nth) {
                if (path == route) return way.reply(body, nth);
                const auto object = objects.find(path);
                return object != objects.end()
                           ? raw_ok(object->second)
                           : raw_reply("404 Not Found", "Content-Length: 0\r\n", "");
            });
            for (const auto& [key, text] : documents) publisher.serve(key, text);
            EngineConfig config = publisher.config(dir.path() / std::to_string(run++));
            if (kind.document.empty())
                config.endpoints.resources = server.url("/objects");
            else
                publisher.serve(kind.document,
                                with_address(documents.at(kind.document), publisher.base + route,
                                             server.url(route)));
            const fs::path file = config.game_dir / kind.path;

            auto result = install(config, nullptr, quick_retries());
            if (way.installs) {
                ASSERT_TRUE(result) << label << ": " << result.error().display();
                EXPECT_EQ(test::read_bytes(file), body) << label;
                EXPECT_EQ(server.requests(route), 2) << label;
                continue;
            }
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(result.error().kind(), EngineError::DownloadStatus)
                << label << ": " << result.error().display();
            EXPECT_TRUE(result.error().display().starts_with(
                "Download failed with status code: " + file.string() + " "))
                << label << ": " << result.error().display();
            EXPECT_EQ(server.requests(route), 3) << label;
            EXPECT_EQ(traces_of(file), std::vector<std::string>{}) << label;
        }
    }
}

// The native archives are fetched once more before they are extracted, and the game loads
// what they hold: an archive that is not the planned one, even another of the same size,
// fails the install, and nothing of it is extracted.
TEST_F(Install, ANativeArchiveThatIsNotThePlannedOneIsNotExtracted) {
    const std::string route = publisher.route_of("twitch-linux");
    const std::string archive = publisher.bytes_of("twitch-linux");
    const std::string other = test::build_zip({{"META-INF/", ""},
                                               {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                               {"libtwitch.so", "TWITCH"},
                                               {"../escape.so", "escaped"}});
    ASSERT_EQ(other.size(), archive.size());
    const std::string document = publisher.bytes_of("version-1.20.1");
    struct Case {
        const char* name;
        std::string reply;  // to the second request: the download right before extraction
    };
    const Case cases[] = {
        {"another archive of the same size", raw_ok(other)},
        {wrong_bodies()[0].name, wrong_bodies()[0].reply(archive)},
    };
    int run = 0;
    for (const Case& c : cases) {
        RawReplyServer server(
            [&](const std::string&, int nth) { return nth == 1 ? raw_ok(archive) : c.reply; });
        publisher.serve("version-1.20.1",
                        with_address(document, publisher.base + route, server.url(route)));
        const EngineConfig config = publisher.config(dir.path() / std::to_string(run++));
        const fs::path file =
            config.game_dir /
            "libraries/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-linux.jar";

        auto result = install(config, nullptr, quick_retries());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind(), EngineError::DownloadStatus)
            << c.name << ": " << result.error().display();
        EXPECT_TRUE(result.error().display().starts_with(
            "Download failed with status code: " + file.string() + " "))
            << c.name << ": " << result.error().display();
        EXPECT_EQ(server.requests(route), 2) << c.name;
        // The planned download stays as it came; the natives folder stays empty.
        EXPECT_EQ(test::read_bytes(file), archive) << c.name;
        EXPECT_EQ(names_in(config.game_dir / "natives/1.20.1"), std::vector<std::string>{})
            << c.name;
    }
}

// The stored version document and asset index are read as they stand: a pipe or a device
// in the place of either fails the install with an Io error at once.
TEST_F(Install, StoredDocumentThatIsNoFileIsAnIoError) {
    const fs::path game = dir.path() / "game";
    const EngineConfig config = publisher.config(game);
    ASSERT_TRUE(install(config, nullptr));
    const fs::path index = indexes_dir(config) / "fixture-5.json";
    for (const fs::path& stored : {version_json(config), index}) {
        const std::string kept = test::read_bytes(stored);
        for (const support::NonRegularFile& special : support::non_regular_files()) {
            fs::remove(stored);
            special.make(stored);
            auto result =
                support::ends_within(special.name, [&] { return install(config, nullptr); });
            ASSERT_FALSE(result) << stored.filename() << ", " << special.name;
            EXPECT_EQ(result.error().kind(), EngineError::Io)
                << stored.filename() << ", " << special.name << ": " << result.error().display();
        }
        fs::remove(stored);
        test::write_bytes(stored, kept);
    }
}

TEST(StoreDocument, ReplacesTheWholeFileAndLeavesNothingElse) {
    test::TempDir dir("store");
    const fs::path file = dir.path() / "versions" / "1.20.1-0.18.4" / "1.20.1-0.18.4.json";
    ASSERT_TRUE(store_document(file, "{\"a\":\"a much longer first text\"}"));
    ASSERT_TRUE(store_document(file, "{}"));
    EXPECT_EQ(test::read_bytes(file), "{}");
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"1.20.1-0.18.4.json"});

    test::write_bytes(dir.path() / "blocked", "a file where a folder should be");
    auto blocked = store_document(dir.path() / "blocked" / "x.json", "{}");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), EngineError::Io);
}

}  // namespace
}  // namespace engine
