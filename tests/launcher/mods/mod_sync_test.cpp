// sync_mods against a loopback endpoint: event sequences, verification, clean-up, paths.
#include <gtest/gtest.h>

#include <map>

#include "engine/util/json_string.hpp"
#include "launcher/commands/dispatcher.hpp"
#include "launcher/mods/mod_sync.hpp"
#include "launcher/mods/sha256.hpp"
#include "launcher/support.hpp"
#include "support/non_regular_files.hpp"

namespace launcher {
namespace {
namespace fs = std::filesystem;

using testing::Call;
using testing::Event;
using testing::IsolatedHome;
using testing::LoopbackServer;
using testing::read_file;
using testing::RecordingSink;
using testing::write_file;

// One manifest entry as publish writes it. An optional left empty takes its default from the
// content or the entry's index, so a test sets only the field it wants wrong; {"new.jar", "fresh",
// {}, 999}, for example, keeps the true hash but states a size of 999 while 5 bytes are served.
struct Listed {
    std::string path;
    std::string content;                               // served at /m/<index>
    std::optional<std::string> sha256 = std::nullopt;  // default: the content's
    std::optional<std::uint64_t> size = std::nullopt;  // default: the content's
    std::optional<std::string> url = std::nullopt;     // default: /m/<index> on the server
};

// A mod server and the player's folders. Mod bodies are served at /m/<n>; anything else
// under /m/ answers 404.
class ModSync : public ::testing::Test {
  protected:
    // Both routes are registered before start. The manifest handler reads manifest_ at request
    // time, so publish can change what the next sync sees without restarting the server. Every
    // handler takes mutex_ because it runs on a server thread while the test thread calls publish,
    // drop_body and downloads.
    ModSync() {
        server_.server().Get("/launcher-manifest.json",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 std::lock_guard guard(mutex_);
                                 res.set_content(manifest_, "application/json");
                             });
        // The regex captures the decimal index, and req.matches[1] is the key into both bodies_
        // and downloads_: "/m/1" looks up and counts "1".
        server_.server().Get(R"(/m/(\d+))",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard guard(mutex_);
                                 const auto it = bodies_.find(req.matches[1]);
                                 // The count goes up before the body lookup, so requests that end
                                 // in 404 are counted too; a count of 0 therefore means no request
                                 // was made at all.
                                 ++downloads_[req.matches[1]];
                                 if (it == bodies_.end()) {
                                     res.status = 404;
                                     return;
                                 }
                                 res.set_content(it->second, "application/java-archive");
                             });
        server_.start();
    }

