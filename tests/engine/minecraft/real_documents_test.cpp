// The publisher's own documents, as the engine meets them in the field.
#include <gtest/gtest.h>

#include "engine/minecraft/asset_index.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/minecraft/record_checks.hpp"
#include "engine/minecraft/version_manifest.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/platform.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

fs::path real_doc(std::string_view name) {
    return fs::path(VK_REAL_DOCS) / name;
}

class RealDocumentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::is_directory(VK_REAL_DOCS)) GTEST_SKIP() << "no real documents folder";
    }
};

TEST_F(RealDocumentsTest, EveryVersionDocumentReadsAndStoresStably) {
    const char* names[] = {"1.20.1.json", "1.19.2.json", "1.21.1.json",
                           "26.2.json",   "1.12.2.json", "1.8.9.json",
                           "1.6.4.json",  "1.5.2.json",  "chain-2025-06-04_1.20.1.json"};
    for (const char* name : names) {
        auto read = json::parse_json<VersionMeta>(slurp(real_doc(name)));
        ASSERT_TRUE(read) << name << ": " << read.error().display();
        EXPECT_FALSE(read->libraries.empty()) << name;
        const std::string stored = json::to_compact_json(*read);
        auto again = json::parse_json<VersionMeta>(stored);
        ASSERT_TRUE(again) << name << ": " << again.error().display();
        EXPECT_EQ(*again, *read) << name;
        EXPECT_EQ(json::to_compact_json(*again), stored) << name;
    }
}

// The oldest versions publish no server jar, and `server` is a required key.
TEST_F(RealDocumentsTest, ClientOnlyDocumentLacksTheServerFile) {
    auto read = json::parse_json<VersionMeta>(slurp(real_doc("rd-132211.json")));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "missing field `server`");
}

TEST_F(RealDocumentsTest, VersionDocumentFacts) {
    auto modern = json::parse_json<VersionMeta>(slurp(real_doc("1.20.1.json")));
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->id, "1.20.1");
    ASSERT_TRUE(modern->arguments);
    ASSERT_TRUE(modern->java_version);
    EXPECT_EQ(modern->main_class, "net.minecraft.client.main.Main");

    auto old = json::parse_json<VersionMeta>(slurp(real_doc("1.6.4.json")));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->java_version);
    EXPECT_FALSE(old->arguments);
    EXPECT_TRUE(old->minecraft_arguments);

    auto natives = json::parse_json<VersionMeta>(slurp(real_doc("1.8.9.json")));
    ASSERT_TRUE(natives);
    bool has_natives = false;
    for (const auto& library : natives->libraries)
        has_natives = has_natives || (library.natives && library.extract);
    EXPECT_TRUE(has_natives);
}

TEST_F(RealDocumentsTest, ManifestsReadAndName1201) {
    for (const char* name : {"version_manifest_v2.json", "version_manifest.json",
                             "chain-2025-06-04_version_manifest_v2.json"}) {
        auto manifest = json::parse_json<VersionManifest>(slurp(real_doc(name)));
        ASSERT_TRUE(manifest) << name << ": " << manifest.error().display();
        bool found = false;
        for (const auto& version : manifest->versions)
            found = found || (version.id == "1.20.1" && version.type == VersionType::Release);
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(RealDocumentsTest, RuntimeIndexHasBothProfilesKeys) {
    auto index = json::parse_json<JavaRuntimeIndex>(slurp(real_doc("java-runtime-all.json")));
    ASSERT_TRUE(index) << index.error().display();
    for (std::string_view key :
         {Platform::windows_x64().java_runtime_key, Platform::linux_x64().java_runtime_key}) {
        auto platform = index->find(std::string(key));
        ASSERT_NE(platform, index->end()) << key;
        auto gamma = platform->second.find("java-runtime-gamma");
        ASSERT_NE(gamma, platform->second.end()) << key;
        EXPECT_FALSE(gamma->second.empty()) << key;
    }
}

TEST_F(RealDocumentsTest, AssetIndexesReadAndStoreStably) {
    for (const char* name : {"assets-legacy.json", "chain-2025-06-04_assets-5.json"}) {
        auto index = json::parse_json<AssetIndexDocument>(slurp(real_doc(name)));
        ASSERT_TRUE(index) << name << ": " << index.error().display();
        EXPECT_FALSE(index->objects.empty()) << name;
        auto again = json::parse_json<AssetIndexDocument>(json::to_compact_json(*index));
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(*again, *index) << name;
    }
    auto legacy = json::parse_json<AssetIndexDocument>(slurp(real_doc("assets-legacy.json")));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->is_virtual, true);
}

}  // namespace
}  // namespace engine
