/*
 * Checks how install processors are prepared and run: how their arguments resolve through the
 * version's data table and the libraries folder, how a jar's manifest yields the main class, which
 * processors are due, and what run_processors hands to Java and reports. The run tests put a shell
 * script where the runtime's java belongs. Every call appends its arguments to a file the test
 * reads back. run_processors marks each processor that succeeds, and later runs skip the marked
 * ones.
 */
#include "engine/minecraft/processors.hpp"

#include <gtest/gtest.h>

#include "engine/util/zip_builder.hpp"

namespace engine {
namespace {

// An argument wrapped in brackets is read as a library coordinate and mapped below the libraries
// folder. Dots in the group become folders, a fourth part becomes the classifier, and "@zip" sets
// the extension. A braced name is looked up in the data table, and the first value of its pair is
// resolved the same way, so the second value never appears in a result.
TEST(ProcessorArguments, ResolvedThroughDataAndLibraryPaths) {
    const std::filesystem::path libraries = "/games/mc/libraries";
    // Values that are too short to be a coordinate, fail to parse, or are plain text come back
    // unchanged, as the SHORT, BAD and PLAIN entries show.
    const std::unordered_map<std::string, Data> data = {
        {"KEY", {"[g:a:1:c]", "[server]"}},
        {"PLAIN", {"T", "S"}},
        {"SHORT", {"[", "x"}},
        {"BAD", {"[a]", "x"}},
        {"BRACKETS", {"[g.h:a:2@zip]", "x"}},
    };
    // Only the first and last character are checked for shape: "{KEY" followed by a two-byte
    // character still finds KEY. An absent name, a coordinate with "..", a lone bracket, empty
    // text, or a brace that is not the first character leaves the argument as it is.
    struct Case {
        const char* argument;
        std::string expected;
    } cases[] = {
        {"{KEY}", "/games/mc/libraries/g/a/1/a-1-c.jar"},
        {"{PLAIN}", "T"},
        {"{OTHER}", "{OTHER}"},
        {"{SHORT}", "["},
        {"{BAD}", "[a]"},
        {"{BRACKETS}", "/games/mc/libraries/g/h/a/2/a-2.zip"},
        {"[g:a:1]", "/games/mc/libraries/g/a/1/a-1.jar"},
        {"[a]", "[a]"},
        {"[g:a:1)",
         "/games/mc/libraries/g/a/1/a-1.jar"},  // the last character goes, whatever it is
        {"{KEY\xC3\xA9", "/games/mc/libraries/g/a/1/a-1-c.jar"},
        {"[../../x:y:1]", "[../../x:y:1]"},
        {"{", "{"},
        {"[", "["},
        {"", ""},
        {"--side", "--side"},
        {"client", "client"},
        {"x{KEY}", "x{KEY}"},
    };
    // The failing argument is printed with each mismatch, so one bad case among many can be found.
    for (const Case& c : cases)
        EXPECT_EQ(resolve_processor_args(c.argument, data, libraries), c.expected) << c.argument;
}

// Only a line that begins exactly with "Main-Class:" counts, so leading space or lower case misses
// it. The first such line wins, its value is trimmed of spaces and carriage returns, and only the
// text after the last colon is kept. An empty value still counts as found; no match gives the
// error checked below.
TEST(ProcessorManifest, MainClassLine) {
    struct Case {
        const char* manifest;
        std::optional<std::string> main_class;
    } cases[] = {
        {"Manifest-Version: 1.0\nMain-Class: net.example.Main\n", "net.example.Main"},
        {"Manifest-Version: 1.0\r\nMain-Class:   net.example.Main  \r\nX: y\r\n",
         "net.example.Main"},
        {"Main-Class: a.B\nMain-Class: c.D\n", "a.B"},
        {"Main-Class:a:b.C", "b.C"},  // after the last ":"
        {"Main-Class:", ""},
        {"Manifest-Version: 1.0\n", std::nullopt},
        {" Main-Class: indented.Main\n", std::nullopt},
        {"main-class: lower.Case\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = manifest_main_class(c.manifest);
        if (c.main_class) {
            ASSERT_TRUE(got) << c.manifest;
            EXPECT_EQ(*got, *c.main_class) << c.manifest;
        } else {
            ASSERT_FALSE(got) << c.manifest;
            EXPECT_EQ(got.error().display(), "Main-Class of processor not found");
        }
    }
}

// A processor is due when it has not succeeded and either names no sides or lists "client" in
// exactly that case. An empty list makes it not due.
TEST(ProcessorSelection, SidesAndSuccessMarks) {
    struct Case {
        const char* label;
        std::optional<std::vector<std::string>> sides;
        bool success;
        bool due;
    } cases[] = {
        {"no sides", std::nullopt, false, true},
        {"client", std::vector<std::string>{"client"}, false, true},
        {"server and client", std::vector<std::string>{"server", "client"}, false, true},
        {"server only", std::vector<std::string>{"server"}, false, false},
        {"empty sides", std::vector<std::string>{}, false, false},
        {"client in capitals", std::vector<std::string>{"Client"}, false, false},
        {"already succeeded", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        Processor p;
        p.sides = c.sides;
        p.success = c.success;
        EXPECT_EQ(processor_due(p), c.due) << c.label;
    }
}

// Processors run with the runtime's Java; here the "runtime" is a shell script, so what it
// is given and what it does can be checked directly.
class ProcessorRun : public ::testing::Test {
  protected:
    // The script appends every argument it gets, one per line, to a "calls" file beside it. When
    // its third argument is fail.Main, it writes "boom" to stderr and exits 1. The third argument
    // is the main class, coming after "-cp" and the class path.
    void SetUp() override {
        config = EngineConfig::make(dir.path() / "game", "1.20.1",
                                    Authentication{Authentication::Offline{"Steve", {}}});
        config.platform = Platform::linux_x64();
        const auto java = dir.path() / "game" / "runtimes" / "jre" / "bin" / "java";
        test::write_bytes(java,
                          "#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
                          "case \"$3\" in fail.Main) printf boom >&2; exit 1;; esac\n"
                          "exit 0\n");
        // Without the execute bit the script could not be started as the runtime's java.
        std::filesystem::permissions(java, std::filesystem::perms::owner_all);
        calls = java.parent_path() / "calls";
        libraries = dir.path() / "game" / "libraries";
        // Four jars: one with a main class, one whose main class makes the script fail, one whose
        // manifest lacks Main-Class, and one with no manifest at all.
        test::write_bytes(libraries / "p/ok/1/ok-1.jar",
                          test::build_zip({{"META-INF/MANIFEST.MF", "Main-Class: ok.Main\n"}}));
        test::write_bytes(libraries / "p/fail/1/fail-1.jar",
                          test::build_zip({{"META-INF/MANIFEST.MF", "Main-Class: fail.Main\n"}}));
        test::write_bytes(libraries / "p/none/1/none-1.jar",
                          test::build_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}));
        test::write_bytes(libraries / "p/nomf/1/nomf-1.jar", test::build_zip({{"a.class", "x"}}));
    }

    // Every processor gets the same three arguments: a plain word, a data reference and a library
    // coordinate, so each run checks all three kinds of resolution.
    Processor processor(std::string jar, std::vector<std::string> classpath = {}) {
        Processor p;
        p.jar = std::move(jar);
        p.classpath = std::move(classpath);
        p.args = {"--in", "{KEY}", "[c:d:2]"};
        return p;
    }

    test::TempDir dir{"proc"};
    EngineConfig config;
    std::filesystem::path calls, libraries;
};

// Only the first processor runs, because the second is limited to the server side and stays
// unmarked. The class path holds the entries that parse ("bad" is left out), then the processor's
// own jar. After it come the manifest's main class and the resolved arguments, with {KEY} taking
// the first value of its pair.
TEST_F(ProcessorRun, PassesClassPathMainClassAndResolvedArguments) {
    VersionMeta version;
    version.data = std::unordered_map<std::string, Data>{{"KEY", {"value", "s"}}};
    version.processors =
        std::vector<Processor>{processor("p:ok:1", {"a:b:1", "bad", "e:f:3"}), processor("p:ok:1")};
    (*version.processors)[1].sides = std::vector<std::string>{"server"};
    ASSERT_TRUE(run_processors(config, version, "jre"));
    EXPECT_TRUE((*version.processors)[0].success);
    EXPECT_FALSE((*version.processors)[1].success);
    const std::string lib = libraries.string();
    EXPECT_EQ(test::read_bytes(calls),
              "-cp\n" + lib + "/a/b/1/b-1.jar:" + lib + "/e/f/3/f-3.jar:" + lib +
                  "/p/ok/1/ok-1.jar\nok.Main\n--in\nvalue\n" + lib + "/c/d/2/d-2.jar\n");

    // A second run passes over the processor that succeeded.
    std::filesystem::remove(calls);
    // The calls file stays absent, which shows the script was never started for the marked
    // processor.
    ASSERT_TRUE(run_processors(config, version, "jre"));
    EXPECT_FALSE(std::filesystem::exists(calls));
}

// With no class path entries the separator still comes before the processor's own jar, so the
// class path starts with ":".
TEST_F(ProcessorRun, EmptyClassPathStillLeadsWithTheSeparator) {
    VersionMeta version;
    version.data = std::unordered_map<std::string, Data>{};
    version.processors = std::vector<Processor>{processor("p:ok:1")};
    ASSERT_TRUE(run_processors(config, version, "jre"));
    EXPECT_TRUE(
        test::read_bytes(calls).starts_with("-cp\n:" + libraries.string() + "/p/ok/1/ok-1.jar\n"));
}

// Data is required as soon as a processor list is present, even an empty one. When a later
// processor fails, the earlier one stays marked, and the error carries what the failing call wrote
// to stderr. A coordinate that does not parse, a manifest without a main class, or a jar without a
// manifest each stop the run with their own message.
TEST_F(ProcessorRun, Failures) {
    struct Case {
        const char* label;
        std::optional<std::vector<Processor>> processors;
        bool with_data;
        std::string text;
        bool first_marked;
    } cases[] = {
        {"processors without data", std::vector<Processor>{}, false,
         "Forge Installer Data not found", false},
        {"exit code 1 with boom",
         std::vector<Processor>{processor("p:ok:1"), processor("p:fail:1")}, true,
         "Operation failed: Processor failed: boom", true},
        {"jar coordinate does not parse", std::vector<Processor>{processor("p:ok")}, true,
         "Could not parse: Invalid artifact format: p:ok", false},
        {"manifest without main class", std::vector<Processor>{processor("p:none:1")}, true,
         "Main-Class of processor not found", false},
        {"jar without manifest", std::vector<Processor>{processor("p:nomf:1")}, true,
         "File 'META-INF/MANIFEST.MF' in the ZIP archive not found", false},
    };
    for (const Case& c : cases) {
        VersionMeta version;
        version.processors = c.processors;
        // An empty table is enough to get past the data check.
        if (c.with_data) version.data = std::unordered_map<std::string, Data>{};
        auto result = run_processors(config, version, "jre");
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error().display(), c.text) << c.label;
        if (c.first_marked) {
            EXPECT_TRUE((*version.processors)[0].success) << c.label;
        }
    }

    VersionMeta none;
    EXPECT_TRUE(run_processors(config, none, "jre"));  // no processors: nothing to do

    // A runtime folder that does not exist fails as an Io error, not as a processor failure.
    VersionMeta missing_java;
    missing_java.data = std::unordered_map<std::string, Data>{};
    missing_java.processors = std::vector<Processor>{processor("p:ok:1")};
    auto result = run_processors(config, missing_java, "no-such-runtime");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), EngineError::Io);
}

}  // namespace
}  // namespace engine
