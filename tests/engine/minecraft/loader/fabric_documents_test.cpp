/*
 * Checks reading of the loader list, the game version list and the custom profile, first from
 * fixture files and then from small inline documents. failure<T> reduces a read to the word "read"
 * or to the error message. loaders_with and profile_with wrap one varying piece in an otherwise
 * valid document, so each row tests a single field. Rows of the loader and profile tables compare
 * only the start of the message, while the game list rows compare it exactly.
 */
#include "engine/minecraft/loader/fabric_documents.hpp"

#include <gtest/gtest.h>

#include "engine/minecraft/record_checks.hpp"

namespace engine {
namespace {

using testing::fixture;
using testing::slurp;

// Returns the literal "read" on success, so rows that expect a successful read put that word where
// a message would go.
template <class T>
std::string failure(std::string_view document) {
    auto read = json::parse_json<T>(document);
    return read ? "read" : read.error().message;
}

// A valid first entry sits ahead of the tested one, so a failure can only come from the appended
// entry; entry must be a complete JSON value.
std::string loaders_with(std::string_view entry) {
    return R"([{"separator":".","build":4,"maven":"m","version":"0.18.4","stable":true},)" +
           std::string(entry) + "]";
}

// Supplies the fields every profile row shares and ends with a comma, so the caller's text must
// add arguments, libraries or further keys and nothing may follow without its own separator.
std::string profile_with(std::string_view arguments_and_more) {
    return R"({"id":"i","inheritsFrom":"1.20.1","releaseTime":"r","time":"t","mainClass":"K",)" +
           std::string(arguments_and_more) + "}";
}

// The fixtures cover both separators and a profile whose game arguments are present but empty,
// which is different from absent. The profile's last library has a name but no sha1, while the
// first carries both sha1 and size.
TEST(FabricDocumentsTest, Fixtures) {
    auto loaders = json::parse_json<FabricLoaderList>(slurp(fixture("fabric_loaders.json")));
    ASSERT_TRUE(loaders) << loaders.error().display();
    ASSERT_EQ(loaders->size(), 3u);
    EXPECT_EQ((*loaders)[0].version, "0.18.4");
    EXPECT_EQ((*loaders)[0].separator, Separator::Dot);
    EXPECT_EQ((*loaders)[2].separator, Separator::Build);

    auto games = json::parse_json<LoaderGameList>(slurp(fixture("fabric_games.json")));
    ASSERT_TRUE(games) << games.error().display();
    EXPECT_EQ(games->back(), (LoaderGameVersion{"1.20.1", true}));

    auto profile = json::parse_json<CustomMeta>(slurp(fixture("fabric_profile.json")));
    ASSERT_TRUE(profile) << profile.error().display();
    EXPECT_EQ(profile->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    ASSERT_TRUE(profile->arguments.game);
    EXPECT_TRUE(profile->arguments.game->empty());
    ASSERT_EQ(profile->arguments.jvm->size(), 1u);
    ASSERT_EQ(profile->libraries.size(), 3u);
    EXPECT_EQ(profile->libraries[0].size, 126113);
    EXPECT_EQ(profile->libraries[0].sha1, "s1");
    EXPECT_EQ(profile->libraries[2].name, "net.fabricmc:fabric-loader:0.18.4");
    EXPECT_FALSE(profile->libraries[2].sha1);
}

TEST(FabricDocumentsTest, LoaderList) {
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    // Separator accepts exactly "+build." or "." and is case-sensitive. build is a signed integer,
    // so -1 reads but a quoted number does not. An entry in array form needs all five elements. An
    // empty list reads.
    const Case cases[] = {
        {"separator without its final point",
         loaders_with(
             R"({"separator":"+build","build":1,"maven":"m","version":"v","stable":false})"),
         "unknown variant `+build`, expected `+build.` or `.`"},
        {"separator in capitals",
         loaders_with(
             R"({"separator":"+BUILD.","build":1,"maven":"m","version":"v","stable":false})"),
         "unknown variant `+BUILD.`, expected `+build.` or `.`"},
        {"build -1",
         loaders_with(R"({"separator":".","build":-1,"maven":"m","version":"v","stable":false})"),
         "read"},
        {"build as text",
         loaders_with(R"({"separator":".","build":"1","maven":"m","version":"v","stable":false})"),
         "invalid type: string \"1\", expected "},
        {"entry array form", loaders_with(R"([".",1,"m","v"])"),
         "invalid length 4, expected struct FabricLoader with 5 elements"},
        {"empty list", "[]", "read"},
    };
    for (const auto& c : cases) {
        const std::string got = failure<FabricLoaderList>(c.document);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    }
    // A fractional build is rejected as a floating-point type error and not rounded.
    const std::string fraction = failure<FabricLoaderList>(
        loaders_with(R"({"separator":".","build":2.5,"maven":"m","version":"v","stable":false})"));
    EXPECT_TRUE(fraction.starts_with("invalid type: floating point `2.5`, expected ")) << fraction;
}

// Messages are compared exactly here. stable is required and must be a JSON boolean, not the
// string "true", and the array form needs both version and stable.
TEST(FabricDocumentsTest, GameList) {
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    const Case cases[] = {
        {"no stable", R"([{"version":"1.20.1","stable":true},{"version":"x"}])",
         "missing field `stable`"},
        {"stable as a string", R"([{"version":"x","stable":"true"}])",
         "invalid type: string \"true\", expected a boolean"},
        {"array form too short", R"([["x"]])",
         "invalid length 1, expected struct Version with 2 elements"},
        {"empty list", "[]", "read"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure<LoaderGameList>(c.document), c.expected) << c.name;
}

// type may be absent or null. arguments is required and must be an object or a two-element array,
// never null. A library needs only name, and its size fails beyond the signed 64-bit range.
// Library arrays need eight elements, and a whole profile given as a list needs eight.
TEST(FabricDocumentsTest, Profile) {
    struct Case {
        const char* name;
        std::string document;
        std::string expected;
    };
    const Case cases[] = {
        {"no type", profile_with(R"("arguments":{},"libraries":[])"), "read"},
        {"type null", profile_with(R"("type":null,"arguments":{},"libraries":[])"), "read"},
        {"no arguments", profile_with(R"("libraries":[])"), "missing field `arguments`"},
        {"arguments null", profile_with(R"("arguments":null,"libraries":[])"),
         "invalid type: null, expected struct Arguments"},
        {"arguments array too short", profile_with(R"("arguments":[null],"libraries":[])"),
         "invalid length 1, expected struct Arguments with 2 elements"},
        {"library with only name", profile_with(R"("arguments":{},"libraries":[{"name":"a:b:1"}])"),
         "read"},
        {"library size beyond i64",
         profile_with(
             R"("arguments":{},"libraries":[{"name":"a:b:1","size":18446744073709551615}])"),
         "invalid value: integer `18446744073709551615`, expected "},
        {"library array too short", profile_with(R"("arguments":{},"libraries":[["a:b:1"]])"),
         "invalid length 1, expected struct Library with 8 elements"},
        {"argument entry neither kind", profile_with(R"("arguments":{"jvm":[5]},"libraries":[])"),
         "data did not match any variant of untagged enum Element"},
        {"profile as a list", "[]", "invalid length 0, expected struct CustomMeta with 8 elements"},
    };
    for (const auto& c : cases) {
        const std::string got = failure<CustomMeta>(c.document);
        EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    }

    // An empty arguments object leaves both game and jvm unset and not empty lists. Missing type
    // also stays unset.
    auto empty_arguments =
        json::parse_json<CustomMeta>(profile_with(R"("arguments":{},"libraries":[])"));
    ASSERT_TRUE(empty_arguments);
    EXPECT_FALSE(empty_arguments->arguments.game);
    EXPECT_FALSE(empty_arguments->arguments.jvm);
    EXPECT_FALSE(empty_arguments->type);

    auto only_name = json::parse_json<CustomMeta>(
        profile_with(R"("arguments":{},"libraries":[{"name":"a:b:1"}])"));
    ASSERT_TRUE(only_name);
    // Comparing with a ProfileLibrary that sets only name shows that every other library field
    // reads to its default.
    ProfileLibrary named_only;
    named_only.name = "a:b:1";
    EXPECT_EQ(only_name->libraries[0], named_only);
}

}  // namespace
}  // namespace engine
