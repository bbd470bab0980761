/*
 * Tests reading and storing version documents as VersionMeta. Most cases start from document(), a
 * minimal text with every required key, add or replace keys, and compare either the compact stored
 * text or the reader's message through rewrite. The cases fix which keys are written, which
 * defaults appear, which inputs fail with which message, and that both the object form and the
 * positional array form read. ReadJsonTest covers read_json on real files, telling Io errors in
 * getting the text from Json errors in parsing it.
 */
#include "engine/minecraft/version_meta.hpp"

#include <gtest/gtest.h>

#include "engine/minecraft/read_json.hpp"
#include "engine/minecraft/record_checks.hpp"
#include "engine/minecraft/rules.hpp"

namespace engine {
namespace {

using testing::error;
using testing::fixture;
using testing::rewrite;
using testing::slurp;

// A version document with every required key; `extra` adds keys before the closing brace.
std::string document(std::string_view extra = "") {
    // The text is left without its closing brace so extra keys can be joined after a comma. It
    // ends with the type pair so that a replacement can find it.
    std::string text =
        R"({"assetIndex":{"id":"5","sha1":"s","size":1,"url":"u"},"assets":"5",)"
        R"("downloads":{"client":{"sha1":"c","size":2,"url":"cu"},"server":{"sha1":"v","size":3,"url":"vu"}},)"
        R"("id":"1.20.1","libraries":[],"mainClass":"M","releaseTime":"r","time":"t","type":"release")";
    // A free `type` text replaces the one above rather than repeating the key.
    if (extra.starts_with("\"type\":")) {
        // 16 is the length of "type":"release" with its quotes, so the whole pair is swapped and
        // the key appears only once. A second type key would fail as a duplicate field.
        text.replace(text.find("\"type\":\"release\""), 16, extra);
        return text + "}";
    }
    if (!extra.empty()) text += "," + std::string(extra);
    return text + "}";
}

// Storing adds what the input left out: each download gains "path":null and the record ends with
// "data":null. Key order follows the record, not the input.
TEST(VersionMetaTest, StoredFormOfAMinimalDocument) {
    EXPECT_EQ(rewrite<VersionMeta>(document()),
              R"({"assetIndex":{"id":"5","sha1":"s","size":1,"url":"u"},"assets":"5",)"
              R"("downloads":{"client":{"sha1":"c","size":2,"url":"cu","path":null},)"
              R"("server":{"sha1":"v","size":3,"url":"vu","path":null}},"id":"1.20.1",)"
              R"("libraries":[],"mainClass":"M","releaseTime":"r","time":"t","type":"release",)"
              R"("data":null})");
}

TEST(VersionMetaTest, KeysAndMarks) {
    struct Case {
        const char* name;
        std::string extra;
        std::vector<std::string> written;  // pieces the stored text holds
        std::vector<std::string> absent;   // pieces it must not hold
    };
    // Worked examples: javaVersion with only majorVersion 17 is stored with component jre-legacy.
    // A five-element processor array becomes an object with sides, outputs and success false. Of
    // two K entries in data, the second, with client "2", is kept. minecraftArguments is written
    // just before releaseTime.
    const Case cases[] = {
        {"no javaVersion", "", {}, {"javaVersion"}},
        {"javaVersion default component",
         R"("javaVersion":{"majorVersion":17})",
         {R"("javaVersion":{"component":"jre-legacy","majorVersion":17})"},
         {}},
        {"complianceLevel -1", R"("complianceLevel":-1)", {R"("complianceLevel":-1,)"}, {}},
        {"free type text", R"("type":"pending")", {R"("type":"pending","data":null})"}, {}},
        {"no data is written null", "", {R"("data":null})"}, {}},
        {"empty data", R"("data":{})", {R"("data":{}})"}, {}},
        {"processors null is left out", R"("processors":null)", {}, {"processors"}},
        {"processor success default",
         R"("processors":[{"classpath":[],"args":["{X}"],"jar":"a:b:1"}],"data":{"X":{"client":"c","server":"s"}})",
         {R"("processors":[{"classpath":[],"args":["{X}"],"sides":null,"outputs":null,"jar":"a:b:1","success":false}])",
          R"("data":{"X":{"client":"c","server":"s"}})"},
         {}},
        {"processor in array form of five",
         R"("processors":[[["a:b:1"],[],["client"],{"k":"v"},"a:b:1"]])",
         {R"("processors":[{"classpath":["a:b:1"],"args":[],"sides":["client"],"outputs":{"k":"v"},"jar":"a:b:1","success":false}])"},
         {}},
        {"unknown keys are dropped",
         R"("inheritsFrom":"1.20","_comment":[1,{"x":[]}])",
         {},
         {"inheritsFrom", "_comment"}},
        {"repeated data key keeps the later entry",
         R"("data":{"K":{"client":"1","server":"1"},"K":{"client":"2","server":"2"}})",
         {R"("data":{"K":{"client":"2","server":"2"}})"},
         {}},
        {"totalSize and logging are carried",
         R"("logging":{"client":{"argument":"-D${path}","file":{"id":"c.xml","sha1":"x","size":8,"totalSize":9,"url":"lu"},"type":"log4j2-xml"}})",
         {R"("logging":{"client":{"argument":"-D${path}","file":{"id":"c.xml","sha1":"x","size":8,"totalSize":9,"url":"lu"},"type":"log4j2-xml"}})"},
         {}},
        {"minecraftArguments kept as text",
         R"("minecraftArguments":"--username ${auth_player_name}")",
         {R"("minecraftArguments":"--username ${auth_player_name}","releaseTime")"},
         {}},
    };
    for (const auto& c : cases) {
        const std::string written = rewrite<VersionMeta>(document(c.extra));
        // Checked first, so that a read failure shows the reader's message rather than a run of
        // failed piece searches.
        ASSERT_FALSE(written.starts_with("error: ")) << c.name << ": " << written;
        for (const auto& piece : c.written)
            EXPECT_NE(written.find(piece), std::string::npos) << c.name << ": " << written;
        for (const auto& piece : c.absent)
            EXPECT_EQ(written.find(piece), std::string::npos) << c.name << ": " << written;
        // The stored text reads back to an equal record and writes to the same text.
        auto first = json::parse_json<VersionMeta>(document(c.extra));
        auto again = json::parse_json<VersionMeta>(written);
        ASSERT_TRUE(again) << c.name << ": " << again.error().display();
        EXPECT_EQ(*again, *first) << c.name;
        EXPECT_EQ(json::to_compact_json(*again), written) << c.name;
    }
}

// No javaVersion leaves java_version empty, and major version 8 still gets component jre-legacy.
// "data":null and a missing data key both read as no data. "data":{} reads as a present but empty
// map, so the record tells null apart from empty.
TEST(VersionMetaTest, ReadValues) {
    auto no_java = json::parse_json<VersionMeta>(document());
    ASSERT_TRUE(no_java);
    EXPECT_FALSE(no_java->java_version);
    EXPECT_FALSE(no_java->data);

    auto legacy = json::parse_json<VersionMeta>(document(R"("javaVersion":{"majorVersion":8})"));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->java_version->component, "jre-legacy");