    // Rebuilds bodies_ and manifest_ under the lock. Index i is both the body key and the default
    // URL /m/i, so list order decides which body each entry gets. bodies_ is cleared but
    // downloads_ is not, so counts keep adding up across publishes within one test.
    void publish(const std::vector<Listed>& files) {
        std::lock_guard guard(mutex_);
        bodies_.clear();
        std::string list;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Listed& f = files[i];
            bodies_[std::to_string(i)] = f.content;
            // The comma goes before every entry but the first, so publish({}) yields an empty
            // files array.
            if (i > 0) list += ",";
            // Defaults follow the served bytes: the size is content.size() and the hash is
            // sha256_hex(content), so an entry differs from its body only where the test overrides
            // a field.
            list +=
                "{\"path\":" + engine::json::quote(f.path) +
                ",\"size\":" + std::to_string(f.size.value_or(f.content.size())) +
                ",\"sha256\":" + engine::json::quote(f.sha256.value_or(sha256_hex(f.content))) +
                ",\"url\":" +
                engine::json::quote(f.url.value_or(server_.base() + "/m/" + std::to_string(i))) +
                "}";
        }
        // A test that needs an unreadable manifest writes manifest_ directly instead, as
        // AManifestThatCannotBeReadChangesNothing does.
        manifest_ = R"({"project":"P","launcher_version":"1","mods":{"version":"1","files":[)" +
                    list + "]}}";
    }
    // Only the body goes; the manifest entry stays, so the listed URL answers 404 while the sync
    // still plans to fetch it.
    void drop_body(std::size_t index) {
        std::lock_guard guard(mutex_);
        bodies_.erase(std::to_string(index));
    }
    // operator[] inserts 0 for an index that was never requested, so an unfetched mod reads as 0
    // instead of being missing.
    int downloads(std::size_t index) {
        std::lock_guard guard(mutex_);
        return downloads_[std::to_string(index)];
    }

    // Each call builds a fresh Dispatcher on the server's deployment but shares sink_, so events
    // from every sync in a test build up in one list. A test that looks at a single run takes the
    // event count first and slices from it.
    testing::Answer sync() {
        Dispatcher dispatcher(server_.deployment(), sink_);
        Call call("sync_mods");
        EXPECT_TRUE(dispatcher.dispatch_command(call.invocation()));
        auto answer = call.wait();
        EXPECT_EQ(answer.calls, 1);
        return answer;
    }

    std::vector<Event> progress() const { return sink_.events_named("sync://progress"); }

    // The expected payload is built as one string with the fields in the fixed order stage,
    // current, total, file, bytes_done, bytes_total. The sync's events must therefore match this
    // order and spelling exactly.
    static Event event(std::string_view stage, std::uint64_t current, std::uint64_t total,
                       std::string_view file, std::uint64_t done, std::uint64_t size) {
        return {"sync://progress",
                "{\"stage\":\"" + std::string(stage) + "\",\"current\":" + std::to_string(current) +
                    ",\"total\":" + std::to_string(total) + ",\"file\":" +
                    engine::json::quote(file) + ",\"bytes_done\":" + std::to_string(done) +
                    ",\"bytes_total\":" + std::to_string(size) + "}"};
    }

    // Walks the mods folder recursively, folders included, and returns generic relative paths
    // sorted byte-wise. "OLD.JAR" therefore sorts before "folder.jar", and a folder appears both
    // alone ("sub") and in its children's paths ("sub/x.jar"). std::filesystem throws here if the
    // mods folder does not exist.
    std::vector<std::string> mod_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(home_.mods())) {
            names.push_back(fs::relative(e.path(), home_.mods()).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    IsolatedHome home_;
    RecordingSink sink_;
    // Guards manifest_, bodies_ and downloads_, which the server's handler threads share with the
    // test thread.
    std::mutex mutex_;
    std::string manifest_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> downloads_;
    // Last, so it stops before anything its handlers touch goes.
    LoopbackServer server_;
};

// Files arrive in three states: same.jar matches, changed.jar has other bytes ("old bytes" against
// "new bytes!"), and new.jar is missing and listed with a wrong size.
TEST_F(ModSync, PresentChangedAndMissingFilesGiveTheirEventSequences) {
    fs::create_directories(home_.mods());
    write_file(home_.mods() / "same.jar", "same bytes");
    write_file(home_.mods() / "changed.jar", "old bytes");
    std::string upper = sha256_hex("same bytes");
    // same.jar is listed with its hash in upper case, so it counts as present only if hashes
    // compare without regard to case; otherwise it would be fetched and downloads(0) would be 1.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    publish({{"same.jar", "same bytes", upper},
             {"changed.jar", "new bytes!"},
             {"new.jar", "fresh", {}, 999}});

    const auto answer = sync();
    EXPECT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(answer.json, "null");
    // Every file gets a check, and only the ones that differ get download and verify. current is
    // the 1-based position out of 3, and bytes_total is the listed size, so new.jar shows 999
    // while its verify reports the 5 bytes actually received. done repeats the total and has an
    // empty file name.
    EXPECT_EQ(progress(), (std::vector<Event>{
                              event("check", 1, 3, "same.jar", 0, 10),
                              event("check", 2, 3, "changed.jar", 0, 10),
                              event("download", 2, 3, "changed.jar", 0, 10),
                              event("verify", 2, 3, "changed.jar", 10, 10),
                              event("check", 3, 3, "new.jar", 0, 999),
                              event("download", 3, 3, "new.jar", 0, 999),
                              event("verify", 3, 3, "new.jar", 5, 999),
                              event("done", 3, 3, "", 0, 0),
                          }));
    EXPECT_EQ(downloads(0), 0) << "a matching file is not fetched again";
    EXPECT_EQ(read_file(home_.mods() / "changed.jar"), "new bytes!");
    EXPECT_EQ(read_file(home_.mods() / "new.jar"), "fresh");
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"changed.jar", "new.jar", "same.jar"}));

    // Everything in place: a second run only checks.
    const auto again = sync();
    EXPECT_TRUE(again.resolved);
    // The counts stay at 1 after the second run: the files written by the first run now match, so
    // nothing is fetched again.
    EXPECT_EQ(downloads(1), 1);
    EXPECT_EQ(downloads(2), 1);
}

