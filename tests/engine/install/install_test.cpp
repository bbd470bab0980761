#include "engine/minecraft/install.hpp"

#include <gtest/gtest.h>

#include "engine/install/install_fixture.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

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