    auto stored_null = json::parse_json<VersionMeta>(document(R"("data":null)"));
    ASSERT_TRUE(stored_null);
    EXPECT_FALSE(stored_null->data);

    auto empty = json::parse_json<VersionMeta>(document(R"("data":{})"));
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->data);
    EXPECT_TRUE(empty->data->empty());
}

TEST(VersionMetaTest, Failures) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Each bad text must give exactly the error text shown. For example, the positional form of a
    // whole document needs 17 elements, so 16 fails. Arguments need both game and jvm, and a
    // second id key is refused as a duplicate.
    const Case cases[] = {
        {"component null", document(R"("javaVersion":{"component":null,"majorVersion":17})"),
         error("invalid type: null, expected a string")},
        {"javaVersion empty array", document(R"("javaVersion":[])"),
         error("invalid length 1, expected struct JavaVersion with 2 elements")},
        {"processor array of four", document(R"("processors":[[[],[],null,null]])"),
         error("invalid length 4, expected struct Processor with 6 elements")},
        {"success null",
         document(R"("processors":[{"classpath":[],"args":[],"jar":"j","success":null}])"),
         error("invalid type: null, expected a boolean")},
        {"id twice", document(R"("id":"again")"), error("duplicate field `id`")},
        {"missing mainClass",
         R"({"assetIndex":{"id":"5","sha1":"s","size":1,"url":"u"},"assets":"5","downloads":{"client":{"sha1":"c","size":2,"url":"cu"},"server":{"sha1":"v","size":3,"url":"vu"}},"id":"x","libraries":[],"releaseTime":"r","time":"t","type":"release"})",
         error("missing field `mainClass`")},
        {"arguments need both lists", document(R"("arguments":{"game":[]})"),
         error("missing field `jvm`")},
        {"data not a map", document(R"("data":[])"),
         error("invalid type: sequence, expected a map")},
        {"array of 16",
         R"([null,{"id":"5","sha1":"s","size":1,"url":"u"},"5",null,{"client":["c",2,"cu",null],"server":["v",3,"vu",null]},"x",null,[],null,"M",null,null,"r","t","release",null])",
         error("invalid length 16, expected struct VersionMeta with 17 elements")},
        {"number as document", "5",
         error("invalid type: integer `5`, expected struct VersionMeta")},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite<VersionMeta>(c.text), c.expected) << c.name;

    // Only the start of the message is fixed, up to "expected ", so the wording after it may
    // change without failing the test.
    const std::string fraction = rewrite<VersionMeta>(document(R"("complianceLevel":1.5)"));
    EXPECT_TRUE(fraction.starts_with(error("invalid type: floating point `1.5`, expected ")))
        << fraction;
}

