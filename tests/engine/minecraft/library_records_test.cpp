/*
 * Checks how Library and Element records are read from JSON and written back. testing::rewrite
 * yields either the written text or error(message) with the read failure. The tables cover the
 * object form and the positional array form, the defaults added when writing, which keys are kept
 * or dropped, and exact error messages for bad input. One test checks only message prefixes for
 * sizes that are not signed 64-bit integers. The last test reads through json::parse_json so it
 * can confirm which Element alternative a value lands in.
 */
#include "engine/minecraft/library.hpp"

#include <gtest/gtest.h>

#include "engine/minecraft/record_checks.hpp"

namespace engine {
namespace {

using testing::error;
using testing::rewrite;

// Row type shared by the Library and Element tables; name is streamed after each expectation to
// label failures.
struct Case {
    const char* name;
    std::string document;
    std::string expected;  // the written text, or error(message)
};

// Written form: downloads and skip_args are always written, as null and false when absent, while
// rules, natives and extract appear only when given. A null os or features inside a rule is left
// out. os keeps only name and arch. features is written with all six camel-case keys, absent ones
// as null, and unknown keys such as is_demo_user are dropped.
TEST(LibraryRecordsTest, KeysMarksAndDefaults) {
    const Case cases[] = {
        {"no skip_args reads false and is written", R"([{"name":"a:b:1"}])",
         R"([{"downloads":null,"name":"a:b:1","skip_args":false}])"},
        {"downloads null is written null", R"([{"downloads":null,"name":"a:b:1"}])",
         R"([{"downloads":null,"name":"a:b:1","skip_args":false}])"},
        {"file without path is written with path null",
         R"([{"downloads":{"artifact":{"url":"u","size":1,"sha1":"s"}},"name":"n"}])",
         R"([{"downloads":{"artifact":{"sha1":"s","size":1,"url":"u","path":null}},"name":"n","skip_args":false}])"},
        {"size -1 is a signed 64-bit value",
         R"([{"downloads":{"artifact":{"sha1":"s","size":-1,"url":"u","path":"p"}},"name":"n"}])",
         R"([{"downloads":{"artifact":{"sha1":"s","size":-1,"url":"u","path":"p"}},"name":"n","skip_args":false}])"},
        {"rule with only action", R"([{"name":"n","rules":[{"action":"allow"}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"allow"}],"skip_args":false}])"},
        {"os and features null are left out",
         R"([{"name":"n","rules":[{"action":"disallow","os":null,"features":null}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"disallow"}],"skip_args":false}])"},
        {"empty os stays an empty object", R"([{"name":"n","rules":[{"action":"allow","os":{}}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"allow","os":{}}],"skip_args":false}])"},
        {"os keeps name and arch, drops other keys",
         R"([{"name":"n","rules":[{"action":"allow","os":{"version":"^10","arch":"x86","name":"osx-arm64"}}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"allow","os":{"name":"osx-arm64","arch":"x86"}}],"skip_args":false}])"},
        {"features are written with all six keys",
         R"([{"name":"n","rules":[{"action":"allow","features":{"isDemoUser":true,"is_demo_user":false}}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"allow","features":{"isDemoUser":true,"hasCustomResolution":null,"hasQuickPlaysSupport":null,"isQuickPlaySingleplayer":null,"isQuickPlayMultiplayer":null,"isQuickPlayRealms":null}}],"skip_args":false}])"},
        {"unlisted classifiers read as none",
         R"([{"downloads":{"classifiers":{"natives-windows-64":{"sha1":"s","size":1,"url":"u"}}},"name":"n"}])",
         R"([{"downloads":{"classifiers":{}},"name":"n","skip_args":false}])"},
        {"listed classifiers in declaration order",
         R"([{"downloads":{"classifiers":{"natives-windows":{"sha1":"w","size":1,"url":"u"},"natives-linux":{"sha1":"l","size":2,"url":"v"}}},"name":"n"}])",
         R"([{"downloads":{"classifiers":{"natives-linux":{"sha1":"l","size":2,"url":"v","path":null},"natives-windows":{"sha1":"w","size":1,"url":"u","path":null}}},"name":"n","skip_args":false}])"},
        {"empty natives and downloads",
         R"([{"natives":{"windows-x":"y"},"downloads":{},"name":"n"}])",
         R"([{"downloads":{},"name":"n","natives":{},"skip_args":false}])"},
        {"natives keys in declaration order",
         R"([{"natives":{"windows":"w","osx":"o","linux-arm32":"a32","linux-arm64":"a64","linux":"l"},"name":"n"}])",
         R"([{"downloads":null,"name":"n","natives":{"linux":"l","linux-arm64":"a64","linux-arm32":"a32","osx":"o","windows":"w"},"skip_args":false}])"},
        {"extract is carried",
         R"([{"extract":{"exclude":["META-INF/"]},"name":"n","skip_args":true}])",
         R"([{"downloads":null,"name":"n","extract":{"exclude":["META-INF/"]},"skip_args":true}])"},
        {"action as a one-key object", R"([{"name":"n","rules":[{"action":{"allow":null}}]}])",
         R"([{"downloads":null,"name":"n","rules":[{"action":"allow"}],"skip_args":false}])"},
        {"escaped key matches name", R"([{"n\u0061me":"a:b:1"}])",
         R"([{"downloads":null,"name":"a:b:1","skip_args":false}])"},
        {"array form of 5 takes the skip_args default", R"([[null,"n",null,null,null]])",
         R"([{"downloads":null,"name":"n","skip_args":false}])"},
        {"array form of 6", R"([[{},"n",[{"action":"allow"}],null,{},true]])",
         R"([{"downloads":{},"name":"n","rules":[{"action":"allow"}],"natives":{},"skip_args":true}])"},
    };
    // The same rewrite call serves successes and failures, because expected already holds either
    // the text or error(...).
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<std::vector<Library>>(c.document), c.expected) << c.name;
}

// Enum values match case-sensitively, so Allow and beos fail with the list of accepted spellings.
// The array form must have six elements: four or one element give the length message, while a
// seventh is reported as trailing characters. Keys are case-sensitive too, so Name leaves name
// missing. A repeated name fails. skip_args may be absent but not null. Nested records have their
// own counts: a File array needs 4 elements and an Extract array needs 1. rules must be a list and
// os must be an object.
TEST(LibraryRecordsTest, Failures) {
    const Case cases[] = {
        {"action in capitals", R"([{"name":"n","rules":[{"action":"Allow"}]}])",
         error("unknown variant `Allow`, expected `allow` or `disallow`")},
        {"action null", R"([{"name":"n","rules":[{"action":null}]}])", error("expected value")},
        {"action a number", R"([{"name":"n","rules":[{"action":1}]}])", error("expected value")},
        {"unknown os name", R"([{"name":"n","rules":[{"action":"allow","os":{"name":"beos"}}]}])",
         error("unknown variant `beos`, expected one of `linux`, `osx`, `osx-arm64`, `windows`, "
               "`linux-arm64`, `linux-arm32`")},
        {"array of 4", R"([[null,"n",null,null]])",
         error("invalid length 4, expected struct Library with 6 elements")},
        {"array of 7", R"([[null,"n",null,null,null,false,1]])", error("trailing characters")},
        {"optional field must be present in the array form", R"([[null]])",
         error("invalid length 1, expected struct Library with 6 elements")},
        {"name twice", R"([{"name":"a","name":"b"}])", error("duplicate field `name`")},
        {"empty object", R"([{}])", error("missing field `name`")},
        {"Name is another key", R"([{"Name":"a"}])", error("missing field `name`")},
        {"number as library", R"([5])",
         error("invalid type: integer `5`, expected struct Library")},
        {"skip_args null", R"([{"name":"n","skip_args":null}])",
         error("invalid type: null, expected a boolean")},
        {"file array form too short", R"([{"downloads":{"artifact":["s",1,"u"]},"name":"n"}])",
         error("invalid length 3, expected struct File with 4 elements")},
        {"extract without exclude", R"([{"extract":{},"name":"n"}])",
         error("missing field `exclude`")},
        {"extract array form", R"([{"extract":[],"name":"n"}])",
         error("invalid length 0, expected struct Extract with 1 element")},
        {"rules not a list", R"([{"name":"n","rules":{}}])",
         error("invalid type: map, expected a sequence")},
        {"os as a string", R"([{"name":"n","rules":[{"action":"allow","os":"windows"}]}])",
         error("invalid type: string \"windows\", expected struct Os")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<std::vector<Library>>(c.document), c.expected) << c.name;
}

// Only a prefix of each message is compared because the text after "expected " is not pinned.
// 9223372036854775808 is one past the largest signed 64-bit value, so it fails as an out-of-range
// integer, while 1.5 and the quoted "12" fail as wrong types.
TEST(LibraryRecordsTest, SizeOutsideSignedIntegers) {
    struct Prefix {
        const char* name;
        std::string size;
        std::string message_prefix;
    };
    const Prefix cases[] = {
        {"fraction", "1.5", "invalid type: floating point `1.5`, expected "},
        {"string", "\"12\"", "invalid type: string \"12\", expected "},
        {"above i64", "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected "},
    };
    for (const auto& c : cases) {
        // Raw-string pieces are joined around c.size, so the rows differ only in the size of the
        // artifact.
        const std::string document = R"([{"downloads":{"artifact":{"sha1":"s","size":)" + c.size +
                                     R"(,"url":"u"}},"name":"n"}])";
        const std::string got = rewrite<std::vector<Library>>(document);
        EXPECT_TRUE(got.starts_with(error(c.message_prefix))) << c.name << ": " << got;
    }
}

// Element is untagged. A string stays plain text. An object with rules and value, or a two-element
// array [rules, value], becomes a conditional whose value is a string or a list of strings. rules
// is required, and keys other than rules and value are dropped. When no alternative fits, even
// because of a bad action or os deep inside rules or a number in value, only the generic untagged
// message is reported and the inner cause is lost.
TEST(ElementRecordsTest, UntaggedAlternatives) {
    const Case cases[] = {
        {"plain text", R"(["--demo"])", R"(["--demo"])"},
        {"conditional with a list", R"([{"rules":[{"action":"allow"}],"value":["a","b"]}])",
         R"([{"rules":[{"action":"allow"}],"value":["a","b"]}])"},
        {"two-element array is a conditional argument", R"([[[],"x"]])",
         R"([{"rules":[],"value":"x"}])"},
        {"empty value list", R"([{"rules":[],"value":[]}])", R"([{"rules":[],"value":[]}])"},
        {"unknown keys of a conditional are dropped", R"([{"value":"v","rules":[],"extra":1}])",
         R"([{"rules":[],"value":"v"}])"},
        {"number", R"([5])", error("data did not match any variant of untagged enum Element")},
        {"null", R"([null])", error("data did not match any variant of untagged enum Element")},
        {"unlisted action inside", R"([{"rules":[{"action":"permit"}],"value":"x"}])",
         error("data did not match any variant of untagged enum Element")},
        {"unlisted os inside",
         R"([{"rules":[{"action":"allow","os":{"name":"beos"}}],"value":"x"}])",
         error("data did not match any variant of untagged enum Element")},
        {"value of numbers", R"([{"rules":[],"value":[1]}])",
         error("data did not match any variant of untagged enum Element")},
        {"missing rules", R"([{"value":"x"}])",
         error("data did not match any variant of untagged enum Element")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite<std::vector<Element>>(c.document), c.expected) << c.name;
}

TEST(ElementRecordsTest, ReadsIntoTheRightAlternative) {
    // The read values are compared directly instead of their written text. The second entry,
    // [[],["a"]], must become the Class alternative and not text.
    auto read = json::parse_json<std::vector<Element>>(R"(["x",[[],["a"]]])");
    ASSERT_TRUE(read) << read.error().display();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0], Element{std::string("x")});
    // Class is built positionally: empty rules first, then a Value holding the one-string list.
    const Class expected_class{{}, engine::Value{std::vector<std::string>{"a"}}};
    EXPECT_EQ((*read)[1], Element{expected_class});
}

}  // namespace
}  // namespace engine
