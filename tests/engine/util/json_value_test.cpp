// The generic value: kept as read, its accessors, and records read from a value.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/util/json_test_records.hpp"

namespace {

using engine::json::from_value;
using engine::json::parse_json;
using engine::json::to_compact_json;
using engine::json::to_value;
using engine::json::Value;

// The compact writing must equal the input byte for byte. So the object keeps its members in
// order, keeps both members under the repeated key "b", and keeps each number in the form it was
// read: -7 signed, the largest u64 unsigned, 2.5 floating.
TEST(JsonValue, KeepsOrderRepeatedKeysAndNumberForms) {
    const std::string document =
        R"({"b":1,"a":[true,null,-7,18446744073709551615,2.5,"x"],"b":{"c":""}})";
    auto value = parse_json<Value>(document);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_compact_json(*value), document);
    ASSERT_TRUE(value->is_object());
    EXPECT_EQ(value->as_object().size(), 3u);
    const Value* b = value->find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->is_object()) << "a repeated key finds the later member";
    EXPECT_EQ(value->find("missing"), nullptr);
    const Value::Array& a = value->find("a")->as_array();
    EXPECT_EQ(a[0].type(), Value::Type::boolean);
    EXPECT_EQ(a[1].type(), Value::Type::null);
    EXPECT_EQ(*a[2].signed_if(), -7);
    EXPECT_EQ(*a[3].unsigned_if(), 18446744073709551615u);
    EXPECT_EQ(*a[4].double_if(), 2.5);
    EXPECT_EQ(a[5].as_string(), "x");
    // Equality compares integers by value across signedness, so signed 3 equals unsigned 3, while
    // -1 and the largest u64 differ though they share a bit pattern; a floating 1.0 does not equal
    // an integer 1.
    const Value signed_three(std::int64_t{3}), unsigned_three(std::uint64_t{3});
    const Value minus_one(std::int64_t{-1}), unsigned_max(std::uint64_t{18446744073709551615u});
    const Value floating_one(1.0), integer_one(1);
    EXPECT_EQ(signed_three, unsigned_three);
    EXPECT_NE(minus_one, unsigned_max);
    EXPECT_NE(floating_one, integer_one);
}

TEST(JsonValue, FloatingPointSurvivesARoundTrip) {
    // One document covers floating extremes from the subnormal 5e-324 up to 1e300, with -0.0, 0.1
    // and whole-valued numbers. Its writing must read back equal, and every element must still be
    // floating, so 1.0 and 123456789012345680000.0 do not become integers.
    for (const char* document : {"[1.0,-0.0,1e300,1.5e-7,0.1,123456789012345680000.0,5e-324]"}) {
        auto value = parse_json<Value>(document);
        ASSERT_TRUE(value.has_value());
        auto again = parse_json<Value>(to_compact_json(*value));
        ASSERT_TRUE(again.has_value()) << to_compact_json(*value);
        EXPECT_EQ(*again, *value) << to_compact_json(*value);
        for (const Value& v : again->as_array()) EXPECT_TRUE(v.double_if() != nullptr);
    }
}

TEST(JsonValue, RecordsFromAValue) {
    struct Case {
        const char* name;
        const char* document;
        std::string expected;  // "ok " + the record written back, or the failure message
    };
    // from_value takes a record as an object or as an array by field position, and takes an
    // enumeration as a one-key object whose value is null; each failure here is compared by its
    // message alone.
    const Case cases[] = {
        {"object", R"({"action":"disallow","os":{"name":"osx"}})",
         R"(ok {"action":"disallow","os":{"name":"osx"}})"},
        {"array form", R"(["allow",null,[true,null]])",
         R"(ok {"action":"allow","features":{"isDemoUser":true,"hasCustomResolution":null}})"},
        {"one-key object enumeration", R"({"action":{"allow":null}})", R"(ok {"action":"allow"})"},
        {"missing field", R"({"os":{}})", "missing field `action`"},
        {"duplicate field", R"({"action":"allow","action":"allow"})", "duplicate field `action`"},
        {"wrong kind", R"({"action":"allow","os":"x"})",
         R"(invalid type: string "x", expected struct Os)"},
        {"unknown variant", R"({"action":"deny"})",
         "unknown variant `deny`, expected `allow` or `disallow`"},
        {"enumeration of another kind", R"({"action":1})", "expected value"},
        {"short array", "[]", "invalid length 0, expected struct Rule with 3 elements"},
    };
    for (const Case& c : cases) {
        auto value = parse_json<Value>(c.document);
        ASSERT_TRUE(value.has_value()) << c.name;
        auto rule = from_value<json_test::Rule>(*value);
        std::string got = rule ? "ok " + to_compact_json(*rule) : rule.error().message;
        EXPECT_EQ(got, c.expected) << c.name;
        if (!rule) {
            EXPECT_EQ(rule.error().display(), c.expected + " at line 0 column 0") << c.name;
        }
    }

    // Fields are read in order and the first bad one stops the read: i64 and u64 pass, and u32
    // gets 2^32, one past its range.
    auto widths = parse_json<Value>(R"({"i64":-1,"u64":1,"u32":4294967296})");
    auto read = from_value<json_test::Widths>(*widths);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "invalid value: integer `4294967296`, expected u32");
    // Value(-1) is a signed integer that u64 refuses as out of range, while i64 refuses 0.5 as the
    // wrong type instead of rounding it.
    const Value minus_one(-1), half(0.5);
    EXPECT_EQ(from_value<std::uint64_t>(minus_one).error().message,
              "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(from_value<std::int64_t>(half).error().message,
              "invalid type: floating point `0.5`, expected i64");
}