// With nothing listed, only "done" 0 of 0 is sent, and the clean-up still runs: a.jar goes while
// notes.txt stays, because only .jar names are candidates.
TEST_F(ModSync, AnEmptyManifestRemovesEveryTopLevelJar) {
    fs::create_directories(home_.mods());
    write_file(home_.mods() / "a.jar", "a");
    write_file(home_.mods() / "notes.txt", "n");
    publish({});
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(progress(), (std::vector<Event>{event("done", 0, 0, "", 0, 0)}));
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"notes.txt"}));
}

// The survivors show how narrow the clean-up is. OLD.JAR stays, so the suffix match is
// case-sensitive; folder.jar stays, being a folder; sub/x.jar stays, being below the top level;
// keep.jar.txt stays, since ".jar" must end the name. extra.jar is the only one removed.
TEST_F(ModSync, CleanUpDeletesOnlyUnlistedTopLevelJarFiles) {
    fs::create_directories(home_.mods() / "sub");
    fs::create_directories(home_.mods() / "folder.jar");
    for (const char* name : {"extra.jar", "notes.txt", "OLD.JAR", "sub/x.jar", "keep.jar.txt"}) {
        write_file(home_.mods() / name, "x");
    }
    publish({{"kept.jar", "k"}});
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"OLD.JAR", "folder.jar", "keep.jar.txt",
                                                     "kept.jar", "notes.txt", "sub", "sub/x.jar"}));
}

// The nested path writes client/a.jar and protects nothing at the top level, so the top-level
// a.jar is removed as unlisted.
TEST_F(ModSync, ANestedPathWritesIntoAnExistingFolderOnly) {
    fs::create_directories(home_.mods() / "client");
    write_file(home_.mods() / "a.jar", "top");
    publish({{"client/a.jar", "inner"}});
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(read_file(home_.mods() / "client" / "a.jar"), "inner");
    EXPECT_FALSE(fs::exists(home_.mods() / "a.jar"))
        << "the nested path does not protect a top-level a.jar";

    // Without the folder the write fails after "verify"; no clean-up, no "done".
    fs::remove_all(home_.mods() / "client");
    // stray.jar is an unlisted jar; it survives only because the failed run never reaches the
    // clean-up.
    write_file(home_.mods() / "stray.jar", "s");
    const auto answer = sync();
    EXPECT_FALSE(answer.resolved);
    // rfind(prefix, 0) == 0 is a prefix test: the answer is the quoted error text, beginning with
    // its category and the OS error.
    EXPECT_EQ(answer.json.rfind("\"файловая система: No such file or directory (os error 2)", 0),
              0u)
        << answer.json;
    const auto events = progress();
    ASSERT_FALSE(events.empty());
    // The last event is a verify of 5 of 5, so the bytes arrived and matched before the write
    // failed on the missing parent.
    EXPECT_EQ(events.back(), event("verify", 1, 1, "client/a.jar", 5, 5));
    EXPECT_TRUE(fs::exists(home_.mods() / "stray.jar"));
    // The sync does not create the missing parent folder.
    EXPECT_FALSE(fs::exists(home_.mods() / "client"));
}

