// The JSON writer: escaping, the omitted/null marks, the indented layout, and write->read.
#include <gtest/gtest.h>

#include <string>

#include "engine/util/json_test_records.hpp"

namespace {

using engine::json::parse_json;
using engine::json::to_compact_json;
using engine::json::to_pretty_json;
using engine::json::Value;

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlBytes) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"quote", "a\"b", R"("a\"b")"},
        {"backslash", "a\\b", R"("a\\b")"},
        {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"nul", std::string(1, '\0'), R"("\u0000")"},
        {"other control bytes", "\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"slash unchanged", "a/b", R"("a/b")"},
        {"delete unchanged", "\x7f", "\"\x7f\""},
        {"non-ASCII unchanged", "é€😀", "\"é€😀\""},
        {"empty", "", R"("")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_compact_json(c.text), c.written) << c.name;
        auto back = parse_json<std::string>(c.written);
        ASSERT_TRUE(back.has_value()) << c.name;
        EXPECT_EQ(*back, c.text) << c.name;
    }
}

TEST(JsonWriter, MarksDecideWhatIsWritten) {
    struct Case {
        const char* name;
        std::string written;
        std::string expected;
    };
    // A default Library with only a name, and a Rule whose only set field is features with one
    // flag, show each write mark on absent values.
    json_test::Library bare;
    bare.name = "a";
    json_test::Features features;
    features.is_demo_user = true;
    json_test::Rule rule;
    rule.features = features;
    // The smallest i64 is written as -9223372036854775807 - 1 because 9223372036854775808 alone
    // does not fit a signed 64-bit literal.
    const Case cases[] = {
        {"null mark writes null, omitted leaves out, default always", to_compact_json(bare),
         R"({"downloads":null,"name":"a","skip_args":false})"},
        {"all fields omitted", to_compact_json(json_test::Os{}), "{}"},
        {"null-marked fields of a present record", to_compact_json(rule),
         R"({"action":"allow","features":{"isDemoUser":true,"hasCustomResolution":null}})"},
        {"empty list", to_compact_json(std::vector<std::string>{}), "[]"},
        {"empty map", to_compact_json(std::unordered_map<std::string, std::string>{}), "{}"},
        {"integers",
         to_compact_json(
             json_test::Widths{-9223372036854775807 - 1, 18446744073709551615u, 7, 65535}),
         R"({"i64":-9223372036854775808,"u64":18446744073709551615,"u32":7,"u16":65535})"},
        {"untagged writes its alternative",
         to_compact_json(std::vector<json_test::Element>{
             {std::string("--x")}, {json_test::Class{{}, {std::vector<std::string>{"a"}}}}}),
         R"(["--x",{"rules":[],"value":["a"]}])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.name;
    }
}

TEST(JsonWriter, PrettyLayout) {
    // The pretty layout indents two spaces per level, puts ": " after each key and each element on
    // its own line, keeps empty objects and arrays as "{}" and "[]", and ends with no newline.
    auto value =
        parse_json<Value>(R"({"a":1,"b":[true,null,{"c":"x"}],"d":{},"e":[],"f":{"g":[[]]}})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_pretty_json(*value),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [\n"
              "    true,\n"
              "    null,\n"
              "    {\n"
              "      \"c\": \"x\"\n"
              "    }\n"
              "  ],\n"
              "  \"d\": {},\n"
              "  \"e\": [],\n"
              "  \"f\": {\n"
              "    \"g\": [\n"
              "      []\n"
              "    ]\n"
              "  }\n"
              "}");
    // A record with every field omitted is "{}" in the pretty layout too, and a plain string is
    // written with no layout at all.
    EXPECT_EQ(to_pretty_json(json_test::Os{}), "{}");
    EXPECT_EQ(to_pretty_json(std::string("a")), "\"a\"");
}

TEST(JsonWriter, WrittenDocumentReadsBackEqual) {
    // Fills every kind of field: a negative size, a quote and a newline inside a string, both
    // alternatives of Element and of ArgValue, an empty rule list, the widest unsigned values, and
    // an extra value with a repeated key.
    json_test::Version v;
    v.id = "1.20.1";
    json_test::Library full;
    full.name = "org:lib:1";
    full.downloads = json_test::Downloads{
        json_test::File{"abc", -1, "https://x/y.jar", "o/l/1/l-1.jar"},
        std::map<std::string, json_test::File>{{"natives-windows", {"d", 2, "u", std::nullopt}}}};
    full.rules = std::vector<json_test::Rule>{
        {json_test::Action::Disallow, json_test::Os{json_test::OsName::OsxArm64, "x86"},
         std::nullopt},
        {json_test::Action::Allow, json_test::Os{}, json_test::Features{false, std::nullopt}}};
    full.extract = json_test::Extract{{"META-INF/", "\"quoted\"\n"}};
    full.natives = std::unordered_map<std::string, std::string>{{"windows", "natives-windows"}};
    full.skip_args = true;
    json_test::Library bare;
    bare.name = "b";
    v.libraries = {full, bare};
    v.game = {{std::string("--username")},
              {json_test::Class{{{json_test::Action::Allow, std::nullopt, std::nullopt}},
                                {std::string("--demo")}}},
              {json_test::Class{{}, {std::vector<std::string>{"a", "b"}}}}};
    v.objects = {{"icons/icon.png", {"h1", 10, "u1", std::nullopt}}, {"x", {"h2", 0, "u2", "p"}}};
    v.widths = json_test::Widths{-5, 18446744073709551615u, 4294967295u, 1};
    v.extra =
        *parse_json<Value>(R"({"k":[1.5,-2,18446744073709551615,"s",null,{"k":false}],"k":1e300})");

    // Both layouts must read back into a record equal to the one written, so the reader has to
    // accept the pretty layout's whitespace.
    for (const std::string& written : {to_compact_json(v), to_pretty_json(v)}) {
        auto back = parse_json<json_test::Version>(written);
        ASSERT_TRUE(back.has_value()) << back.error().display() << "\n" << written;
        EXPECT_EQ(*back, v) << written;
    }
}

}  // namespace