TEST(JsonValue, MinusZeroKeptAsReadIsZeroToIntegerFieldsAndWritesBackAsRead) {
    // The four forms of zero read as three kinds: -0 signed, -0.0 and -0e0 floating, 0 unsigned.
    // Writing turns -0e0 into -0.0, and a second read equals the first and keeps -0 signed.
    auto value = parse_json<Value>("[-0,-0.0,-0e0,0]");
    ASSERT_TRUE(value.has_value());
    const Value::Array& a = value->as_array();
    EXPECT_EQ(a[0].type(), Value::Type::signed_integer);
    EXPECT_EQ(a[1].type(), Value::Type::floating);
    EXPECT_EQ(a[2].type(), Value::Type::floating);
    EXPECT_EQ(a[3].type(), Value::Type::unsigned_integer);
    const std::string written = to_compact_json(*value);
    EXPECT_EQ(written, "[-0,-0.0,-0.0,0]");
    auto again = parse_json<Value>(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *value);
    EXPECT_EQ(again->as_array()[0].type(), Value::Type::signed_integer);
    EXPECT_EQ(to_compact_json(Value(0)), "0") << "a zero built in code is a plain one";
    // To anything but an integer field it is the -0.0 a read from the text names.
    EXPECT_EQ(from_value<std::string>(a[0]).error().message,
              "invalid type: floating point `-0.0`, expected a string");

    struct Case {
        const char* name;
        const char* document;
        std::string expected;  // "ok " + the record written back, or the failure message
    };
    // Integer fields of every width accept -0 as 0, but a floating minus zero is refused whether
    // it has a fraction or an exponent, and the message names the first field that holds it.
    const Case cases[] = {
        {"every width", R"({"i64":-0,"u64":-0,"u32":-0,"u16":-0})",
         R"(ok {"i64":0,"u64":0,"u32":0,"u16":0})"},
        {"fraction", R"({"u64":-0,"u32":-0.0})",
         "invalid type: floating point `-0.0`, expected u32"},
        {"exponent", R"({"i64":-0,"u16":-0e0})",
         "invalid type: floating point `-0.0`, expected u16"},
    };
    for (const Case& c : cases) {
        auto read = parse_json<Value>(c.document);
        ASSERT_TRUE(read.has_value()) << c.name;
        auto widths = from_value<json_test::Widths>(*read);
        std::string got = widths ? "ok " + to_compact_json(*widths) : widths.error().message;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(JsonValue, RecordToValue) {
    // os has an arch but no name, and features is empty; both omitted marks leave them out of the
    // written value, and the value reads back equal to the record.
    json_test::Rule rule{json_test::Action::Disallow, json_test::Os{std::nullopt, "x86"},
                         std::nullopt};
    Value value = to_value(rule);
    EXPECT_EQ(to_compact_json(value), R"({"action":"disallow","os":{"arch":"x86"}})");
    EXPECT_EQ(value.find("os")->find("arch")->as_string(), "x86");
    auto back = from_value<json_test::Rule>(value);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, rule);
}

}  // namespace

namespace {

// Reads in binary mode, so the reader gets the bytes exactly as they are on disk.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The publisher's real documents: each reads, and what it writes reads back the same.
TEST(JsonValue, RealDocumentsReadAndReadBackEqual) {
    // VK_REAL_DOCS comes from the build. The error_code overloads keep a missing or unreadable
    // folder from throwing, and an absent folder skips the test.
    const std::filesystem::path folder = VK_REAL_DOCS;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) GTEST_SKIP() << "no real documents here";
    int documents = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".json") continue;
        const std::string name = entry.path().filename().string();
        auto value = parse_json<Value>(read_file(entry.path()));
        ASSERT_TRUE(value.has_value()) << name << ": " << value.error().display();
        auto again = parse_json<Value>(to_compact_json(*value));
        ASSERT_TRUE(again.has_value()) << name;
        EXPECT_EQ(*again, *value) << name;
        ++documents;
    }
    // At least one document must be read, so a folder holding no .json files fails instead of
    // passing empty.
    EXPECT_GT(documents, 0);
}

}  // namespace