// Listed paths with "./" steps must be written at the top level and then recognised on the next
// run, so the clean-up keeps them and they are not fetched again.
TEST_F(ModSync, ModsReachedThroughDotStepsStayAndAreNotFetchedAgain) {
    publish({{"./dot.jar", "dot"}, {"./././deep.jar", "deep"}, {"plain.jar", "plain"}});
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(read_file(home_.mods() / "dot.jar"), "dot");
    EXPECT_EQ(read_file(home_.mods() / "deep.jar"), "deep");
    EXPECT_EQ(read_file(home_.mods() / "plain.jar"), "plain");
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"deep.jar", "dot.jar", "plain.jar"}));

    const std::size_t before = progress().size();
    EXPECT_EQ(sync().json, "null");
    const auto events = progress();
    // Only the second run's events are kept. Its file fields carry the listed paths as written
    // ("./././deep.jar"), not the names on disk.
    const std::vector<Event> second(events.begin() + static_cast<std::ptrdiff_t>(before),
                                    events.end());
    EXPECT_EQ(second, (std::vector<Event>{
                          event("check", 1, 3, "./dot.jar", 0, 3),
                          event("check", 2, 3, "./././deep.jar", 0, 4),
                          event("check", 3, 3, "plain.jar", 0, 5),
                          event("done", 3, 3, "", 0, 0),
                      }));
    // Each of the three mods was fetched exactly once across both runs.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(downloads(i), 1) << i;
}

