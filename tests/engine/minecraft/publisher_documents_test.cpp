/*
 * Checks reading of the version manifest, the asset index and the Java runtime index and component
 * manifests, from fixture files and inline rows. rewrite reads a document and writes it back or
 * returns error(message), so rows pin both the stored form and exact failures. Rows whose message
 * tail is not fixed compare only a prefix. Coverage spans enum spellings, required fields, the
 * positional array form of each record, numeric ranges and repeated keys. With repeated keys the
 * later value replaces the earlier one.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/minecraft/asset_index.hpp"
#include "engine/minecraft/java_runtime.hpp"
#include "engine/minecraft/record_checks.hpp"
#include "engine/minecraft/version_manifest.hpp"

namespace engine {
namespace {

using testing::error;
using testing::fixture;
using testing::rewrite;
using testing::slurp;

// expected is compared whole, so a success row must match key order and null fields exactly.
struct Case {
    const char* name;
    std::string document;
    std::string expected;  // the written text, or error(message)
};

// A valid release entry stays first, so the appended entry alone decides the result, and a bad one
// fails the whole manifest and not just its own entry.
std::string manifest_with(std::string_view entry) {
    return R"({"latest":{"release":"1.20.1","snapshot":"x"},"versions":[)"
           R"({"id":"1.20.1","type":"release","url":"u","time":"t","releaseTime":"r"},)" +
           std::string(entry) + "]}";
}

// Entries keep fixture order. The type strings map to Snapshot, OldBeta and OldAlpha, as checked
// at indexes 0, 3 and 4.
TEST(VersionManifestTest, Fixture) {
    auto manifest = json::parse_json<VersionManifest>(slurp(fixture("manifest.json")));
    ASSERT_TRUE(manifest) << manifest.error().display();
    EXPECT_EQ(manifest->latest.release, "1.21.1");
    ASSERT_EQ(manifest->versions.size(), 5u);
    EXPECT_EQ(manifest->versions[2].id, "1.20.1");
    EXPECT_EQ(manifest->versions[2].url,
              "https://piston-meta.mojang.com/v1/packages/cc/1.20.1.json");
    EXPECT_EQ(manifest->versions[0].type, VersionType::Snapshot);
    EXPECT_EQ(manifest->versions[3].type, VersionType::OldBeta);
    EXPECT_EQ(manifest->versions[4].type, VersionType::OldAlpha);
}

TEST(VersionManifestTest, OneBadEntryFailsTheWholeManifest) {
    const std::string types =
        "unknown variant `{}`, expected one of `old_alpha`, `old_beta`, `release`, `snapshot`";
    // Puts the rejected text in place of the {} marker in the shared unknown-variant message, so
    // each row only names the bad value.
    const auto unknown = [&](std::string_view text) {
        std::string message = types;
        message.replace(message.find("{}"), 2, text);
        return error(message);
    };
    // Type names match case-sensitively, so beta and Release both fail. releaseTime is required
    // and time must be a string, not null. An entry in array form needs five elements, and latest
    // is required even when versions is empty.
    const Case cases[] = {
        {"unlisted type",
         manifest_with(R"({"id":"b","type":"beta","url":"u","time":"t","releaseTime":"r"})"),
         unknown("beta")},
        {"type differing in case",
         manifest_with(R"({"id":"b","type":"Release","url":"u","time":"t","releaseTime":"r"})"),
         unknown("Release")},
        {"no releaseTime", manifest_with(R"({"id":"b","type":"release","url":"u","time":"t"})"),
         error("missing field `releaseTime`")},
        {"time null",
         manifest_with(R"({"id":"b","type":"release","url":"u","time":null,"releaseTime":"r"})"),
         error("invalid type: null, expected a string")},
        {"entry array form too short", manifest_with(R"(["b","release","u","t"])"),
         error("invalid length 4, expected struct Version with 5 elements")},
        {"latest missing", R"({"versions":[]})", error("missing field `latest`")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<VersionManifest>(c.document), c.expected) << c.name;

    // Unknown entry keys such as sha1 and complianceLevel are ignored, so extra fields from the
    // publisher do not fail a read.
    auto extra = json::parse_json<VersionManifest>(manifest_with(
        R"({"id":"b","type":"old_beta","url":"u","time":"t","releaseTime":"r","sha1":"x","complianceLevel":0})"));
    ASSERT_TRUE(extra) << extra.error().display();
    EXPECT_EQ(extra->versions[1].type, VersionType::OldBeta);
}

// virtual and map_to_resources are written only when present, even when false, and a null virtual
// counts as absent. Each object is written with hash before size. A repeated object name keeps the
// later object. An object may be given as a [hash, size] array of exactly two elements. objects is
// required and must be a map, and a whole index in array form needs three elements.
TEST(AssetIndexTest, StoredForm) {
    const Case cases[] = {
        {"no flags", R"({"objects":{"a/b.ogg":{"size":5,"hash":"h"}}})",
         R"({"objects":{"a/b.ogg":{"hash":"h","size":5}}})"},
        {"virtual null disappears", R"({"virtual":null,"objects":{}})", R"({"objects":{}})"},
        {"virtual false is kept", R"({"virtual":false,"objects":{}})",
         R"({"objects":{},"virtual":false})"},
        {"both flags", R"({"map_to_resources":true,"virtual":true,"objects":{}})",
         R"({"objects":{},"virtual":true,"map_to_resources":true})"},
        {"repeated name keeps the later object",
         R"({"objects":{"x":{"hash":"1","size":1},"x":{"hash":"2","size":2}}})",
         R"({"objects":{"x":{"hash":"2","size":2}}})"},
        {"largest u64 size", R"({"objects":{"x":{"hash":"h","size":18446744073709551615}}})",
         R"({"objects":{"x":{"hash":"h","size":18446744073709551615}}})"},
        {"object in array form", R"({"objects":{"x":["h",3]}})",
         R"({"objects":{"x":{"hash":"h","size":3}}})"},
        {"object array too short", R"({"objects":{"x":["h"]}})",
         error("invalid length 1, expected struct File with 2 elements")},
        {"no objects", R"({"virtual":true})", error("missing field `objects`")},
        {"index as a list", R"([])",
         error("invalid length 0, expected struct AssetIndex with 3 elements")},
        {"objects as a list", R"({"objects":[]})", error("invalid type: sequence, expected a map")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<AssetIndexDocument>(c.document), c.expected) << c.name;

    // Confirms that the read value itself is the largest uint64 and not only its written text.
    auto largest = json::parse_json<AssetIndexDocument>(
        R"({"objects":{"x":{"hash":"h","size":18446744073709551615}}})");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->objects.at("x").size, std::numeric_limits<std::uint64_t>::max());
}

// -1 fails as an out-of-range integer. 18446744073709551616, one past the largest uint64, fails as
// a floating-point type, so the message shows the number was no longer taken as an integer.
TEST(AssetIndexTest, SizesOutsideUnsigned64Fail) {
    struct Prefix {
        const char* name;
        std::string size;
        std::string message_prefix;
    };
    const Prefix cases[] = {
        {"negative", "-1", "invalid value: integer `-1`, expected "},
        {"fraction", "1.5", "invalid type: floating point `1.5`, expected "},
        {"above u64", "18446744073709551616", "invalid type: floating point "},
    };
    for (const auto& c : cases) {
        const std::string got =
            rewrite<AssetIndexDocument>(R"({"objects":{"x":{"hash":"h","size":)" + c.size + "}}}");
        EXPECT_TRUE(got.starts_with(error(c.message_prefix))) << c.name << ": " << got;
    }
}

// A fetched document with an unknown extra key reads, is written compactly and reads again to an
// equal value. is_virtual stays false when virtual is absent.
TEST(AssetIndexTest, StoredTextReadsBackEqual) {
    const std::string fetched =
        R"({"objects":{"icons/a.png":{"hash":"aa","size":1},"b.ogg":{"hash":"bb","size":2}},"map_to_resources":true,"extra":[1]})";
    auto read = json::parse_json<AssetIndexDocument>(fetched);
    ASSERT_TRUE(read);
    auto again = json::parse_json<AssetIndexDocument>(json::to_compact_json(*read));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    EXPECT_EQ(again->objects.size(), 2u);
    EXPECT_FALSE(again->is_virtual);
}

// The fixture's group 4294967295 and progress 65535 are the largest values these fields accept,
// going by the failure rows below. An empty component list reads as empty, not as missing.
TEST(JavaRuntimeTest, IndexFixture) {
    auto index = json::parse_json<JavaRuntimeIndex>(slurp(fixture("runtime_index.json")));
    ASSERT_TRUE(index) << index.error().display();
    const auto& windows = index->at("windows-x64");
    ASSERT_EQ(windows.at("java-runtime-gamma").size(), 2u);
    const Gamecore& first = windows.at("java-runtime-gamma").front();
    EXPECT_EQ(first.manifest.url, "https://piston-meta.mojang.com/v1/packages/b2/manifest.json");
    EXPECT_EQ(first.availability.group, 4294967295u);
    EXPECT_EQ(first.availability.progress, 65535u);
    EXPECT_TRUE(windows.at("jre-legacy").empty());
    EXPECT_TRUE(index->at("gamecore").at("jre-legacy").empty());
}

// Only availability varies; the rest is a valid jre-legacy entry, so each row checks one range.
std::string runtime_index_with(std::string_view availability) {
    return R"({"windows-x64":{"jre-legacy":[{"availability":)" + std::string(availability) +
           R"(,"manifest":{"sha1":"s","size":1,"url":"u"},"version":{"name":"8","released":"r"}}]}})";
}

TEST(JavaRuntimeTest, IndexFailures) {
    struct Prefix {
        const char* name;
        std::string document;
        std::string message_prefix;
    };
    // group rejects -1 and 4294967296, and progress rejects 65536. Platforms map to components and
    // components map to lists of runtimes, and each level rejects the wrong container. version is
    // required, and each array form needs its full element count.
    const Prefix cases[] = {
        {"progress 65536", runtime_index_with(R"({"group":1,"progress":65536})"),
         "invalid value: integer `65536`, expected "},
        {"negative group", runtime_index_with(R"({"group":-1,"progress":1})"),
         "invalid value: integer `-1`, expected "},
        {"group above u32", runtime_index_with(R"({"group":4294967296,"progress":1})"),
         "invalid value: integer `4294967296`, expected "},
        {"component value an object", R"({"windows-x64":{"jre-legacy":{}}})",
         "invalid type: map, expected a sequence"},
        {"platform value a list", R"({"windows-x64":[]})",
         "invalid type: sequence, expected a map"},
        {"missing version",
         R"({"linux":{"x":[{"availability":{"group":1,"progress":1},"manifest":{"sha1":"s","size":1,"url":"u"}}]}})",
         "missing field `version`"},
        {"runtime version array too short",
         R"({"linux":{"x":[{"availability":[1,1],"manifest":["s",1,"u"],"version":["8"]}]}})",
         "invalid length 1, expected struct Version with 2 elements"},
        {"gamecore array too short", R"({"linux":{"x":[[]]}})",
         "invalid length 0, expected struct Gamecore with 3 elements"},
    };
    for (const auto& c : cases) {
        const std::string got = rewrite<JavaRuntimeIndex>(c.document);
        EXPECT_TRUE(got.starts_with(error(c.message_prefix))) << c.name << ": " << got;
    }

    // A repeated platform key keeps only the later map, so the first map's x component is gone
    // rather than merged.
    auto repeated = json::parse_json<JavaRuntimeIndex>(R"({"linux":{"x":[]},"linux":{"y":[]}})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->at("linux").count("x"), 0u);
    EXPECT_EQ(repeated->at("linux").count("y"), 1u);
}

// A directory entry such as bin has no downloads. A link keeps its relative target. A file's
// downloads hold raw and, in the fixture, also lzma.
TEST(JavaRuntimeTest, ComponentManifest) {
    auto manifest = json::parse_json<JavaFileManifest>(slurp(fixture("component_manifest.json")));
    ASSERT_TRUE(manifest) << manifest.error().display();
    ASSERT_EQ(manifest->files.size(), 4u);
    EXPECT_FALSE(manifest->files.at("bin").downloads);
    EXPECT_EQ(manifest->files.at("lib/link").target, "../legal");
    const RuntimeFile& javaw = manifest->files.at("bin/javaw.exe");
    EXPECT_EQ(javaw.downloads->raw.url, "https://piston-data.mojang.com/v1/objects/c2/javaw.exe");
    EXPECT_EQ(javaw.downloads->lzma->sha1, "c1");
    EXPECT_EQ(javaw.executable, true);

    // raw is required inside downloads and type in every entry. The array forms need their full
    // counts: JavaFileManifest 1, FileMap 3, Downloads 2 and File 4.
    const Case cases[] = {
        {"downloads without raw",
         R"({"files":{"a":{"type":"file","downloads":{"lzma":{"sha1":"s","size":1,"url":"u"}}}}})",
         error("missing field `raw`")},
        {"files as a list", R"({"files":[]})", error("invalid type: sequence, expected a map")},
        {"entry without type", R"({"files":{"a":{}}})", error("missing field `type`")},
        {"manifest array too short", R"([])",
         error("invalid length 0, expected struct JavaFileManifest with 1 element")},
        {"file map array form", R"({"files":{"a":{"type":"file","downloads":{"raw":["s",1]}}}})",
         error("invalid length 2, expected struct FileMap with 3 elements")},
        {"downloads array form", R"({"files":{"a":{"type":"file","downloads":[null]}}})",
         error("invalid length 1, expected struct Downloads with 2 elements")},
        {"entry array form", R"({"files":{"a":["file",null,null]}})",
         error("invalid length 3, expected struct File with 4 elements")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<JavaFileManifest>(c.document), c.expected) << c.name;
}

}  // namespace
}  // namespace engine
