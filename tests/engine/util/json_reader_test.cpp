// The JSON reader on records: both record forms, every failure text, nesting, integer widths.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/util/json_test_records.hpp"

namespace {

using json_test::outcome;

// Each row holds a label that is printed with any mismatch, the input text, and the exact string
// that outcome must return for it.
struct Case {
    const char* name;
    std::string document;
    std::string expected;  // "ok " + the record written back, or the failure's display text
};

// Builds depth opening brackets, then inner, then depth closing brackets: nested(3) is "[[[]]]"
// and nested(2, "x") is "[[x]]". The cast turns the int into the size_t count the string
// constructor takes, so depth must not be negative.
std::string nested(int depth, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

// A Library reads from an object with named keys or from a positional array of six elements whose
// last may be left out. Writing back always uses the object form with downloads, name and
// skip_args present, and other optional fields only when given, so an empty rules list survives
// but an absent one does not. Positions land where reading stopped: a repeated key at its closing
// quote (column 18), a missing field at the closing brace, and a seventh array element at its own
// byte (column 32).
TEST(JsonReader, LibraryRecordInBothForms) {
    const Case cases[] = {
        {"minimal object", R"({"name":"a"})",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"downloads null", R"({"downloads":null,"name":"a"})",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"escaped key matches", R"({"n\u0061me":"a"})",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"unlisted keys skipped", R"({"Name":"b","name":"a","x":{"y":[1,{"z":null}]}})",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"full object",
         R"({"downloads":{"artifact":{"sha1":"s","size":5,"url":"u","path":"p"},"classifiers":{"natives-windows":{"sha1":"t","size":6,"url":"v"}}},"name":"a","rules":[{"action":"allow","os":{"name":"windows"}}],"extract":{"exclude":["META-INF/"]},"natives":{"windows":"natives-windows"},"skip_args":true})",
         R"(ok {"downloads":{"artifact":{"sha1":"s","size":5,"url":"u","path":"p"},"classifiers":{"natives-windows":{"sha1":"t","size":6,"url":"v","path":null}}},"name":"a","rules":[{"action":"allow","os":{"name":"windows"}}],"extract":{"exclude":["META-INF/"]},"natives":{"windows":"natives-windows"},"skip_args":true})"},
        {"array of 6", R"([null,"a",[],null,null,true])",
         R"(ok {"downloads":null,"name":"a","rules":[],"skip_args":true})"},
        {"array of 5 defaults the last", R"([null,"a",null,null,null])",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"array of 4", R"([null,"a",null,null])",
         "invalid length 4, expected struct Library with 6 elements at line 1 column 20"},
        {"empty array", "[]",
         "invalid length 0, expected struct Library with 6 elements at line 1 column 2"},
        {"array of 7", R"([null,"a",null,null,null,false,1])",
         "trailing characters at line 1 column 32"},
        {"array with trailing comma", R"([null,"a",null,null,null,false,])",
         "trailing comma at line 1 column 32"},
        {"nested record in array form", R"({"name":"a","extract":[["x"]]})",
         R"(ok {"downloads":null,"name":"a","extract":{"exclude":["x"]},"skip_args":false})"},
        {"duplicate field", R"({"name":"a","name":"b"})",
         "duplicate field `name` at line 1 column 18"},
        {"empty object", "{}", "missing field `name` at line 1 column 2"},
        {"only a capitalised key", R"({"Name":"a"})", "missing field `name` at line 1 column 12"},
        {"null where required", R"({"name":null})",
         "invalid type: null, expected a string at line 1 column 12"},
        {"number for a record", "5",
         "invalid type: integer `5`, expected struct Library at line 1 column 1"},
        {"string for a record", R"("x")",
         R"(invalid type: string "x", expected struct Library at line 1 column 3)"},
        {"flag of wrong kind", R"({"name":"a","skip_args":"yes"})",
         R"(invalid type: string "yes", expected a boolean at line 1 column 29)"},
        {"skip_args null", R"({"name":"a","skip_args":null})",
         "invalid type: null, expected a boolean at line 1 column 28"},
        {"list of wrong kind", R"({"name":"a","rules":{}})",
         "invalid type: map, expected a sequence at line 1 column 20"},
        {"map of wrong kind", R"({"name":"a","natives":[]})",
         "invalid type: sequence, expected a map at line 1 column 22"},
    };
    // Streaming the case name makes a failing row identify itself, and the loop goes on through
    // every later row after a mismatch.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<json_test::Library>(c.document), c.expected) << c.name;
    }
}

// An action is a lowercase string or a one-key object whose value is null. Any other JSON kind
// there fails with "expected value" at the value's first byte (column 11), not with a type
// message. A null optional field, including an enumerated os name, reads as absent, and a features
// object writes back every known flag, with missing ones as null.
TEST(JsonReader, RulesAndEnumerations) {
    const Case cases[] = {
        {"only action", R"({"action":"allow"})", R"(ok {"action":"allow"})"},
        {"os and features null", R"({"action":"allow","os":null,"features":null})",
         R"(ok {"action":"allow"})"},
        {"empty os", R"({"action":"disallow","os":{}})", R"(ok {"action":"disallow","os":{}})"},
        {"one feature", R"({"action":"allow","features":{"isDemoUser":true}})",
         R"(ok {"action":"allow","features":{"isDemoUser":true,"hasCustomResolution":null}})"},
        {"unknown os key skipped", R"({"action":"allow","os":{"version":"^10\\."}})",
         R"(ok {"action":"allow","os":{}})"},
        {"one-key object form", R"({"action":{"allow":null}})", R"(ok {"action":"allow"})"},
        {"capitalised text", R"({"action":"Allow"})",
         "unknown variant `Allow`, expected `allow` or `disallow` at line 1 column 17"},
        {"unlisted os name", R"({"action":"allow","os":{"name":"beos"}})",
         "unknown variant `beos`, expected one of `linux`, `osx`, `osx-arm64`, `windows`, "
         "`linux-arm64`, `linux-arm32` at line 1 column 37"},
        {"action null", R"({"action":null})", "expected value at line 1 column 11"},
        {"action number", R"({"action":5})", "expected value at line 1 column 11"},
        {"action list", R"({"action":["allow"]})", "expected value at line 1 column 11"},
        {"object form with a value", R"({"action":{"allow":1}})",
         "invalid type: integer `1`, expected unit at line 1 column 20"},
        {"object form with two keys", R"({"action":{"allow":null,"deny":null}})",
         "expected value at line 1 column 24"},
        {"object form unlisted", R"({"action":{"permit":null}})",
         "unknown variant `permit`, expected `allow` or `disallow` at line 1 column 19"},
        {"optional enumeration null", R"({"action":"allow","os":{"name":null}})",
         R"(ok {"action":"allow","os":{}})"},
        {"missing action", R"({"os":{}})", "missing field `action` at line 1 column 9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<json_test::Rule>(c.document), c.expected) << c.name;
    }
}

// A game entry is a plain string or a conditional, given either as an object with rules and value
// or as a two-element array, whose value is a string or a list of strings. When the buffered entry
// fits neither, the inner message is dropped and the failure is placed at the entry's last byte:
// column 19 for the 5 in [5], or 61 for the conditional's closing brace. A syntax error inside the
// entry is reported unchanged.
TEST(JsonReader, UntaggedAlternatives) {
    const Case cases[] = {
        {"plain and conditional",
         R"({"id":"v","game":["--a",{"rules":[{"action":"allow"}],"value":"x"},{"rules":[],"value":["y","z"]}]})",
         R"(ok {"id":"v","libraries":[],"game":["--a",{"rules":[{"action":"allow"}],"value":"x"},{"rules":[],"value":["y","z"]}],"objects":{},"extra":null})"},
        {"two-element array is a class", R"({"id":"v","game":[[[],"x"]]})",
         R"(ok {"id":"v","libraries":[],"game":[{"rules":[],"value":"x"}],"objects":{},"extra":null})"},
        {"empty value list", R"({"id":"v","game":[{"rules":[],"value":[]}]})",
         R"(ok {"id":"v","libraries":[],"game":[{"rules":[],"value":[]}],"objects":{},"extra":null})"},
        {"number entry", R"({"id":"v","game":[5]})",
         "data did not match any variant of untagged enum Element at line 1 column 19"},
        {"null entry", R"({"id":"v","game":["a",null]})",
         "data did not match any variant of untagged enum Element at line 1 column 26"},
        {"inner enumeration failure replaced",
         R"({"id":"v","game":[{"rules":[{"action":"permit"}],"value":"x"}]})",
         "data did not match any variant of untagged enum Element at line 1 column 61"},
        {"inner os name failure replaced",
         R"({"id":"v","game":[{"rules":[{"action":"allow","os":{"name":"beos"}}],"value":"x"}]})",
         "data did not match any variant of untagged enum Element at line 1 column 81"},
        {"value of wrong kind", R"({"id":"v","game":[{"rules":[],"value":5}]})",
         "data did not match any variant of untagged enum Element at line 1 column 40"},
        {"syntax failure inside is not replaced",
         R"({"id":"v","game":[{"rules":[],"value":"x",}]})", "trailing comma at line 1 column 43"},
    };
    // Only id is given in these documents; the written-back text shows that libraries, game and
    // objects default to empty and extra to null.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<json_test::Version>(c.document), c.expected) << c.name;
    }
}

// size is a signed 64-bit field, so -1 reads, while fractions, strings, null and booleans fail as
// wrong types. A number with an exponent counts as floating point even when whole: 1e2 is reported
// as 100.0. One past the i64 maximum still fits an unsigned 64-bit integer, so it fails as an
// invalid value rather than a wrong type.
TEST(JsonReader, IntegerWidths) {
    const Case cases[] = {
        {"i64 -1", R"({"sha1":"s","size":-1,"url":"u"})",
         R"(ok {"sha1":"s","size":-1,"url":"u","path":null})"},
        {"i64 1.5", R"({"sha1":"s","size":1.5,"url":"u"})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
        {"i64 string", R"({"sha1":"s","size":"12","url":"u"})",
         R"(invalid type: string "12", expected i64 at line 1 column 23)"},
        {"i64 max+1", R"({"sha1":"s","size":9223372036854775808,"url":"u"})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
        {"i64 exponent", R"({"sha1":"s","size":1e2,"url":"u"})",
         "invalid type: floating point `100.0`, expected i64 at line 1 column 22"},
        {"i64 minus zero", R"({"sha1":"s","size":-0,"url":"u"})",
         R"(ok {"sha1":"s","size":0,"url":"u","path":null})"},
        {"i64 null", R"({"sha1":"s","size":null,"url":"u"})",
         "invalid type: null, expected i64 at line 1 column 23"},
        {"i64 flag", R"({"sha1":"s","size":true,"url":"u"})",
         "invalid type: boolean `true`, expected i64 at line 1 column 23"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<json_test::File>(c.document), c.expected) << c.name;
    }

    // Widths holds one signed and three unsigned integers, each defaulting to 0, and its array
    // form fills i64, u64, u32 and u16 in that order. Integers that fit no 64-bit type are read as
    // doubles, so -9223372036854775809 and 18446744073709551616 fail as floating point with the
    // rounded value shown. Values inside u64 but above a narrower target fail as invalid values at
    // their last digit. A minus zero with no fraction or exponent reads as 0 everywhere, while
    // -0.0 fails as floating point.
    const Case widths[] = {
        {"limits",
         R"({"i64":-9223372036854775808,"u64":18446744073709551615,"u32":4294967295,"u16":65535})",
         R"(ok {"i64":-9223372036854775808,"u64":18446744073709551615,"u32":4294967295,"u16":65535})"},
        {"i64 max", R"({"i64":9223372036854775807})",
         R"(ok {"i64":9223372036854775807,"u64":0,"u32":0,"u16":0})"},
        {"i64 below min", R"({"i64":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 27"},
        {"u64 max+1 reads as floating point", R"({"u64":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
        {"u64 negative", R"({"u64":-1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        {"u32 max+1", R"({"u32":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {"u32 negative", R"({"u32":-5})",
         "invalid value: integer `-5`, expected u32 at line 1 column 9"},
        {"u16 max+1", R"({"u16":65536})",
         "invalid value: integer `65536`, expected u16 at line 1 column 12"},
        {"u16 fraction", R"({"u16":1.0})",
         "invalid type: floating point `1.0`, expected u16 at line 1 column 10"},
        {"minus zero in every width", R"({"i64":-0,"u64":-0,"u32":-0,"u16":-0})",
         R"(ok {"i64":0,"u64":0,"u32":0,"u16":0})"},
        {"minus zero with a fraction after a plain one", R"({"u64":-0,"u32":-0.0})",
         "invalid type: floating point `-0.0`, expected u32 at line 1 column 20"},
        {"array form", "[1,2,3,4]", R"(ok {"i64":1,"u64":2,"u32":3,"u16":4})"},
    };
    for (const Case& c : widths) {
        EXPECT_EQ(outcome<json_test::Widths>(c.document), c.expected) << c.name;
    }

    // A value kept as read holds -0 as read, and writes it back so.
    EXPECT_EQ(outcome<json_test::Version>(R"({"id":"v","widths":{"u16":-0},"extra":[-0,0]})"),
              R"(ok {"id":"v","libraries":[],"game":[],"objects":{},)"
              R"("widths":{"i64":0,"u64":0,"u32":0,"u16":0},"extra":[-0,0]})");
}

// Records treat a repeated field as an error, but inside a map a repeated key replaces the earlier
// value.
TEST(JsonReader, MapsKeepTheLaterOfRepeatedKeys) {
    EXPECT_EQ(
        outcome<json_test::Version>(
            R"({"id":"v","objects":{"a":{"sha1":"1","size":1,"url":"u","path":"p"},"a":{"sha1":"2","size":2,"url":"w"}}})"),
        R"(ok {"id":"v","libraries":[],"game":[],"objects":{"a":{"sha1":"2","size":2,"url":"w","path":null}},"extra":null})");
    // A map read as the whole document follows the same rule: "b" first holds 1 and ends holding
    // 3. std::map orders the keys, so the comparison does not depend on input order.
    auto map =
        engine::json::parse_json<std::map<std::string, std::uint16_t>>(R"({"b":1,"a":2,"b":3})");
    // ASSERT stops the test before *map is dereferenced when reading failed.
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map, (std::map<std::string, std::uint16_t>{{"a", 2}, {"b", 3}}));
}

// An object of `count` members "n0", "n1", ...; every seventh member repeats the name of the
// one three before it with another value, so repeated names fall on both sides of the points
// where a map sized by the text reserves its table.
std::string members(int count) {
    std::string out = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        // For i = 6, 13, 20 and so on, the name is i - 3, so n3, n10 and n17 appear twice.
        // members(8) therefore has seven distinct names, n0 to n5 and n7, and n3 ends holding the
        // record with size 6 because the later key wins.
        int name = i % 7 == 6 ? i - 3 : i;
        // Each value is a File with sha1 "s" plus i, size i and url "u", so the surviving copy of
        // a repeated name can be told apart by its size.
        out += "\"n" + std::to_string(name) + "\": {\"sha1\": \"s" + std::to_string(i) +
               "\", \"size\": " + std::to_string(i) + ", \"url\": \"u\"}";
    }
    // A count of 0 yields "{}".
    return out + "}";
}

// Reads the document as Index and copies its objects into a std::map, so the sized and grown
// indexes compare equal whatever order their tables iterate in.
template <class Index>
std::map<std::string, json_test::File> sorted_objects(const std::string& document) {
    auto read = engine::json::parse_json<Index>(document);
    // The streamed message is evaluated only when the check fails, so error() is called only when
    // there is no value.
    EXPECT_TRUE(read.has_value()) << read.error().display();
    // On failure an empty map is returned, and the failure has already been recorded; for count 0
    // that record is the only sign, since the expected map is empty too.
    if (!read) return {};
    return {read->objects.begin(), read->objects.end()};
}

TEST(JsonReader, MapSizedByTheTextReadsAsAGrownOne) {
    // The counts cover an empty map, a single member, the first repeated name at member 6 (counts
    // 7, 8 and 9), and large maps.
    for (int count : {0, 1, 7, 8, 9, 64, 3000, 40000}) {
        const std::string objects = members(count);
        // The reference result comes from reading the bare object text as a std::map, which keeps
        // the later of repeated names.
        auto expected = engine::json::parse_json<std::map<std::string, json_test::File>>(objects);
        ASSERT_TRUE(expected.has_value()) << count;
        // The map appears as the last member, before a short member, and before a 100000-byte
        // string, so the amount of text after it varies widely while the expected contents stay
        // the same.
        const std::string documents[] = {
            R"({"objects":)" + objects + "}",
            R"({"objects": )" + objects + R"(, "tail": "t"})",
            // Much more text after the map than in it: the reserve estimate overshoots.
            R"({"objects":)" + objects + R"(,"x":")" + std::string(100000, 'x') + R"("})",
        };
        for (const std::string& document : documents) {
            // Both index types must match the reference for every count and every document.
            EXPECT_EQ(sorted_objects<json_test::SizedIndex>(document), *expected) << count;
            EXPECT_EQ(sorted_objects<json_test::GrownIndex>(document), *expected) << count;
        }
    }
}

// The table follows the members the map has read, not the text after it: a few members
// before a long unlisted value get a table for a few (room for at most sixteen times the
// members read, a fifth full: 80 buckets a member), and a map that fills its document
// still gets one sized ahead, well under its grown fill.
TEST(JsonReader, MapSizedByTheTextReservesForItsOwnMembers) {
    // 16 << 20 is 16777216 bytes of 'x', so a table sized from the remaining text would far exceed
    // any bound tied to the member count.
    const std::string tail(16 << 20, 'x');
    for (int count : {8, 9, 64, 600}) {
        auto read = engine::json::parse_json<json_test::SizedIndex>(
            R"({"objects":)" + members(count) + R"(,"x":")" + tail + R"("})");
        ASSERT_TRUE(read.has_value()) << count << ": " << read.error().display();
        // With count 8, at most 800 buckets are allowed; 100 per member leaves room above the 80
        // per member named above.
        EXPECT_LE(read->objects.bucket_count(), 100u * static_cast<unsigned>(count)) << count;
    }
    // Here the map is the whole document apart from its wrapper, so the text and the members agree
    // on the size.
    for (int count : {600, 5000, 40000}) {
        const std::string document = R"({"objects":)" + members(count) + "}";
        auto read = engine::json::parse_json<json_test::SizedIndex>(document);
        ASSERT_TRUE(read.has_value()) << count << ": " << read.error().display();
        // A load factor under 0.5 at 600, 5000 and 40000 members marks a table reserved ahead
        // rather than one grown while inserting.
        EXPECT_LT(read->objects.load_factor(), 0.5f) << count;
    }
}

// Each broken document is read by both index types, and the sized one must fail with exactly the
// grown one's message, position included.
TEST(JsonReader, MapSizedByTheTextFailsAsAGrownOne) {
    // Twenty members include repeated names at members 6 and 13, which reuse n3 and n10.
    const std::string good = members(20);
    // Dropping the final '}' leaves the map open, so a case can append more members or stray text
    // to it.
    const std::string last = good.substr(0, good.size() - 1);  // without the closing brace
    // In the last case a 0xFF byte sits in a key after two line breaks, so both reads must count
    // lines the same way.
    const std::string cases[] = {
        R"({"objects":)" + good,                                       // text ends in the record
        R"({"objects":)" + last,                                       // text ends in the map
        R"({"objects":)" + last + ",}}",                               // trailing comma
        R"({"objects":)" + last + R"(, "n99" {}}})",                   // colon missing
        R"({"objects":)" + last + R"(, "n99": {"sha1": "s"}}})",       // required field missing
        R"({"objects":)" + last + R"(, "n99": 5}})",                   // value of the wrong kind
        R"({"objects":)" + last + R"(, 7: {}}})",                      // key not a string
        R"({"objects":)" + good + R"(, "objects": {}})",               // record key repeated
        R"({"objects":{"a": {"sha1": "s", "size": 1, "url": "u"}},)",  // fewer than the sample
        "{\"objects\":\n" + last + ",\n\"n\xFF\": {}}}",               // bad text on a later line
    };
    for (const std::string& document : cases) {
        std::string sized = json_test::outcome<json_test::SizedIndex>(document);
        // Checking the prefix catches a sized read that succeeds wrongly, even when the grown read
        // would produce the same text.
        EXPECT_FALSE(sized.starts_with("ok ")) << document;
        EXPECT_EQ(sized, json_test::outcome<json_test::GrownIndex>(document)) << document;
    }
}

// Keys in declaration order, strings of plain ASCII and short non-negative integers are taken
// in one step; every other spelling next to them must read, and fail, as it always did.
TEST(JsonReader, ShortcutsReadAsTheFullPath) {
    // The File cases take sha1, size and url in that order, then depart from it: keys reversed,
    // the due key escaped, and keys sharing a prefix with it. Long plain strings are followed by
    // an escape, a non-ASCII character, bad UTF-8, a control byte, or the end of text after 15 or
    // 16 bytes. Integers of 19, 20 and 21 digits straddle the limits: 19 fits i64, 20 fits only
    // u64 and fails as an invalid value, and 21 fits neither and is read as the double
    // 1.2345678901234568e20.
    const Case files[] = {
        {"keys in order", R"({"sha1":"s","size":1,"url":"u"})",
         R"(ok {"sha1":"s","size":1,"url":"u","path":null})"},
        {"keys reversed", R"({"url":"u","size":1,"sha1":"s"})",
         R"(ok {"sha1":"s","size":1,"url":"u","path":null})"},
        {"due key escaped", R"({"sh\u00611":"s","size":1,"url":"u"})",
         R"(ok {"sha1":"s","size":1,"url":"u","path":null})"},
        {"longer key with the due key as prefix", R"({"sha1x":1,"sha1":"s","size":1,"url":"u"})",
         R"(ok {"sha1":"s","size":1,"url":"u","path":null})"},
        {"prefix of the due key", R"({"sha":"s","size":1,"url":"u"})",
         "missing field `sha1` at line 1 column 30"},
        {"due key in capitals", R"({"SHA1":"s","size":1,"url":"u"})",
         "missing field `sha1` at line 1 column 31"},
        {"due key repeated", R"({"sha1":"s","sha1":"t"})",
         "duplicate field `sha1` at line 1 column 18"},
        {"repeated after a skipped key", R"({"sha1":"s", "x":0, "sha1" :"t"})",
         "duplicate field `sha1` at line 1 column 27"},
        {"text ends inside the due key", R"({"sha1":"s","si)",
         "EOF while parsing a string at line 1 column 15"},
        {"text ends after the due key", R"({"sha1":"s","size")",
         "EOF while parsing an object at line 1 column 18"},
        {"text ends before the due key's quote", R"({"sha1":"s","size)",
         "EOF while parsing a string at line 1 column 17"},
        {"plain strings of 16, 29 and 40 bytes",
         R"({"sha1":"0123456789abcdef0123456789abcdef01234567","size":1,"url":"https://files.test/client.jar","path":"0123456789abcdef"})",
         R"(ok {"sha1":"0123456789abcdef0123456789abcdef01234567","size":1,"url":"https://files.test/client.jar","path":"0123456789abcdef"})"},
        {"escape after a plain run", R"({"sha1":"0123456789abcdef0123\"x","size":1,"url":"u"})",
         R"(ok {"sha1":"0123456789abcdef0123\"x","size":1,"url":"u","path":null})"},
        {"non-ASCII after a plain run",
         R"({"sha1":"0123456789abcdef0123\u00e9","size":1,"url":"u"})",
         R"(ok {"sha1":"0123456789abcdef0123é","size":1,"url":"u","path":null})"},
        {"text ends after 16 plain bytes", R"({"sha1":"0123456789abcdef)",
         "EOF while parsing a string at line 1 column 25"},
        {"text ends after 15 plain bytes", R"({"sha1":"0123456789abcde)",
         "EOF while parsing a string at line 1 column 24"},
        {"bad UTF-8 after a plain run",
         "{\"sha1\":\"0123456789abcdef0123456789\xFF\",\"size\":1,\"url\":\"u\"}",
         "invalid unicode code point at line 1 column 37"},
        {"control byte after a plain run",
         "{\"sha1\":\"0123456789abcdef0123456789\x01\",\"size\":1,\"url\":\"u\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 36"},
        {"zero", R"({"sha1":"s","size":0,"url":"u"})",
         R"(ok {"sha1":"s","size":0,"url":"u","path":null})"},
        {"two zeros", R"({"sha1":"s","size":00,"url":"u"})", "invalid number at line 1 column 21"},
        {"fraction", R"({"sha1":"s","size":0.5,"url":"u"})",
         "invalid type: floating point `0.5`, expected i64 at line 1 column 22"},
        {"exponent", R"({"sha1":"s","size":1e5,"url":"u"})",
         "invalid type: floating point `100000.0`, expected i64 at line 1 column 22"},
        {"19 digits", R"({"sha1":"s","size":1234567890123456789,"url":"u"})",
         R"(ok {"sha1":"s","size":1234567890123456789,"url":"u","path":null})"},
        {"20 digits", R"({"sha1":"s","size":12345678901234567890,"url":"u"})",
         "invalid value: integer `12345678901234567890`, expected i64 at line 1 column 39"},
        {"21 digits", R"({"sha1":"s","size":123456789012345678901,"url":"u"})",
         "invalid type: floating point `1.2345678901234568e20`, expected i64 at line 1 column 40"},
        {"text ends after a number", R"({"sha1":"s","size":5)",
         "EOF while parsing an object at line 1 column 20"},
        {"letter after a number", R"({"sha1":"s","size":5x})",
         "expected `,` or `}` at line 1 column 21"},
        {"text ends after the point", R"({"sha1":"s","size":1.)",
         "EOF while parsing a value at line 1 column 21"},
        {"text ends after the exponent mark", R"({"sha1":"s","size":12E)",
         "invalid number at line 1 column 22"},
    };
    for (const Case& c : files) {
        EXPECT_EQ(outcome<json_test::File>(c.document), c.expected) << c.name;
    }
    // 9999999999999999999 fits u64 in 19 digits. The u32 overflow after it checks that the
    // position stays right past a long number: column 43 is the last digit of 4294967296.
    const Case widths[] = {
        {"largest u64 and u16", R"({"u64":18446744073709551615,"u16":65535})",
         R"(ok {"i64":0,"u64":18446744073709551615,"u32":0,"u16":65535})"},
        {"19 nines, then u32 too large", R"({"u64":9999999999999999999,"u32":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 43"},
        {"leading zero", R"({"u64":018})", "invalid number at line 1 column 9"},
    };
    for (const Case& c : widths) {
        EXPECT_EQ(outcome<json_test::Widths>(c.document), c.expected) << c.name;
    }
}