// The clean-up keeps the one top-level file a listed path writes, as this host's paths divide
// (on Linux "\" is a name character), and nothing it does not write.
TEST_F(ModSync, CleanUpKeepsExactlyTheTopLevelFileAListedPathWrites) {
    // folders and strays are made before the sync, synced is the expected answer.resolved, and
    // left is the expected mod_names() afterwards, which the refetch check reuses.
    struct Case {
        std::string path;
        std::vector<std::string> folders;
        std::vector<std::string> strays;
        bool synced;
        std::vector<std::string> left;
    };
    // The expected lists hold for a host where "/" is the only separator. ".\\a.jar" writes a file
    // with that literal name, so the top-level a.jar is unlisted and removed. For "./Mod.jar",
    // mod.jar goes because names compare exactly, while MOD.JAR stays because ".JAR" is not a jar
    // suffix.
    const Case cases[] = {
        {".//a.jar", {}, {"b.jar"}, true, {"a.jar"}},
        {"./Mod.jar", {}, {"mod.jar", "MOD.JAR"}, true, {"MOD.JAR", "Mod.jar"}},
        {"sub/./a.jar", {"sub"}, {"a.jar"}, true, {"sub", "sub/a.jar"}},
        {".\\a.jar", {}, {"a.jar"}, true, {".\\a.jar"}},
        {"sub\\a.jar", {"sub"}, {"a.jar"}, true, {"sub", "sub\\a.jar"}},
        // A name the listed one only looks like once its bytes are read leniently.
        {"\xEF\xBF\xBD.jar", {}, {"\xFF.jar"}, true, {"\xEF\xBF\xBD.jar"}},
        // A trailing separator names a folder: the write fails, the clean-up does not run.
        {"a.jar/", {}, {"a.jar"}, false, {"a.jar"}},
        {"./a.jar/", {"a.jar"}, {"b.jar"}, false, {"a.jar", "b.jar"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty mods folder; downloads(0) still carries earlier cases'
        // counts, which is why the check below compares against a count taken first.
        fs::remove_all(home_.mods());
        fs::create_directories(home_.mods());
        for (const std::string& folder : c.folders) fs::create_directories(home_.mods() / folder);
        for (const std::string& stray : c.strays) write_file(home_.mods() / stray, "stray");
        publish({{c.path, "mod"}});
        const auto answer = sync();
        EXPECT_EQ(answer.resolved, c.synced) << c.path << ": " << answer.json;
        EXPECT_EQ(mod_names(), c.left) << c.path;
        // Failed cases skip the second run: nothing was written for it to find.
        if (!c.synced) continue;
        const int fetched = downloads(0);
        EXPECT_EQ(sync().json, "null") << c.path;
        // A second fetch would mean the sync looked for the mod somewhere other than where it
        // wrote it.
        EXPECT_EQ(downloads(0), fetched) << c.path << ": the written mod is fetched only once";
        EXPECT_EQ(mod_names(), c.left) << c.path;
    }
}

// ok.jar comes first, so it is written before the sync reaches the outside path; the failure must
// then come before any event or request for entry 2.
TEST_F(ModSync, PathsLeadingOutsideStopBeforeAnyEventForThem) {
    for (const std::string bad : {"../x.jar", "..\\x.jar", "C:\\x.jar", "\\x.jar", "/x.jar",
                                  "c:x.jar", "a/../../x.jar", "a\\..\\..", ".."}) {
        // Clearing any earlier x.jar makes each existence check below see only what this run
        // wrote.
        fs::remove_all(home_.root() / "x.jar");
        publish({{"ok.jar", "ok"}, {bad, "evil"}});
        const std::size_t before = progress().size();
        const auto answer = sync();
        EXPECT_FALSE(answer.resolved) << bad;
        EXPECT_EQ(answer.json.rfind("\"файловая система: ", 0), 0u) << bad << ": " << answer.json;
        const auto events = progress();
        ASSERT_GE(events.size(), before) << bad;
        for (std::size_t i = before; i < events.size(); ++i) {
            // Entry 2 is the outside path, so no payload of this run may carry current 2.
            EXPECT_EQ(events[i].payload.find("\"current\":2"), std::string::npos)
                << bad << ": " << events[i].payload;
        }
        // downloads_ is never reset across the loop, so this asserts that no iteration requested
        // the bad body.
        EXPECT_EQ(downloads(1), 0) << bad;
        EXPECT_FALSE(fs::exists(home_.root() / "x.jar")) << bad;
        EXPECT_FALSE(fs::exists(home_.game_dir() / "x.jar")) << bad;
        EXPECT_EQ(read_file(home_.mods() / "ok.jar"), "ok") << bad << ": earlier files stay";
    }
}

// Both "/" and "\\" divide parent steps here ("a\\..\\b" is refused), and drive forms such as
// "Z:a" are refused. ".." inside a name ("a..b.jar", "..a.jar") is still confined.
TEST_F(ModSync, ConfinedPathsAreTheRelativeOnesWithoutParentSteps) {
    struct Case {
        const char* path;
        bool confined;
    } cases[] = {{"a.jar", true},    {"client/a.jar", true}, {"a..b.jar", true},
                 {"..a.jar", true},  {"./a.jar", true},      {"../a.jar", false},
                 {"a/..", false},    {"a\\..\\b", false},    {"/a.jar", false},
                 {"\\a.jar", false}, {"Z:a", false},         {"C:/a.jar", false}};
    for (const Case& c : cases) EXPECT_EQ(is_confined_mod_path(c.path), c.confined) << c.path;
}

// top_level_mod_name gives the top-level name a listed path writes, which is the one the clean-up
// spares, or nullopt when it writes none. On Linux "\\" is a name character, so "sub\\a.jar" is
// itself a top-level name; on Windows it divides, giving "a.jar" for ".\\a.jar" and nothing for
// "sub\\a.jar". "x/../a.jar" yields nullopt on both.
TEST(ModSyncPaths, TopLevelNamesDivideListedPathsAsEachPlatformDoes) {
    using Name = std::optional<std::string>;
    struct Case {
        const char* path;
        Name linux_name;
        Name windows_name;
    } cases[] = {
        {"a.jar", "a.jar", "a.jar"},
        {"./a.jar", "a.jar", "a.jar"},
        {"././a.jar", "a.jar", "a.jar"},
        {".//a.jar", "a.jar", "a.jar"},
        {"Mod.JAR", "Mod.JAR", "Mod.JAR"},
        {".\\a.jar", ".\\a.jar", "a.jar"},
        {"./.\\a.jar", ".\\a.jar", "a.jar"},
        {".\\\\a.jar", ".\\\\a.jar", "a.jar"},
        {"sub\\a.jar", "sub\\a.jar", std::nullopt},
        {"sub/a.jar", std::nullopt, std::nullopt},
        {"sub/./a.jar", std::nullopt, std::nullopt},
        {"./sub/a.jar", std::nullopt, std::nullopt},
        {"a.jar/", std::nullopt, std::nullopt},
        {"a.jar/.", std::nullopt, std::nullopt},
        {"a.jar\\", "a.jar\\", std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"./", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"x/../a.jar", std::nullopt, std::nullopt},
    };
    // The platform is passed in, so both columns are checked on any host.
    for (const Case& c : cases) {
        EXPECT_EQ(top_level_mod_name(c.path, engine::Platform::linux_x64()), c.linux_name)
            << c.path;
        EXPECT_EQ(top_level_mod_name(c.path, engine::Platform::windows_x64()), c.windows_name)
            << c.path;
    }
}

// The second body answers 404. The run stops there: the third file is never tried, first.jar stays
// written, and stray.jar survives because no clean-up follows a failure.
TEST_F(ModSync, AFailedDownloadStopsTheSyncAndKeepsEarlierFiles) {
    fs::create_directories(home_.mods());
    write_file(home_.mods() / "stray.jar", "s");
    publish({{"first.jar", "one"}, {"second.jar", "two"}, {"third.jar", "three"}});
    drop_body(1);
    const auto answer = sync();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json,
              engine::json::quote("сеть: HTTP status client error (404 Not Found) for url (" +
                                  server_.base() + "/m/1)"));
    // The events end with the second file's download; no verify follows a failed fetch.
    EXPECT_EQ(progress(), (std::vector<Event>{
                              event("check", 1, 3, "first.jar", 0, 3),
                              event("download", 1, 3, "first.jar", 0, 3),
                              event("verify", 1, 3, "first.jar", 3, 3),
                              event("check", 2, 3, "second.jar", 0, 3),
                              event("download", 2, 3, "second.jar", 0, 3),
                          }));
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"first.jar", "stray.jar"}));
}

