/*
 * Tests for the loader code: mapping a profile library to a downloadable artifact, dropping game
 * libraries that a profile replaces, merging a profile into a vanilla version, and picking loader
 * and game versions from lists. The FabricService fixture serves canned JSON from a loopback HTTP
 * server by path and records every path requested under a mutex. This lets a test check the order
 * of requests and how many a failure let through. Its merge builds the loader with the loopback
 * URL ending in /v2/ as base, so the three documents are looked up under /v2/versions/.
 */
#include "engine/minecraft/loader/fabric.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "engine/http/loopback_server.hpp"

namespace engine {
namespace {

// A game library that carries only its coordinate name, which is all the replacement and merge
// tests compare.
Library game_library(std::string name) {
    Library l;
    l.name = std::move(name);
    return l;
}

// The default url makes the library mappable; passing nullopt gives one that map_fabric_library
// rejects.
ProfileLibrary profile_library(std::string name,
                               std::optional<std::string> url = "https://maven.example") {
    ProfileLibrary p;
    p.name = std::move(name);
    p.url = std::move(url);
    return p;
}

// Names in vector order, so the tests check order as well as membership.
std::vector<std::string> names(const std::vector<Library>& libraries) {
    std::vector<std::string> out;
    for (const Library& l : libraries) out.push_back(l.name);
    return out;
}

TEST(FabricLibraries, MappedToDownloadableArtifacts) {
    ProfileLibrary full =
        profile_library("net.fabricmc:fabric-loader:0.18.4", "https://maven.fabricmc.net/");
    full.sha1 = "abc";
    full.size = 42;
    // md5 is set to show that it does not reach the mapped File, which holds only sha1, size, url
    // and path.
    full.md5 = "ignored";
    // The path comes from group:artifact:version with dots in the group turned into slashes:
    // org.ow2.asm:asm:9.9 becomes org/ow2/asm/asm/9.9/asm-9.9.jar. The url is the library's url, a
    // slash, then that path, so a base that already ends in a slash gives two.
    struct Case {
        const char* label;
        ProfileLibrary library;
        // nullopt means map_fabric_library must fail for this library.
        std::optional<File> artifact;
    } cases[] = {
        {"url ending in a slash joins with two", full,
         File{"abc", 42,
              "https://maven.fabricmc.net//net/fabricmc/fabric-loader/0.18.4/"
              "fabric-loader-0.18.4.jar",
              "net/fabricmc/fabric-loader/0.18.4/fabric-loader-0.18.4.jar"}},
        {"no sha1 and no size", profile_library("org.ow2.asm:asm:9.9"),
         File{"", 0, "https://maven.example/org/ow2/asm/asm/9.9/asm-9.9.jar",
              "org/ow2/asm/asm/9.9/asm-9.9.jar"}},
        {"no url", profile_library("org.ow2.asm:asm:9.9", std::nullopt), std::nullopt},
        {"not a coordinate", profile_library("org.ow2.asm"), std::nullopt},
        {"a coordinate leading outside", profile_library("..:x:1"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto mapped = map_fabric_library(c.library);
        if (!c.artifact) {
            EXPECT_FALSE(mapped) << c.label;
            continue;
        }
        ASSERT_TRUE(mapped) << c.label;
        Library expected;
        expected.name = c.library.name;
        // Only the artifact is filled in; the second download field stays empty.
        expected.downloads = LibraryDownloads{c.artifact, std::nullopt};
        EXPECT_EQ(*mapped, expected) << c.label;
    }
}

TEST(FabricLibraries, ReplacedByArtifactId) {
    // A game library is removed when a profile library has the same artifact id, the middle part
    // of group:artifact:version, whatever its group or version. So other.group:asm:1 removes
    // org.ow2.asm:asm:9.6, even from a profile library with no url. Names with no artifact id
    // count as equal, so "alone" removes "lonely".
    struct Case {
        const char* label;
        std::vector<std::string> game;
        std::vector<ProfileLibrary> profile;
        std::vector<std::string> kept;
    } cases[] = {
        {"same artifact, other version",
         {"org.ow2.asm:asm:9.6", "com.mojang:brigadier:1.1.8", "org.ow2.asm:asm-tree:9.6"},
         {profile_library("org.ow2.asm:asm:9.9")},
         {"com.mojang:brigadier:1.1.8", "org.ow2.asm:asm-tree:9.6"}},
        {"a profile library without url still replaces",
         {"org.ow2.asm:asm:9.6", "x:y:1"},
         {profile_library("other.group:asm:1", std::nullopt)},
         {"x:y:1"}},
        {"names without an artifact id count as equal",
         {"lonely", "a:b:1"},
         {profile_library("alone")},
         {"a:b:1"}},
        {"nothing in common", {"a:b:1", "c:d:2"}, {profile_library("e:f:3")}, {"a:b:1", "c:d:2"}},
    };
    for (const Case& c : cases) {
        std::vector<Library> libraries;
        for (const auto& n : c.game) libraries.push_back(game_library(n));
        remove_replaced_libraries(libraries, c.profile);
        EXPECT_EQ(names(libraries), c.kept) << c.label;
    }
}

// A small vanilla version with one game argument (--username) and one jvm argument (-cp), so the
// merge's argument order can be checked.
VersionMeta vanilla() {
    VersionMeta v;
    v.id = "1.20.1";
    v.main_class = "net.minecraft.client.main.Main";
    v.asset_index = {"5", "sha", 1, 2, "https://x/5.json"};
    v.downloads.client = {"c", 1, "https://x/client.jar", std::nullopt};
    v.java_version = JavaVersion{"java-runtime-gamma", 17};
    v.libraries = {game_library("org.ow2.asm:asm:9.6"), game_library("com.mojang:logging:1.1.1")};
    v.arguments = Arguments{{Element{std::string("--username")}}, {Element{std::string("-cp")}}};
    return v;
}

// A profile that inherits 1.20.1, replaces asm 9.6 with 9.9, adds intermediary, and names one
// library without a url, which the merge leaves out.
CustomMeta profile() {
    CustomMeta p;
    p.id = "fabric-loader-0.18.4-1.20.1";
    p.inherits_from = "1.20.1";
    p.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    p.arguments.jvm = std::vector<Element>{
        Element{std::string("-DFabricMcEmu= net.minecraft.client.main.Main ")}};
    p.libraries = {profile_library("org.ow2.asm:asm:9.9"),
                   profile_library("net.fabricmc:intermediary:1.20.1"),
                   profile_library("no:url:1", std::nullopt)};
    return p;
}

TEST(FabricMerge, AppliesTheProfile) {
    const VersionMeta merged = apply_fabric_profile(vanilla(), profile());
    // Kept game libraries come first in their own order, then the mapped profile libraries in
    // profile order; no:url:1 is dropped.
    EXPECT_EQ(names(merged.libraries),
              (std::vector<std::string>{"com.mojang:logging:1.1.1", "org.ow2.asm:asm:9.9",
                                        "net.fabricmc:intermediary:1.20.1"}));
    EXPECT_EQ(merged.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    // The profile's jvm arguments are appended after the vanilla ones, and the game arguments stay
    // as they were.
    EXPECT_EQ(merged.arguments->jvm,
              (std::vector<Element>{
                  Element{std::string("-cp")},
                  Element{std::string("-DFabricMcEmu= net.minecraft.client.main.Main ")}}));
    EXPECT_EQ(merged.arguments->game, std::vector<Element>{Element{std::string("--username")}});
    // Everything the profile does not supply (id, asset index, downloads, java version) comes from
    // vanilla unchanged.
    const VersionMeta original = vanilla();
    EXPECT_EQ(merged.id, original.id);
    EXPECT_EQ(merged.asset_index, original.asset_index);
    EXPECT_EQ(merged.downloads, original.downloads);
    EXPECT_EQ(merged.java_version, original.java_version);

    // A version with no arguments block stays without one after the merge, so the profile's jvm
    // argument is not added, although the profile's main class still replaces vanilla's.
    VersionMeta legacy = vanilla();
    legacy.arguments.reset();
    const VersionMeta merged_legacy = apply_fabric_profile(legacy, profile());
    EXPECT_FALSE(merged_legacy.arguments);
    EXPECT_EQ(merged_legacy.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
}

TEST(FabricMerge, LooksUpTheFirstExactVersion) {
    // Matching is exact and the first match wins: 0.18.4-beta and the prefix 0.18 do not match,
    // and of the two 0.18.4 entries build 2 is returned, not 3.
    const std::vector<FabricLoader> loaders = {{Separator::Build, 1, "m:a", "0.18.4-beta", false},
                                               {Separator::Dot, 2, "m:b", "0.18.4", true},
                                               {Separator::Dot, 3, "m:c", "0.18.4", true}};
    ASSERT_NE(find_loader_version(loaders, "0.18.4"), nullptr);
    EXPECT_EQ(find_loader_version(loaders, "0.18.4")->build, 2);
    EXPECT_EQ(find_loader_version(loaders, "0.18"), nullptr);
    EXPECT_EQ(find_loader_version({}, "0.18.4"), nullptr);
    // Game versions also match exactly, so 1.20.10 does not find 1.20.1.
    const std::vector<LoaderGameVersion> games = {{"1.20.1-rc1", false}, {"1.20.1", true}};
    EXPECT_EQ(find_game_version(games, "1.20.1"), &games[1]);
    EXPECT_EQ(find_game_version(games, "1.20.10"), nullptr);
}

// The loader service on loopback, recording the paths asked for.
class FabricService : public ::testing::Test {
  protected:
    void SetUp() override {
        // The .* route sends every GET here. Unknown paths get 404 with a JSON message body, and
        // every path is recorded, found or not.
        server.routes().Get(
            ".*", [this](const httplib::Request& request, httplib::Response& response) {
                // The handler runs on the server's thread while the tests read asked and replace
                // documents, so both are touched only under lock.
                std::lock_guard hold(lock);
                asked.push_back(request.path);
                auto found = documents.find(request.path);
                if (found == documents.end()) {
                    response.status = 404;
                    response.set_content("{\"message\":\"not found\"}", "application/json");
                    return;
                }
                response.set_content(found->second, "application/json");
            });
        server.start();
    }

    std::expected<VersionMeta, EngineError> merge() {
        Fabric fabric("0.18.4", server.url("/v2/"));
        EngineConfig config = EngineConfig::make("/unused", "1.20.1",
                                                 Authentication{Authentication::Offline{"a", {}}});
        // No emitter, so the merge reports no events.
        return fabric.merge(config, vanilla(), nullptr);
    }

    std::mutex lock;
    std::vector<std::string> asked;
    // The loader list has one stable 0.18.4. The game list has 1.20.1 after 1.20.2, so the lookup
    // must go past the first entry. The profile names a single library, asm 9.9.
    std::map<std::string, std::string> documents = {
        {"/v2/versions/loader",
         R"([{"separator":".","build":5,"maven":"net.fabricmc:fabric-loader:0.18.4","version":"0.18.4","stable":true}])"},
        {"/v2/versions/game",
         R"([{"version":"1.20.2","stable":true},{"version":"1.20.1","stable":true}])"},
        {"/v2/versions/loader/1.20.1/0.18.4/profile/json",
         R"({"id":"fabric-loader-0.18.4-1.20.1","inheritsFrom":"1.20.1","releaseTime":"r","time":"t",
             "type":"release","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
             "arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},
             "libraries":[{"name":"org.ow2.asm:asm:9.9","url":"https://maven.fabricmc.net/","sha1":"s","size":1}]})"},
    };
    testing::LoopbackServer server;
};

TEST_F(FabricService, MergesWithThreeRequestsInOrder) {
    auto merged = merge();
    ASSERT_TRUE(merged) << merged.error().display();
    // The requests go loader list, then game list, then the profile for that game and loader
    // version.
    EXPECT_EQ(asked, (std::vector<std::string>{"/v2/versions/loader", "/v2/versions/game",
                                               "/v2/versions/loader/1.20.1/0.18.4/profile/json"}));
    // asm 9.6 is replaced by the profile's 9.9, and its url joins the profile's slash-ended base
    // with another slash.
    EXPECT_EQ(names(merged->libraries),
              (std::vector<std::string>{"com.mojang:logging:1.1.1", "org.ow2.asm:asm:9.9"}));
    EXPECT_EQ(merged->libraries[1].downloads->artifact->url,
              "https://maven.fabricmc.net//org/ow2/asm/asm/9.9/asm-9.9.jar");
}

TEST_F(FabricService, Failures) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> replaced;
        std::string text;
        // How many requests were made before the failure, which shows where merge stops. A missing
        // loader still costs two requests, so both lists are fetched before the loader is checked.
        // An undecodable loader list stops after one.
        std::size_t requests;
    } cases[] = {
        {"loader missing, game missing too: the loader is looked up first",
         {{"/v2/versions/loader", "[]"}, {"/v2/versions/game", "[]"}},
         "Unknown Fabric Loader version",
         2},
        {"game missing",
         {{"/v2/versions/game", R"([{"version":"1.20","stable":true}])"}},
         "Unknown Fabric version",
         2},
        {"loader list with a foreign separator",
         {{"/v2/versions/loader",
           R"([{"separator":"+build","build":5,"maven":"m","version":"0.18.4","stable":true}])"}},
         "error decoding response body",
         1},
        {"game list unreadable",
         {{"/v2/versions/game", "<html>busy</html>"}},
         "error decoding response body",
         2},
        {"profile missing",
         {{"/v2/versions/loader/1.20.1/0.18.4/profile/json", "{}"}},
         "error decoding response body",
         3},
    };
    // Each case restarts from the full documents and then overrides its own paths, under the lock
    // because the server thread reads documents.
    const auto original = documents;
    for (const Case& c : cases) {
        {
            std::lock_guard hold(lock);
            documents = original;
            for (const auto& [path, body] : c.replaced) documents[path] = body;
            asked.clear();
        }
        auto merged = merge();
        ASSERT_FALSE(merged) << c.label;
        EXPECT_EQ(merged.error().display(), c.text) << c.label;
        std::lock_guard hold(lock);
        EXPECT_EQ(asked.size(), c.requests) << c.label;
    }
}

TEST(Fabric, VersionAndAddresses) {
    // With no base given, the addresses come from the default public loader service; the profile
    // address puts the game version before the loader version.
    Fabric fabric("0.18.4");
    EXPECT_EQ(fabric.version(), "0.18.4");
    EXPECT_EQ(fabric.loader_list_url(), "https://meta.fabricmc.net/v2/versions/loader");
    EXPECT_EQ(fabric.game_list_url(), "https://meta.fabricmc.net/v2/versions/game");
    EXPECT_EQ(fabric.profile_url("1.20.1", "0.18.4"),
              "https://meta.fabricmc.net/v2/versions/loader/1.20.1/0.18.4/profile/json");
}

}  // namespace
}  // namespace engine