TEST(JsonReader, SyntaxFailures) {
    const Case cases[] = {
        {"list ends", "[1", "EOF while parsing a list at line 1 column 2"},
        {"object ends", R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {"string ends", R"(["abc)", "EOF while parsing a string at line 1 column 5"},
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"only white space", " \n ", "EOF while parsing a value at line 2 column 1"},
        {"value after comma ends", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"colon missing", R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"list comma missing", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"object comma missing", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"misspelt true", "[tru]", "expected ident at line 1 column 5"},
        {"misspelt null", "[nil]", "expected ident at line 1 column 3"},
        {"no value", "[1,]]", "trailing comma at line 1 column 4"},
        {"not a value", "[x]", "expected value at line 1 column 2"},
        {"byte-order mark", "\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"form feed is no white space", "\f[]", "expected value at line 1 column 1"},
        {"invalid escape", R"(["\x"])", "invalid escape at line 1 column 4"},
        {"short hex escape", R"(["\u12"])", "invalid escape at line 1 column 7"},
        {"leading zero", "[01]", "invalid number at line 1 column 3"},
        {"lone minus", "[-]", "invalid number at line 1 column 3"},
        {"fraction without digits", "[1.]", "invalid number at line 1 column 4"},
        {"exponent without digits", "[1e]", "invalid number at line 1 column 4"},
        {"beyond double", "[1e400]", "number out of range at line 1 column 6"},
        {"long integer beyond double", "[" + std::string(400, '9') + "]",
         "number out of range at line 1 column 401"},
        {"invalid utf-8", "[\"a\xFF\"]", "invalid unicode code point at line 1 column 5"},
        {"overlong utf-8", "[\"\xC0\xAF\"]", "invalid unicode code point at line 1 column 5"},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]",
         "invalid unicode code point at line 1 column 6"},
        {"control character", "[\"a\x01\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"raw line feed in string", "[\"a\nb\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"key not a string", "{1:2}", "key must be a string at line 1 column 2"},
        {"low surrogate alone", R"(["\udc00"])",
         "lone leading surrogate in hex escape at line 1 column 8"},
        {"high then not low", R"(["\ud800\u0041"])",
         "lone leading surrogate in hex escape at line 1 column 14"},
        {"high then text", R"(["\ud800x"])", "unexpected end of hex escape at line 1 column 9"},
        {"high then other escape", R"(["\ud800\n"])",
         "unexpected end of hex escape at line 1 column 10"},
        {"list trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"object trailing comma", R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"trailing characters", "[1] x", "trailing characters at line 1 column 5"},
        {"second document", "{} {}", "trailing characters at line 1 column 4"},
        {"position on a later line", "{\n  \"a\": x\n}", "expected value at line 2 column 8"},
    };
    // Reading into a generic Value keeps these syntax checks apart from any record's field rules.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<engine::json::Value>(c.document), c.expected) << c.name;
    }
}

// Values under unlisted keys are skipped, yet every syntax rule still applies, including numbers
// too large for a double. Depth is not counted while skipping, so 300 levels pass. 1e-400
// underflows to zero without error, which leaves the failure at the later 1e400, whose last digit
// is column 32.
TEST(JsonReader, SyntaxOfSkippedValuesIsChecked) {
    const Case cases[] = {
        {"skipped nesting is not counted", R"({"name":"a","x":)" + nested(300) + "}",
         R"(ok {"downloads":null,"name":"a","skip_args":false})"},
        {"skipped number beyond double", R"({"name":"a","x":1e400})",
         "number out of range at line 1 column 21"},
        {"skipped negative beyond double", R"({"name":"a","x":-1e400})",
         "number out of range at line 1 column 22"},
        {"skipped integer beyond double", R"({"name":"a","x":)" + std::string(400, '9') + "}",
         "number out of range at line 1 column 416"},
        {"skipped underflow reads as zero", R"({"name":"a","x":1e-400,"y":1e400})",
         "number out of range at line 1 column 32"},
        {"beyond double deep in a skipped value", R"({"name":"a","x":[0,{"y":1e400}]})",
         "number out of range at line 1 column 29"},
        {"beyond double skipped in a list's record",
         R"({"name":"a","rules":[{"action":"allow","x":1e400}]})",
         "number out of range at line 1 column 48"},
        {"beyond double skipped in a map's record",
         R"({"name":"a","downloads":{"classifiers":{"c":{"sha1":"s","size":1,"url":"u","x":1e400}}}})",
         "number out of range at line 1 column 84"},
        {"skipped trailing comma", R"({"name":"a","x":[1,]})",
         "trailing comma at line 1 column 20"},
        {"skipped bad key", R"({"name":"a","x":{1:2}})",
         "key must be a string at line 1 column 18"},
        {"skipped bad escape", R"({"name":"a","x":"\q"})", "invalid escape at line 1 column 19"},
        {"skipped short hex escape", R"({"name":"a","x":"\u"})",
         "invalid escape at line 1 column 20"},
        {"skipped invalid utf-8", "{\"name\":\"a\",\"x\":\"\xFF\"}",
         "invalid unicode code point at line 1 column 19"},
        {"skipped unclosed", R"({"name":"a","x":[{"y":1})",
         "EOF while parsing a list at line 1 column 24"},
        {"skipped mismatched bracket", R"({"name":"a","x":[1}})",
         "expected `,` or `]` at line 1 column 19"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<json_test::Library>(c.document), c.expected) << c.name;
    }
}

// Four hexadecimal digits must follow \u; the failure names the first byte that is not one,
// wherever the text goes on after it.
TEST(JsonReader, ShortHexEscapeFailsAlikeWhateverFollows) {
    const Case cases[] = {
        {"cut by the closing quote", R"(["\u"])", "invalid escape at line 1 column 5"},
        {"a letter", R"(["\ux"])", "invalid escape at line 1 column 5"},
        {"a document of one string", R"("\uzz")", "invalid escape at line 1 column 4"},
        {"a digit, then a letter at the end", R"(["\u1x)", "invalid escape at line 1 column 6"},
        {"on a later line", "[\n\"\\u\"]", "invalid escape at line 2 column 4"},
        {"cut after a high surrogate", R"(["\uD800\u"])",
         "unexpected end of hex escape at line 1 column 11"},
        {"letters after a high surrogate", R"(["\uD800\uzzzz"])",
         "unexpected end of hex escape at line 1 column 11"},
        {"two digits after a high surrogate", R"(["\uD800\u12"])",
         "unexpected end of hex escape at line 1 column 13"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome<engine::json::Value>(c.document), c.expected) << c.name;
        // Four trailing spaces supply enough bytes for four digits after the escape, and this must
        // change neither the message nor its position.
        EXPECT_EQ(outcome<engine::json::Value>(c.document + "    "), c.expected) << c.name;
    }
}

// Open arrays and objects are counted. 127 levels read and write back unchanged, and the 128th
// opening bracket fails at its own column.
TEST(JsonReader, NestingAllowanceOf128) {
    using engine::json::Value;
    EXPECT_EQ(outcome<Value>(nested(127)), "ok " + nested(127));
    EXPECT_EQ(outcome<Value>(nested(128)), "recursion limit exceeded at line 1 column 128");
    // The record's own object counts as the first level.
    const std::string deep = R"({"id":"v","extra":)" + nested(126) + "}";
    // Comparing only the "ok " prefix shows the read succeeded without spelling out the long
    // written-back text.
    EXPECT_EQ(outcome<json_test::Version>(deep).substr(0, 3), "ok ");
    // The prefix {"id":"v","extra": is 18 bytes and its object is level one, so 127 more brackets
    // reach level 128 and fail at column 18 + 127 = 145.
    EXPECT_EQ(outcome<json_test::Version>(R"({"id":"v","extra":)" + nested(127) + "}"),
              "recursion limit exceeded at line 1 column 145");
    // Buffered untagged values count too: the buffer fails before any alternative is tried.
    EXPECT_EQ(outcome<json_test::Version>(R"({"id":"v","game":[)" + nested(125) + "]}"),
              "data did not match any variant of untagged enum Element at line 1 column 268");
    // With 125 brackets the record, the game list and the entry reach level 127, and the entry's
    // last byte is column 18 + 250 = 268. One more bracket makes level 128, which fails while
    // buffering at column 18 + 126 = 144.
    EXPECT_EQ(outcome<json_test::Version>(R"({"id":"v","game":[)" + nested(126) + "]}"),
              "recursion limit exceeded at line 1 column 144");
}

TEST(JsonReader, WhiteSpaceAroundTheDocument) {
    EXPECT_EQ(outcome<json_test::Rule>(" \t\r\n{ \"action\" :\n\"allow\" } \n\r\t "),
              R"(ok {"action":"allow"})");
    // The stray x is reported at its own column, 19, right after the closing brace at 18.
    EXPECT_EQ(outcome<json_test::Rule>(R"({"action":"allow"}x)"),
              "trailing characters at line 1 column 19");
}

TEST(JsonReader, StringEscapesAreDecoded) {
    auto text = engine::json::parse_json<std::vector<std::string>>(
        R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "é€😀", "\u0000"])");
    ASSERT_TRUE(text.has_value()) << text.error().display();
    // std::string(1, '\0') is needed because a string literal ends at its first NUL and would give
    // an empty string.
    EXPECT_EQ(*text, (std::vector<std::string>{"\"\\/\b\f\n\r\t", "é€", "😀", "é€😀",
                                               std::string(1, '\0')}));
}

}  // namespace