// The listed hash is 64 characters and does not match "tampered". The error quotes it as listed
// and the computed hash from sha256_hex.
TEST_F(ModSync, AWrongHashIsAnIntegrityFailureAndTheOldFileStays) {
    fs::create_directories(home_.mods());
    write_file(home_.mods() / "a.jar", "old");
    const std::string written_hash = "AB12" + std::string(60, '0');
    publish({{"a.jar", "tampered", written_hash}});
    const auto answer = sync();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json,
              engine::json::quote("целостность не сошлась для a.jar: ожидалось " + written_hash +
                                  ", получено " + sha256_hex("tampered")));
    // The verify reports 8 of 8, the length of "tampered": the whole body came in before the hash
    // check refused it.
    EXPECT_EQ(progress().back(), event("verify", 1, 1, "a.jar", 8, 8));
    EXPECT_EQ(read_file(home_.mods() / "a.jar"), "old");
    // Neither the old file nor the folder changes, and no partial download stays beside it.
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"a.jar"}))
        << "nothing half-written stays beside it";
}

// The body verifies (5 of 5) and the write then fails; the folder and what it holds are left
// exactly as they were.
TEST_F(ModSync, ATargetThatIsAFolderFailsTheWriteAndStaysAFolder) {
    fs::create_directories(home_.mods() / "a.jar" / "inside");
    publish({{"a.jar", "bytes"}});
    const auto answer = sync();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json.rfind("\"файловая система: ", 0), 0u) << answer.json;
    EXPECT_EQ(progress().back(), event("verify", 1, 1, "a.jar", 5, 5));
    EXPECT_EQ(mod_names(), (std::vector<std::string>{"a.jar", "a.jar/inside"}));
}

// A pipe, a device link or a socket where a listed mod should be cannot be read as a mod:
// the check neither blocks nor reads for ever, and the download is renamed over it.
TEST_F(ModSync, WhatIsNoFileWhereAModShouldBeIsDownloadedOver) {
    fs::create_directories(home_.mods());
    // Each special file takes the place of one listed mod and must end up replaced by that mod's
    // bytes.
    const auto specials = support::non_regular_files(true);
    std::vector<Listed> files;
    for (std::size_t i = 0; i < specials.size(); ++i) {
        files.push_back({"m" + std::to_string(i) + ".jar", "mod " + std::to_string(i)});
        specials[i].make(home_.mods() / files.back().path);
    }
    publish(files);
    // Running the sync under ends_within bounds it in time, since opening or reading some of these
    // files could block.
    const auto answer = support::ends_within("sync_mods", [&] { return sync(); });
    EXPECT_EQ(answer.json, "null");
    std::vector<Event> expected;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint64_t size = files[i].content.size();
        // A special file counts as missing: check and download carry bytes_done 0, and verify
        // carries the full size.
        for (const char* stage : {"check", "download"})
            expected.push_back(event(stage, i + 1, files.size(), files[i].path, 0, size));
        expected.push_back(event("verify", i + 1, files.size(), files[i].path, size, size));
        EXPECT_EQ(support::file_content(home_.mods() / files[i].path), files[i].content)
            << specials[i].name;
    }
    expected.push_back(event("done", files.size(), files.size(), "", 0, 0));
    EXPECT_EQ(progress(), expected);
}