// The positional form lists the 17 fields in order. javaVersion inside it is a two-element array
// of component and major version, and each download is a four-element array.
TEST(VersionMetaTest, ArrayFormOfSeventeen) {
    const std::string text =
        R"([null,{"id":"5","sha1":"s","size":1,"url":"u"},"5",null,)"
        R"({"client":["c",2,"cu",null],"server":["v",3,"vu",null]},"x",["java-runtime-gamma",17],)"
        R"([],null,"M",null,null,"r","t","release",null,null])";
    auto read = json::parse_json<VersionMeta>(text);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->id, "x");
    EXPECT_EQ(read->java_version->component, "java-runtime-gamma");
    EXPECT_EQ(read->java_version->major_version, 17);
}

TEST(VersionMetaTest, FixtureDocumentIsStoredInTheExpectedForm) {
    // The stored form is compared byte for byte with a second fixture file, so any change to the
    // written keys, their order or the defaults shows up.
    const std::string fetched = slurp(fixture("version.json"));
    auto read = json::parse_json<VersionMeta>(fetched);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(json::to_compact_json(*read), slurp(fixture("version.stored.json")));

    // What the engine relies on, read from a document shaped like the publisher's.
    ASSERT_EQ(read->libraries.size(), 4u);
    EXPECT_EQ(read->java_version->component, "java-runtime-gamma");
    EXPECT_EQ(read->asset_index.total_size, 632499798);
    // The third library has the natives map, with a Windows classifier and no Linux one. The
    // fourth is marked skip_args and has no downloads.
    const Library& natives = read->libraries[2];
    ASSERT_TRUE(natives.natives);
    ASSERT_TRUE(natives.downloads->classifiers->natives_windows);
    EXPECT_FALSE(natives.downloads->classifiers->natives_linux);
    EXPECT_TRUE(read->libraries[3].skip_args);
    EXPECT_FALSE(read->libraries[3].downloads);

    // Class path on the Windows profile: the osx-only bridge, the natives library and the
    // skipped library stay off it.
    std::vector<std::string> entries;
    // Collects only the libraries that classpath_entry accepts for Windows x64, in document order.
    for (const auto& library : read->libraries)
        if (auto entry = classpath_entry("/g/libraries", library, Platform::windows_x64()))
            entries.push_back(*entry);
    EXPECT_EQ(entries,
              std::vector<std::string>{"/g/libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar"});

    // Conditional JVM arguments on Windows: the osx and x86 ones drop out.
    std::vector<bool> applies;
    // Only conditional jvm elements, held as Class in the variant, are checked, and plain ones are
    // skipped. So the three results follow the conditional elements in order.
    for (const auto& element : read->arguments->jvm)
        if (auto* conditional = std::get_if<Class>(&element.value))
            applies.push_back(check_rules(conditional->rules, Platform::windows_x64()));
    EXPECT_EQ(applies, (std::vector<bool>{false, true, false}));
}

class ReadJsonTest : public ::testing::Test {
  protected:
    // The folder is named by the test, cleared before it runs and removed after it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vk-read-json-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path write(std::string_view name, std::string_view text) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(ReadJsonTest, ResultsByFile) {
    // Whitespace after the document is accepted, but any other trailing character is a Json error
    // with a line and column. A missing file or bytes that are not UTF-8 fail as Io before
    // parsing. An empty file is a Json error at the end of input.
    auto good = read_json<VersionMeta>(write("good.json", document() + " \n\t\r\n"));
    ASSERT_TRUE(good) << good.error().display();
    EXPECT_EQ(good->id, "1.20.1");

    auto trailing = read_json<VersionMeta>(write("trailing.json", document() + "x"));
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().kind(), EngineError::Json);
    EXPECT_TRUE(trailing.error().display().starts_with("trailing characters at line 1 column "))
        << trailing.error().display();

    auto missing = read_json<VersionMeta>(dir_ / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), EngineError::Io);

    auto latin1 = read_json<VersionMeta>(write("latin1.json", "{\"id\":\"\xE9\"}"));
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind(), EngineError::Io);

    auto empty = read_json<VersionMeta>(write("empty.json", ""));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), EngineError::Json);
    EXPECT_TRUE(empty.error().display().starts_with("EOF while parsing a value at line 1 column "))
        << empty.error().display();
}

}  // namespace
}  // namespace engine
