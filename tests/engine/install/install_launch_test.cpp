/*
 * Runs the whole install against a local publisher fixture, checks what lands on disk and in the
 * stored version document, and then launches the installed game through the runtime's recording
 * java. Each fixture gives a test a fresh publisher and temporary folder. A Recorder subscribes to
 * progress and console events through its emitter, and `lines` splits the recording script's
 * argument file so the launch command can be compared argument by argument. The launch checks need
 * the install to have run first, since they read the runtime and version files it wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/install/install_fixture.hpp"
#include "engine/minecraft/install.hpp"
#include "engine/minecraft/launch.hpp"
#include "engine/minecraft/read_json.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Splits on line feeds and drops them; a trailing piece without a feed is kept, but a text ending
// in a feed adds no empty last element, so "a\nb" and "a\nb\n" both give {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // `feed` is the next line feed at or after `start`, and `start` moves just past it after each
    // piece.
    for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1)
        out.push_back(text.substr(start, feed - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Events of one kind, collected in the order they were emitted (listeners run inline).
struct Recorder {
    // Guards `events`, because `of` is polled from the test thread while console lines may still
    // be arriving from the launched game's output.
    std::mutex lock;
    std::vector<Payload> events;

    std::shared_ptr<Emitter> emitter() {
        // The executor runs each piece of work at once on the emitting thread, so events are
        // recorded in the order they were emitted.
        auto emitter = Emitter::make([](std::function<void()> work) { work(); });
        for (EventKind kind : {EventKind::MultipleDownloadProgress,
                               EventKind::SingleDownloadProgress, EventKind::Console})
            emitter->on(kind, [this, kind](std::vector<std::uint8_t> bytes) {
                auto payload = decode_payload(kind, bytes);
                std::lock_guard hold(lock);
                if (payload) events.push_back(*payload);
            });
        return emitter;
    }
    template <class T>
    std::vector<T> of() {
        std::lock_guard hold(lock);
        std::vector<T> out;
        for (const Payload& p : events)
            if (const T* t = std::get_if<T>(&p)) out.push_back(*t);
        return out;
    }
    void clear() {
        std::lock_guard hold(lock);
        events.clear();
    }
};

class InstallLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        // A publisher that failed to start fails every test here before any install runs.
        if (!publisher.failure.empty()) GTEST_FAIL() << publisher.failure;
    }
    test::PublisherFixture publisher;
    test::TempDir dir{"install"};
};

TEST_F(InstallLaunch, InstallsTheMergedVersionAndLaunchesIt) {
    const fs::path game = dir.path() / ".minecraft";
    const EngineConfig config = publisher.config(game);
    Recorder recorder;
    auto emitter = recorder.emitter();

    auto installed = install(config, emitter);
    ASSERT_TRUE(installed) << installed.error().display();

    // Files on disk.
    for (const char* file : {
             "versions/1.20.1-0.18.4/1.20.1-0.18.4.jar",
             "versions/1.20.1-0.18.4/1.20.1-0.18.4.json",
             "assets/indexes/fixture-5.json",
             "libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar",
             "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
             "libraries/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-linux.jar",
             "libraries/org/ow2/asm/asm/9.9/asm-9.9.jar",
             "libraries/net/example/testgame/1.0/testgame-1.0.jar",
             "assets/virtual/legacy/minecraft/sounds/a.ogg",
             "assets/virtual/legacy/minecraft/lang/b.json",
             "natives/1.20.1/libtwitch.so",
             "natives/1.20.1/escape.so",
             "natives/1.20.1/META-INF/MANIFEST.MF",
             "runtimes/java-runtime-gamma/bin/java",
             "runtimes/java-runtime-gamma/lib/libjli.so",
         })
        EXPECT_TRUE(fs::is_regular_file(game / file)) << file;
    // `symlink_status` is used so that a dangling link left at one of these paths still counts as
    // present.
    for (const char* absent : {
             "libraries/org/ow2/asm/asm/9.6/asm-9.6.jar",
             "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
             "libraries/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-windows.jar",
             "libraries/ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
             "assets/virtual/escape.txt",
             "natives/escape.so",
             "resources",
             "runtimes/java-runtime-gamma/bin/escape",
         })
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / absent))) << absent;
    EXPECT_EQ(read_bytes(game / "assets/virtual/legacy/minecraft/sounds/a.ogg"), "sound bytes");
    const fs::path runtime = game / "runtimes/java-runtime-gamma";
    // The runtime's java must come out executable, while a file not marked executable, such as
    // libjli.so, must not.
    EXPECT_NE(fs::status(runtime / "bin/java").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(fs::status(runtime / "lib/libjli.so").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    ASSERT_TRUE(fs::is_symlink(runtime / "bin/libjli.so"));
    // The runtime link keeps its relative target, and reading through it reaches the file in lib.
    EXPECT_EQ(fs::read_symlink(runtime / "bin/libjli.so"), "../lib/libjli.so");
    EXPECT_EQ(read_bytes(runtime / "bin/libjli.so"), "not really a library");
    ASSERT_TRUE(fs::is_symlink(runtime / "legal/README"));  // its folder made for it

    // The stored document is the merged one, in compact form.
    const std::string stored_text = read_bytes(game / "versions/1.20.1-0.18.4/1.20.1-0.18.4.json");
    // Compact form means the stored JSON holds no line feed at all.
    EXPECT_EQ(stored_text.find('\n'), std::string::npos);
    auto stored = read_json<VersionMeta>(game / "versions/1.20.1-0.18.4/1.20.1-0.18.4.json");
    ASSERT_TRUE(stored) << stored.error().display();
    EXPECT_EQ(stored->id, "1.20.1");
    EXPECT_EQ(stored->main_class, "net.example.TestGame");
    std::vector<std::string> names;
    for (const Library& l : stored->libraries) names.push_back(l.name);
    // The stored list keeps every library of the merged document, including those for other
    // systems, even though only the Linux ones were downloaded above.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "ca.weblite:java-objc-bridge:1.1", "com.mojang:logging:1.1.1",
                         "org.lwjgl:lwjgl:3.3.1:natives-linux",
                         "org.lwjgl:lwjgl:3.3.1:natives-windows", "tv.twitch:twitch-platform:5.16",
                         "org.ow2.asm:asm:9.9", "net.example:testgame:1.0"}));
    ASSERT_TRUE(stored->logging);
    EXPECT_EQ(stored->logging->client.type, "log4j2-xml");

    // Progress: one finished-file event per planned download, counted 1..n.
    const auto finished = recorder.of<MultipleDownloadProgress>();
    // Events may arrive in any order, so the `done` values are sorted before checking; with three
    // downloads each event carries total 3 and the sorted counts are 1, 2, 3.
    ASSERT_FALSE(finished.empty());
    std::vector<std::uint64_t> counts;
    for (const auto& f : finished) {
        EXPECT_EQ(f.total, finished.size());
        counts.push_back(f.done);
    }
    std::sort(counts.begin(), counts.end());
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], i + 1);

    // A second install fetches the three always-fetched documents, downloads nothing,
    // extracts nothing and does not merge again.
    publisher.take_log();
    recorder.clear();
    // One file remains in the natives folder, so extraction is skipped and the removed file stays
    // missing.
    fs::remove(game / "natives/1.20.1/libtwitch.so");  // folder not empty: no extraction
    auto again = install(config, emitter);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(publisher.take_log(),
              (std::vector<std::string>{publisher.route_of("manifest"),
                                        publisher.route_of("runtime-index"),
                                        publisher.route_of("runtime-linux")}));
    EXPECT_TRUE(recorder.of<MultipleDownloadProgress>().empty());
    EXPECT_TRUE(recorder.of<SingleDownloadProgress>().empty());
    EXPECT_FALSE(fs::exists(game / "natives/1.20.1/libtwitch.so"));
    auto rewritten = read_json<VersionMeta>(game / "versions/1.20.1-0.18.4/1.20.1-0.18.4.json");
    ASSERT_TRUE(rewritten);
    // Equal to the first stored document, so the second install did not merge again.
    EXPECT_EQ(*rewritten, *stored);

    // Launch: the runtime's java (the recording script) runs the test game in the game folder.
    auto process = launch(config, emitter);
    ASSERT_TRUE(process) << process.error().display();
    auto code = process->wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(read_bytes(game / "marker.txt"), "ran in " + fs::canonical(game).string());

    // The recording script writes one argument per line, so the command can be compared element by
    // element.
    const std::vector<std::string> command = lines(read_bytes(runtime / "last-arguments"));
    const auto uuid_at = std::find(command.begin(), command.end(), "--uuid");
    ASSERT_NE(uuid_at, command.end());
    ASSERT_NE(uuid_at + 1, command.end());
    const std::string uuid = *(uuid_at + 1);
    // 36 characters is the hyphenated UUID form, 8-4-4-4-12.
    EXPECT_EQ(uuid.size(), 36u);
    const std::string g = game.string();
    const std::string natives = g + "/natives/1.20.1";
    const std::vector<std::string> expected = {
        "-Xmx4096M",
        "-Dfixture.os=linux",
        "-Dfixture.natives=" + natives,
        "-Djava.library.path=" + natives,
        "-Djna.tmpdir=" + natives,
        "-Dminecraft.launcher.brand=vorlane",
        "-Dminecraft.launcher.version=1.1.3",
        "-Dfixture.separator=:",
        "-Dfixture.unknown=${foo}",
        "-cp",
        g + "/libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar:" + g +
            "/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar:" + g +
            "/libraries/org/ow2/asm/asm/9.9/asm-9.9.jar:" + g +
            "/libraries/net/example/testgame/1.0/testgame-1.0.jar:" + g +
            "/versions/1.20.1-0.18.4/1.20.1-0.18.4.jar",
        "-DFabricMcEmu= net.minecraft.client.main.Main ",
        "-Dcustom=1.20.1-0.18.4",
        "net.example.TestGame",
        "--username",
        "Steve",
        "--version",
        "1.20.1-0.18.4",
        "--gameDir",
        g,
        "--assetsDir",
        g + "/assets",
        "--assetIndex",
        "fixture-5",
        "--uuid",
        uuid,
        "--accessToken",
        std::string(kOfflineAccessToken),
        "--clientId",
        "00000000402b5328",
        "--xuid",
        uuid,
        "--userType",
        "mojang",
        "--versionType",
        "release",
        "--quickPlayMultiplayer",
        "mc.example:25565",
    };
    EXPECT_EQ(command, expected);

    // The game's output: one Console event per line, the last one without its line feed too.
    std::vector<std::string> want(
        std::find(expected.begin(), expected.end(), "net.example.TestGame") + 1, expected.end());
    want.push_back("last line without line feed");
    std::vector<std::string> got;
    // Polls up to 1000 times at 10 ms, about ten seconds, before comparing whatever lines have
    // arrived.
    for (int i = 0; i < 1000; ++i) {  // the reader may finish just after the game
        got.clear();
        for (const ConsoleLine& c : recorder.of<ConsoleLine>()) got.push_back(c.line);
        if (got.size() >= want.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, want);

    // Each launch draws a fresh UUID.
    auto second = launch(config, nullptr);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->wait());
    const auto command2 = lines(read_bytes(runtime / "last-arguments"));
    EXPECT_NE(*(std::find(command2.begin(), command2.end(), "--uuid") + 1), uuid);
}

// Each case installs into its own folder named after its label, so no case sees another's stored
// documents.
TEST_F(InstallLaunch, UnknownVersions) {
    struct Case {
        const char* label;
        std::string version;
        std::optional<std::string> loader;
        std::string text;
    } cases[] = {
        {"loader version the service does not list", "1.20.1", "0.99.0",
         "Unknown Fabric Loader version"},
        {"game version the manifest does not list", "9.9.9", std::nullopt,
         "Unknown Vanilla version"},
        {"game version the loader service does not list", "nojava", "0.18.4",
         "Unknown Fabric version"},
        {"version document without javaVersion", "nojava", std::nullopt,
         "Unknown Java version version"},
    };
    for (const Case& c : cases) {
        const fs::path game = dir.path() / c.label;
        auto result = install(publisher.config(game, c.version, c.loader), nullptr);
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().display(), c.text) << c.label;
    }
    // A failed merge stores nothing.
    EXPECT_FALSE(fs::exists(dir.path() / "loader version the service does not list" / "versions"));
}

TEST_F(InstallLaunch, FailingProcessorStopsTheInstall) {
    const fs::path game = dir.path() / "game";
    EngineConfig config = publisher.config(game, "1.20.1", std::nullopt);
    config.custom_version_name = "processed";
    // The processor document is stored before the install, so the install reads it as the
    // already-stored version document.
    ASSERT_TRUE(store_document(
        version_json(config),
        publisher.fill(read_bytes(test::kInstallFixtures / "processor_version.json"))));
    auto result = install(config, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Operation failed: Processor failed: boom");
    EXPECT_TRUE(fs::exists(game / "libraries/net/example/boom/1.0/boom-1.0.jar"));
    // The processor ran through the runtime's java with its jar on the class path.
    const auto command = lines(read_bytes(game / "runtimes/java-runtime-gamma/last-arguments"));
    // The processor ran with -cp, its class path, its main class and its arguments, `{MISSING}`
    // included as given.
    EXPECT_EQ(command,
              (std::vector<std::string>{
                  "-cp", ":" + (game / "libraries/net/example/boom/1.0/boom-1.0.jar").string(),
                  "net.example.BoomProcessor", "--data", "{MISSING}"}));
    auto stored = read_json<VersionMeta>(version_json(config));
    ASSERT_TRUE(stored);
    // After the failure, each processor in the stored document is still marked unsuccessful.
    for (const Processor& p : *stored->processors) EXPECT_FALSE(p.success);
}

class InstallResources : public ::testing::Test {
  protected:
    // The publisher is built with an extra JSON member that turns map_to_resources on.
    test::PublisherFixture publisher{",\"map_to_resources\":true"};
    test::TempDir dir{"install"};
};

TEST_F(InstallResources, MapToResourcesCopiesUnderResources) {
    // This fixture has no SetUp, so the publisher's start-up failure is checked here.
    if (!publisher.failure.empty()) GTEST_FAIL() << publisher.failure;
    const fs::path game = dir.path() / "game";
    auto result = install(publisher.config(game), nullptr);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(read_bytes(game / "resources/minecraft/lang/b.json"), "{\"lang\":1}");
    // With mapping on, no virtual asset folder is made, and the entry that would escape its folder
    // is not written at the game root.
    EXPECT_FALSE(fs::exists(game / "assets/virtual"));
    EXPECT_FALSE(fs::exists(game / "escape.txt"));
}

}  // namespace
}  // namespace engine