// Six bodies of about 700 KB each, every one filled with its own letter, so a file mixed from two
// writers or cut short cannot equal its content.
TEST_F(ModSync, OverlappingSyncsLeaveEveryModWhole) {
    std::vector<Listed> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back({"m" + std::to_string(i) + ".jar",
                         std::string(700000 + i, static_cast<char>('a' + i))});
    }
    publish(files);
    Dispatcher dispatcher(server_.deployment(), sink_);
    Call first("sync_mods"), second("sync_mods");
    // Both syncs are sent before either is awaited, so they can run at the same time on one
    // dispatcher.
    dispatcher.dispatch_command(first.invocation());
    dispatcher.dispatch_command(second.invocation());
    EXPECT_EQ(first.wait().json, "null");
    EXPECT_EQ(second.wait().json, "null");
    std::vector<std::string> expected;
    for (const Listed& f : files) {
        EXPECT_EQ(read_file(home_.mods() / f.path), f.content) << f.path;
        expected.push_back(f.path);
    }
    // Equality with the six names alone means neither run left a temporary file behind.
    EXPECT_EQ(mod_names(), expected) << "no temporary file stays behind";
}

// The size is listed as 3 while 5000 bytes are served. The listed size only feeds bytes_total, and
// the body is checked against the hash alone.
TEST_F(ModSync, ABodyLongerThanTheStatedSizeIsStillAccepted) {
    const std::string content(5000, 'm');
    publish({{"a.jar", content, {}, 3}});
    EXPECT_EQ(sync().json, "null");
    // Events [0] to [2] are check, download and verify of the only file; verify reports 5000 done
    // of 3.
    EXPECT_EQ(progress()[2], event("verify", 1, 1, "a.jar", 5000, 3));
    EXPECT_EQ(read_file(home_.mods() / "a.jar"), content);
}

// The missing client folder would fail the write, but the hash is checked first, so the answer is
// the integrity error and no folder or file is created.
TEST_F(ModSync, AMissingNestedFolderStillFailsTheHashFirst) {
    fs::create_directories(home_.mods());
    const std::string written_hash = std::string(64, 'A');
    publish({{"client/a.jar", "bytes", written_hash}});
    const auto answer = sync();
    EXPECT_EQ(answer.json,
              engine::json::quote("целостность не сошлась для client/a.jar: ожидалось " +
                                  written_hash + ", получено " + sha256_hex("bytes")));
    EXPECT_TRUE(mod_names().empty());
}

TEST_F(ModSync, ACompletedSyncRemovesLeftoverTemporariesOfTheListedMods) {
    fs::create_directories(home_.mods() / "client");
    // As kills leave them: plain files of the launcher's patterns, nobody holding them.
    for (const char* name : {"a.jar.0123456789abcdef.part", ".a.jar.part-3-123456",
                             "client/b.jar.0123456789abcdef.part", "client/.b.jar.part-1-2"}) {
        write_file(home_.mods() / name, "half a jar");
    }
    // The player's files, some of the patterns themselves, and what a mod no longer listed
    // left: a sync writes only the listed mods, so nothing else is its own.
    const std::vector<std::string> kept = {"notes.part",
                                           "a.jar.part",
                                           "client/readme.part",
                                           "notes.0123456789abcdef.part",
                                           ".world.part-1-2",
                                           ".cfg.0123abcd.tmp",
                                           "client/notes.0123456789abcdef.part",
                                           "gone.jar.00000000deadbeef.part"};
    for (const std::string& name : kept) write_file(home_.mods() / name, "mine");
    publish({{"a.jar", "A"}, {"client/b.jar", "B"}});
    EXPECT_EQ(sync().json, "null");
    std::vector<std::string> left = kept;
    // The expected listing is the kept files plus what the sync writes, sorted the way mod_names
    // sorts.
    left.insert(left.end(), {"a.jar", "client", "client/b.jar"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(mod_names(), left);
    for (const std::string& name : kept) EXPECT_EQ(read_file(home_.mods() / name), "mine") << name;

    // A listed mod already in place: what a killed run left of it still goes.
    write_file(home_.mods() / "client/.b.jar.part-4-5", "half a jar");
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(mod_names(), left);
}

// A mod's name may take all the bytes a file name can have; its temporary is cut to fit.
TEST_F(ModSync, AModWithALongNameIsWrittenAndItsLeftoverSwept) {
    // The name is 250 bytes. The full temporary name would be 250 + 1 + 16 + 5 = 272 bytes, so the
    // mod's name is cut to 233: 233 + 22 = 255.
    const std::string name = std::string(246, 'm') + ".jar";
    const std::string stem(233, 'm');
    fs::create_directories(home_.mods());
    write_file(home_.mods() / (stem + ".0123456789abcdef.part"), "half, as a kill leaves it");
    // A 232-byte stem with the same suffix is 254 bytes. It is not the cut of this mod's name, so
    // it stays.
    write_file(home_.mods() / (std::string(232, 'm') + ".0123456789abcdef.part"), "mine");
    publish({{name, "A long-named mod"}});
    EXPECT_EQ(sync().json, "null");
    EXPECT_EQ(read_file(home_.mods() / name), "A long-named mod");
    EXPECT_EQ(mod_names(),
              (std::vector<std::string>{std::string(232, 'm') + ".0123456789abcdef.part", name}));
}

// Each URL here is refused with a network error before anything is written; the empty string is
// refused too.
TEST_F(ModSync, OnlyHttpAddressesAreFetched) {
    for (const std::string url :
         {"file:///etc/hostname", "ftp://127.0.0.1/a.jar", "not a url", ""}) {
        publish({{"a.jar", "x", {}, {}, url}});
        const auto answer = sync();
        EXPECT_FALSE(answer.resolved) << url;
        EXPECT_EQ(answer.json.rfind("\"сеть: ", 0), 0u) << url << ": " << answer.json;
        EXPECT_FALSE(fs::exists(home_.mods() / "a.jar")) << url;
    }
}

// The manifest lacks its mods object, so the sync stops before any event and before creating the
// mods folder.
TEST_F(ModSync, AManifestThatCannotBeReadChangesNothing) {
    {
        std::lock_guard guard(mutex_);
        manifest_ = R"({"project":"P"})";
    }
    const auto answer = sync();
    EXPECT_EQ(answer.json, engine::json::quote("сеть: error decoding response body"));
    EXPECT_TRUE(progress().empty());
    EXPECT_FALSE(fs::exists(home_.mods()));
}

TEST(Sha256, KnownDigestsAndCaseInsensitiveMatching) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    testing::TempDir dir;
    // At 3 MiB plus 7 bytes, the input spans several reads of the file.
    const std::string big(3 * 1024 * 1024 + 7, 'z');  // spans several read pieces
    write_file(dir.path() / "f", big);
    EXPECT_EQ(sha256_file(dir.path() / "f"), sha256_hex(big));
    // A missing file, a folder and a special file all give nullopt rather than a digest.
    EXPECT_FALSE(sha256_file(dir.path() / "missing").has_value());
    EXPECT_FALSE(sha256_file(dir.path()).has_value()) << "a folder cannot be hashed";
    for (const support::NonRegularFile& special : support::non_regular_files()) {
        const fs::path path = dir.path() / "special";
        fs::remove(path);
        special.make(path);
        // ends_within bounds each attempt, since reading a special file could block.
        EXPECT_FALSE(support::ends_within(special.name, [&] { return sha256_file(path); }))
            << special.name << " cannot be hashed";
    }
    // Letter case does not matter, but any other difference does: the trailing space is not
    // trimmed.
    EXPECT_TRUE(hashes_match("abCD", "ABcd"));
    EXPECT_FALSE(hashes_match("abcd", "abcd "));
    EXPECT_FALSE(hashes_match("abc", "abd"));
}

}  // namespace
}  // namespace launcher
