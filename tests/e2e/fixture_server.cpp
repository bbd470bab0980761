// A loopback stand-in for every service the launcher talks to, for the end-to-end test: the
// maker's endpoint (status, launcher manifest, mod files, map page), the game publisher's
// services (version manifest, version document, asset index and objects, client jar,
// libraries, Java runtime index, component manifests and runtime files) and the loader
// service (loader list, game list, launch profile and its maven files).
//
// Everything is generated at start-up with correct SHA-1 and SHA-256 sums; the test game
// jar (compiled by the test) and the machine's own Java are the only inputs. The server
// binds 127.0.0.1 on a free port, writes its base URL, a table of what it serves and a log
// of every request into the output folder, and stops by itself after the time limit or
// when its parent dies.
//
// Threads: the content table is built on the main thread before the server starts and is
// read-only afterwards; cpp-httplib's worker threads read it and append to the request log
// under `log_mutex`; a watchdog thread stops the server at the time limit.
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- digests and small encoders ------------------------------------------------------------

std::string hex_digest(const EVP_MD* md, std::string_view data) {
    // EVP_MAX_MD_SIZE fits the largest digest OpenSSL makes, so one buffer serves both SHA-1 and
    // SHA-256; EVP_Digest writes the real length into len.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lowercase hex digits, high nibble first: 0xab gives "ab", so a SHA-1
    // yields 40 characters and a SHA-256 yields 64.
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    return hex;
}
std::string sha1(std::string_view data) {
    return hex_digest(EVP_sha1(), data);
}
std::string sha256(std::string_view data) {
    return hex_digest(EVP_sha256(), data);
}

// A JSON string literal; the fixture's texts are ASCII apart from what the test passes in.
std::string q(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Deterministic filler bytes, different for every seed text.
std::string filler(std::string_view seed, std::size_t size) {
    // The seed is folded into the 64-bit state one byte at a time, xor then multiply, so equal
    // seeds give equal bytes and different seeds give different streams.
    std::uint64_t state = 1469598103934665603ull;
    for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::string out(size, '\0');
    // Each output byte is the low byte of the state after one xorshift step with shifts 13, 7 and
    // 17; the arithmetic is unsigned, so it wraps rather than overflowing.
    for (auto& byte : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
    }
    return out;
}

// ZIP fields are little-endian: put16(out, 0x1234) appends 0x34 then 0x12, and put32 writes its
// low half first by the same rule.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A ZIP archive of stored entries; a name ending in "/" is a folder entry. Enough for the
// class path and for the natives extraction, which must read it as a real archive.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Local headers and data go into out entry by entry, while the matching central directory
    // records collect in central. That directory is appended after the last entry and followed by
    // the end record.
    std::string out;
    std::string central;
    for (const auto& [name, data] : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // The offset is taken before the local header is written, because the central record
        // points back to where that header starts.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto name_len = static_cast<std::uint16_t>(name.size());
        put32(out, 0x04034b50);
        put16(out, 10);    // version needed
        put16(out, 0);     // flags
        put16(out, 0);     // stored
        put16(out, 0);     // time
        put16(out, 0x21);  // date: 1980-01-01
        put32(out, crc);
        // Entries are stored, not compressed, so the compressed and uncompressed sizes are the
        // same value.
        put32(out, size);
        put32(out, size);
        put16(out, name_len);
        put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        put16(central, 20);  // made by
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, name_len);
        put16(central, 0);  // extra
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        // External attributes: 0x10 is the MS-DOS directory bit, set only for names ending in "/".
        put32(central, name.ends_with('/') ? 0x10 : 0);
        put32(central, offset);
        central += name;
    }
    // The central directory starts where the last entry's data ended; the end record gives its
    // size and this offset so that readers can find it.
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entry counts on this disk and in total, which are equal because there is only one disk.
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

// A minimal jar holding a META-INF folder entry, a manifest and 512 filler bytes seeded by what,
// so each named jar has distinct content and distinct sums.
std::string jar_of(std::string_view what) {
    return make_zip({{"META-INF/", ""},
                     {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                     {"vk-e2e/" + std::string(what) + ".txt", filler(what, 512)}});
}

// ---- the served content --------------------------------------------------------------------

struct Served {
    std::string body;
    std::string content_type;
};

class Content {
  public:
    // base is the scheme, host and port with no trailing slash; the paths given to add start with
    // "/" and are appended to it.
    explicit Content(std::string base) : base_(std::move(base)) {}

    const std::string& base() const { return base_; }

    // Serves `body` at `path` and answers the fields a document gives for it.
    struct Ref {
        std::string url;
        std::string sha1;
        std::string sha256;
        std::size_t size;
    };
    Ref add(const std::string& path, std::string body,
            std::string content_type = "application/octet-stream") {
        // The sums and size are taken before body is moved into the table. A repeated path
        // replaces the earlier body, and the earlier Ref's sums then no longer match what is
        // served.
        Ref ref{base_ + path, sha1(body), sha256(body), body.size()};
        files_[path] = Served{std::move(body), std::move(content_type)};
        return ref;
    }
    Ref add_json(const std::string& path, std::string body) {
        return add(path, std::move(body), "application/json");
    }

    // Returns null for a path that is not served; the pointer stays valid because the map is not
    // changed once the server runs.
    const Served* find(const std::string& path) const {
        auto it = files_.find(path);
        return it == files_.end() ? nullptr : &it->second;
    }

    // Remembers a served path under a name the test looks it up by.
    void name(const std::string& key, const Ref& ref) {
        // Adds one line per call, key TAB path, where path is the url with base stripped, e.g.
        // "runtime_java", a tab, then "/v1/objects/<sha1>/java".
        named_ += key + "\t" + ref.url.substr(base_.size()) + "\n";
    }
    const std::string& named() const { return named_; }

    // path TAB sha1 TAB size, one line per served file.
    std::string table() const {
        std::string out;
        // std::map iterates in key order, so the table comes out sorted by path.
        for (const auto& [path, served] : files_) {
            out +=
                path + "\t" + sha1(served.body) + "\t" + std::to_string(served.body.size()) + "\n";
        }
        return out;
    }

  private:
    std::string base_;
    std::map<std::string, Served> files_;
    std::string named_;
};

struct Options {
    fs::path out;
    fs::path game_jar;
    fs::path java;
    // Seconds before the watchdog stops the server.
    int time_limit = 600;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable input ends the program with status 2, the same status as a usage error.
    if (!in) {
        std::cerr << "fixture_server: cannot read " << path << "\n";
        std::exit(2);
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// The maker's endpoint: status, the launcher manifest and the mod files it names, the map.
void add_maker(Content& c) {
    c.add_json("/status.json",
               R"({"online":true,"motd":"VEL KAVRO e2e","version":"1.20.1","latency_ms":7,)"
               R"("players":{"online":3,"max":50}})");

    std::string files;
    // Each mod is a real zip holding a fabric.mod.json whose id is the file name, plus 2048 filler
    // bytes, and is served under /files/mods/.
    for (std::string name : {"fabric-api-e2e.jar", "sodium-e2e.jar", "lithium-e2e.jar"}) {
        auto body = make_zip({{"fabric.mod.json", "{\"schemaVersion\":1,\"id\":" + q(name) + "}"},
                              {"data.bin", filler(name, 2048)}});
        auto ref = c.add("/files/mods/" + name, std::move(body), "application/java-archive");
        if (!files.empty()) files += ",";
        // Hashes may come in capitals; the one mod the test places beforehand has them.
        std::string hash = ref.sha256;
        // Only this mod's SHA-256 is upper-cased, and only in the manifest; the served bytes are
        // unchanged, so a case-insensitive compare still matches them.
        if (name == "fabric-api-e2e.jar") {
            for (auto& ch : hash)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        files += "{\"path\":" + q(name) + ",\"size\":" + std::to_string(ref.size) +
                 ",\"sha256\":" + q(hash) + ",\"url\":" + q(ref.url) + "}";
    }
    // The manifest lists the three mods in the loop's order, each with path, size, sha256 and an
    // absolute url on this server.
    c.add_json("/launcher-manifest.json",
               R"({"project":"vel-kavro","launcher_version":"2.0.0","mods":{"version":"e2e-1",)"
               R"("files":[)" +
                   files + "]}}");

    // The map page is served at "/map/" exactly, trailing slash included; a request for "/map"
    // gets a 404.
    c.add("/map/",
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>map</title></head>"
          "<body style=\"background:#203040;color:#fff;font:24px sans-serif\">"
          "<h1>VEL KAVRO e2e map</h1></body></html>",
          "text/html; charset=utf-8");
}

// One library entry of the version document, its file served under /libraries/.
std::string library(Content& c, const std::string& name, const std::string& path,
                    const std::string& rules = "") {
    // The file is served at /libraries/ plus path, and the entry's url is that full address; its
    // sha1 and size come from the generated jar.
    auto ref = c.add("/libraries/" + path, jar_of(name), "application/java-archive");
    std::string out = "{\"downloads\":{\"artifact\":{\"path\":" + q(path) +
                      ",\"sha1\":" + q(ref.sha1) + ",\"size\":" + std::to_string(ref.size) +
                      ",\"url\":" + q(ref.url) + "}},\"name\":" + q(name);
    // rules is inserted as raw JSON, not quoted, so callers pass a JSON array; an empty string
    // leaves the key out.
    if (!rules.empty()) out += ",\"rules\":" + rules;
    return out + "}";
}

// The older form: native archives only as per-platform classifiers.
std::string classifier_library(Content& c) {
    const std::string name = "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209";
    const std::string dir = "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/";
    std::string classifiers;
    // Builds one classifier jar per platform. Each holds a single native library, named by that
    // platform's convention, whose text names its key.
    for (std::string platform : {"linux", "osx", "windows"}) {
        const std::string key = "natives-" + platform;
        const std::string path = dir + "lwjgl-platform-2.9.4-nightly-20150209-" + key + ".jar";
        const std::string lib = platform == "windows" ? "lwjgl64.dll" : "liblwjgl64.so";
        auto ref = c.add("/libraries/" + path,
                         make_zip({{"META-INF/", ""},
                                   {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
                                   {lib, "native library for " + key + "\n"}}),
                         "application/java-archive");
        if (!classifiers.empty()) classifiers += ",";
        classifiers += q(key) + ":{\"path\":" + q(path) + ",\"sha1\":" + q(ref.sha1) +
                       ",\"size\":" + std::to_string(ref.size) + ",\"url\":" + q(ref.url) + "}";
    }
    // The natives map gives each platform's classifier key, extract excludes META-INF/, and the
    // rules allow every system except osx.
    return "{\"downloads\":{\"classifiers\":{" + classifiers +
           "}},\"extract\":{\"exclude\":[\"META-INF/\"]},\"name\":" + q(name) +
           ",\"natives\":{\"linux\":\"natives-linux\",\"osx\":\"natives-osx\","
           "\"windows\":\"natives-windows\"},"
           "\"rules\":[{\"action\":\"allow\"},{\"action\":\"disallow\",\"os\":{\"name\":\"osx\"}}]"
           "}";
}

// The publisher's asset index 5 and its objects; gives the version document's assetIndex.
std::string add_assets(Content& c) {
    std::string objects;
    for (std::string name : {"icons/icon_16x16.png", "minecraft/lang/ru_ru.json",
                             "minecraft/sounds/ambient/cave/cave1.ogg", "pack.mcmeta"}) {
        // Each object's size depends on its name's length: "pack.mcmeta", 11 characters, gives
        // 1000 + 11 * 37 = 1407 bytes.
        std::string body = filler(name, 1000 + name.size() * 37);
        const std::string hash = sha1(body);
        const auto size = body.size();
        // Objects are served under /resources/, first by the first two hex digits of their SHA-1
        // and then by the whole SHA-1.
        c.add("/resources/" + hash.substr(0, 2) + "/" + hash, std::move(body));
        if (!objects.empty()) objects += ",";
        objects += q(name) + ":{\"hash\":" + q(hash) + ",\"size\":" + std::to_string(size) + "}";
    }
    std::string index = "{\"objects\":{" + objects + "}}";
    // The index is served at a path holding its own SHA-1, so that sum is taken before the body is
    // moved into the table.
    const std::string index_sha1 = sha1(index);
    auto ref = c.add_json("/v1/packages/" + index_sha1 + "/5.json", std::move(index));
    return "{\"id\":\"5\",\"sha1\":" + q(ref.sha1) + ",\"size\":" + std::to_string(ref.size) +
           ",\"totalSize\":6000,\"url\":" + q(ref.url) + "}";
}

// A runtime file served content-addressed, and its component manifest entry.
std::string runtime_file(Content& c, const std::string& key, const std::string& name,
                         std::string body, bool executable) {
    // The served path is the body's SHA-1 plus the file's last name component: "bin/java" is
    // served as /v1/objects/<sha1>/java.
    const std::string path = "/v1/objects/" + sha1(body) + "/" + fs::path(name).filename().string();
    auto ref = c.add(path, std::move(body));
    c.name(key, ref);
    // The publisher also offers an lzma form, which is never fetched: it is not served, so a
    // request for it shows in the log as unanswered.
    const std::string lzma = "{\"sha1\":" + q(std::string(40, 'f')) + ",\"size\":1,\"url\":" +
                             q(c.base() + "/v1/objects/" + std::string(40, 'f') + "/lzma") + "}";
    // The manifest key is the full relative name, e.g. "bin/java", and executable becomes a JSON
    // boolean.
    return q(name) + ":{\"downloads\":{\"lzma\":" + lzma + ",\"raw\":{\"sha1\":" + q(ref.sha1) +
           ",\"size\":" + std::to_string(ref.size) + ",\"url\":" + q(ref.url) +
           "}},\"executable\":" + (executable ? "true" : "false") + ",\"type\":\"file\"}";
}

// The Java runtime index with both platform keys, and the component manifests.
void add_java_runtime(Content& c, const fs::path& java) {
    const std::string java_text = java.string();
    // The path is placed inside single quotes in the shell script below, so a quote in it would
    // end the quoting; such a path stops the program with status 2.
    if (java_text.find('\'') != std::string::npos) {
        std::cerr << "fixture_server: the java path must not contain a single quote\n";
        std::exit(2);
    }
    // The Linux runtime lists three folders, the three served runtime files, and a link entry,
    // legal/LICENSE, whose target is "../release".
    const std::string linux_manifest =
        "{\"files\":{\"bin\":{\"type\":\"directory\"},"
        "\"lib\":{\"type\":\"directory\"},"
        "\"legal\":{\"type\":\"directory\"}," +
        runtime_file(c, "runtime_java", "bin/java",
                     "#!/bin/sh\n# Stand-in for the runtime's java: runs the machine's own.\n"
                     "exec '" +
                         java_text + "' \"$@\"\n",
                     true) +
        "," +
        runtime_file(c, "runtime_modules", "lib/modules", filler("lib/modules", 4096), false) +
        "," + runtime_file(c, "runtime_release", "release", "JAVA_VERSION=\"17.0.8\"\n", false) +
        ",\"legal/LICENSE\":{\"target\":\"../release\",\"type\":\"link\"}}}";
    // The Windows manifest holds only the bin folder and a filler javaw.exe marked executable.
    const std::string windows_manifest =
        "{\"files\":{\"bin\":{\"type\":\"directory\"}," +
        runtime_file(c, "runtime_javaw", "bin/javaw.exe", filler("javaw.exe", 2048), true) + "}}";

    // Serves a component manifest at a path holding its own SHA-1 and names it under key. It
    // returns that platform's runtime list, in which java-runtime-gamma has one entry and
    // jre-legacy none.
    auto gamecore = [&](const std::string& key, const std::string& manifest) {
        auto ref = c.add_json("/v1/packages/" + sha1(manifest) + "/manifest.json", manifest);
        c.name(key, ref);
        return "{\"java-runtime-gamma\":[{\"availability\":{\"group\":8700,\"progress\":100},"
               "\"manifest\":{\"sha1\":" +
               q(ref.sha1) + ",\"size\":" + std::to_string(ref.size) + ",\"url\":" + q(ref.url) +
               "},\"version\":{\"name\":\"17.0.8\",\"released\":\"2023-07-18T00:00:00+00:00\"}}],"
               "\"jre-legacy\":[]}";
    };
    // The runtime index is served at this fixed path, and its gamecore key maps to an empty
    // object. Both component manifests are generated and served by the calls inside this
    // expression.
    c.add_json("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
               "{\"gamecore\":{},\"linux\":" + gamecore("linux_runtime_manifest", linux_manifest) +
                   ",\"windows-x64\":" + gamecore("windows_runtime_manifest", windows_manifest) +
                   "}");
}

// The publisher's 1.20.1 version document (shaped like the real one, fewer libraries) and
// the version manifest that names it among other versions.
void add_version(Content& c) {
    // The asset index is added first; the JSON it returns is spliced into the version document
    // below.
    const std::string asset_index = add_assets(c);

    // Content-addressed as the publisher serves them.
    auto object = [&](const std::string& name, std::string body) {
        // The object is served at its body's SHA-1 plus name, e.g. /v1/objects/<sha1>/client.jar.
        const std::string path = "/v1/objects/" + sha1(body) + "/" + name;
        return c.add(path, std::move(body));
    };
    const auto client = object("client.jar", jar_of("client-1.20.1"));
    c.name("client_jar", client);
    const auto server = object("server.jar", jar_of("server-1.20.1"));
    // One small XML file serves as the logging configuration and, in the document below, also as
    // both mappings downloads.
    const auto logging = object("client-1.12.xml", "<Configuration/>\n");

    // Turns a Ref into the sha1, size and url object that the version document uses for each
    // download.
    auto file = [](const Content::Ref& ref) {
        return "{\"sha1\":" + q(ref.sha1) + ",\"size\":" + std::to_string(ref.size) +
               ",\"url\":" + q(ref.url) + "}";
    };

    std::vector<std::string> libs = {
        library(c, "com.mojang:logging:1.1.1", "com/mojang/logging/1.1.1/logging-1.1.1.jar"),
        library(c, "org.ow2.asm:asm:9.3", "org/ow2/asm/asm/9.3/asm-9.3.jar"),
        library(c, "ca.weblite:java-objc-bridge:1.1",
                "ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
                R"([{"action":"allow","os":{"name":"osx"}}])"),
        library(c, "io.netty:netty-transport-native-epoll:4.1.82.Final:linux-x86_64",
                "io/netty/netty-transport-native-epoll/4.1.82.Final/"
                "netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar",
                R"([{"action":"allow","os":{"name":"linux"}}])"),
        library(c, "org.lwjgl:lwjgl:3.3.1", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"),
        library(c, "org.lwjgl:lwjgl:3.3.1:natives-linux",
                "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
                R"([{"action":"allow","os":{"name":"linux"}}])"),
        library(c, "org.lwjgl:lwjgl:3.3.1:natives-macos",
                "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar",
                R"([{"action":"allow","os":{"name":"osx"}}])"),
        library(c, "org.lwjgl:lwjgl:3.3.1:natives-windows",
                "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
                R"([{"action":"allow","os":{"name":"windows"}}])"),
        classifier_library(c),
    };
    std::string libraries;
    // Joins the entries with commas in list order, with no comma before the first.
    for (const auto& lib : libs) libraries += (libraries.empty() ? "" : ",") + lib;

    // Conditional entries as the publisher writes them, and one that applies on Linux.
    const std::string arguments =
        R"({"game":["--username","${auth_player_name}","--version",)"
        R"("${version_name}","--gameDir","${game_directory}","--assetsDir","${assets_root}",)"
        R"("--assetIndex","${assets_index_name}","--uuid","${auth_uuid}","--accessToken",)"
        R"("${auth_access_token}","--clientId","${clientid}","--xuid","${auth_xuid}",)"
        R"("--userType","${user_type}","--versionType","${version_type}",)"
        R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},)"
        R"({"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],)"
        R"("value":["--width","${resolution_width}","--height","${resolution_height}"]},)"
        R"({"rules":[{"action":"allow","features":{"is_quick_play_multiplayer":true}}],)"
        R"("value":["--quickPlayMultiplayer","${quickPlayMultiplayer}"]}],)"
        R"("jvm":[{"rules":[{"action":"allow","os":{"name":"osx"}}],)"
        R"("value":["-XstartOnFirstThread"]},)"
        R"({"rules":[{"action":"allow","os":{"name":"windows"}}],"value":)"
        R"("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"},)"
        R"({"rules":[{"action":"allow","os":{"arch":"x86"}}],"value":"-Xss1M"},)"
        R"({"rules":[{"action":"allow","os":{"name":"linux"}}],)"
        R"("value":["-Dvk.e2e.os=linux","-Dvk.e2e.natives=${natives_directory}"]},)"
        R"("-Djava.library.path=${natives_directory}","-Djna.tmpdir=${natives_directory}",)"
        R"("-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",)"
        R"("-Dio.netty.native.workdir=${natives_directory}",)"
        R"("-Dminecraft.launcher.brand=${launcher_name}",)"
        R"("-Dminecraft.launcher.version=${launcher_version}","-cp","${classpath}"]})";

    // javaVersion names java-runtime-gamma, the component whose manifests add_java_runtime serves,
    // with major version 17.
    const std::string version =
        "{\"arguments\":" + arguments + ",\"assetIndex\":" + asset_index +
        ",\"assets\":\"5\",\"complianceLevel\":1,\"downloads\":{\"client\":" + file(client) +
        ",\"client_mappings\":" + file(logging) + ",\"server\":" + file(server) +
        ",\"server_mappings\":" + file(logging) +
        "},\"id\":\"1.20.1\",\"javaVersion\":{\"component\":\"java-runtime-gamma\","
        "\"majorVersion\":17},\"libraries\":[" +
        libraries +
        "],\"logging\":{\"client\":{\"argument\":\"-Dlog4j.configurationFile=${path}\","
        "\"file\":{\"id\":\"client-1.12.xml\",\"sha1\":" +
        q(logging.sha1) + ",\"size\":" + std::to_string(logging.size) +
        ",\"url\":" + q(logging.url) +
        "},\"type\":\"log4j2-xml\"}},\"mainClass\":\"net.minecraft.client.main.Main\","
        "\"minimumLauncherVersion\":21,\"releaseTime\":\"2023-06-12T13:25:51+00:00\","
        "\"time\":\"2023-06-12T13:25:51+00:00\",\"type\":\"release\"}";
    // The document is served at a path holding its own SHA-1, and that url and sum go into the
    // manifest's 1.20.1 entry.
    auto doc = c.add_json("/v1/packages/" + sha1(version) + "/1.20.1.json", version);

    auto entry = [&](const std::string& id, const std::string& type, const std::string& url,
                     const std::string& sha) {
        return "{\"id\":" + q(id) + ",\"type\":" + q(type) + ",\"url\":" + q(url) +
               ",\"time\":\"2023-06-12T13:25:51+00:00\",\"releaseTime\":"
               "\"2023-06-12T13:25:51+00:00\",\"sha1\":" +
               q(sha) + ",\"complianceLevel\":1}";
    };
    // The other manifest entries point under this folder, where nothing is served, so a request
    // for any of them gets a 404 and shows in the log.
    const std::string absent = c.base() + "/v1/packages/0000000000000000000000000000000000000000/";
    c.add_json(
        "/mc/game/version_manifest_v2.json",
        "{\"latest\":{\"release\":\"1.21.1\",\"snapshot\":\"23w31a\"},\"versions\":[" +
            entry("1.21.1", "release", absent + "1.21.1.json", std::string(40, '0')) + "," +
            entry("23w31a", "snapshot", absent + "23w31a.json", std::string(40, '0')) + "," +
            entry("1.20.1", "release", doc.url, doc.sha1) + "," +
            entry("b1.7.3", "old_beta", absent + "b1.7.3.json", std::string(40, '0')) + "," +
            entry("rd-132211", "old_alpha", absent + "rd-132211.json", std::string(40, '0')) +
            "]}");
}

// The loader service under /v2/ and its maven repository under /maven/.
void add_loader(Content& c, const fs::path& game_jar) {
    // Lists three loader builds: the newest is not stable, 0.18.4 is stable, and one uses the
    // "+build." separator.
    c.add_json(
        "/v2/versions/loader",
        R"([{"separator":".","build":19,"maven":"net.fabricmc:fabric-loader:0.18.5",)"
        R"("version":"0.18.5","stable":false},)"
        R"({"separator":".","build":18,"maven":"net.fabricmc:fabric-loader:0.18.4",)"
        R"("version":"0.18.4","stable":true},)"
        R"({"separator":"+build.","build":3,"maven":"net.fabricmc:fabric-loader:0.7.2+build.175",)"
        R"("version":"0.7.2+build.175","stable":false}])");
    c.add_json("/v2/versions/game",
               R"([{"version":"1.21.1","stable":true},{"version":"23w31a","stable":false},)"
               R"({"version":"1.20.1","stable":true},{"version":"1.20","stable":true}])");

    struct Lib {
        std::string name, path, body;
    };
    // Library bodies left empty are generated by jar_of from the name; only the test game's jar is
    // read from disk, from the path given on the command line.
    std::vector<Lib> libs = {
        {"net.fabricmc:sponge-mixin:0.15.3+mixin.0.8.7",
         "net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/sponge-mixin-0.15.3+mixin.0.8.7.jar", ""},
        {"org.ow2.asm:asm:9.9", "org/ow2/asm/asm/9.9/asm-9.9.jar", ""},
        {"net.fabricmc:intermediary:1.20.1",
         "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", ""},
        {"net.fabricmc:fabric-loader:0.18.4",
         "net/fabricmc/fabric-loader/0.18.4/fabric-loader-0.18.4.jar", ""},
        {"vk.e2e:testgame:1.0", "vk/e2e/testgame/1.0/testgame-1.0.jar", read_file(game_jar)},
    };
    std::string libraries;
    for (auto& lib : libs) {
        auto body = lib.body.empty() ? jar_of(lib.name) : lib.body;
        auto ref = c.add("/maven/" + lib.path, std::move(body), "application/java-archive");
        if (!libraries.empty()) libraries += ",";
        // The repository URL ends in "/" as the service writes it.
        libraries += "{\"name\":" + q(lib.name) + ",\"url\":" + q(c.base() + "/maven/") +
                     ",\"sha1\":" + q(ref.sha1) + ",\"sha256\":" + q(ref.sha256) +
                     ",\"size\":" + std::to_string(ref.size) + "}";
    }
    // The profile for loader 0.18.4 on game 1.20.1 inherits from the 1.20.1 document, runs the
    // test game's main class, and lists the libraries above.
    c.add_json(
        "/v2/versions/loader/1.20.1/0.18.4/profile/json",
        R"({"id":"fabric-loader-0.18.4-1.20.1","inheritsFrom":"1.20.1",)"
        R"("releaseTime":"2025-11-01T00:00:00+0000","time":"2025-11-01T00:00:00+0000",)"
        R"("type":"release","mainClass":"vk.e2e.TestGame",)"
        R"("arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},)"
        R"("libraries":[)" +
            libraries + "]}");
}

Options parse_options(int argc, char** argv) {
    Options o;
    // Arguments are read as key and value pairs: an unknown key is skipped together with its
    // value, and a last argument without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--out")
            o.out = value;
        else if (key == "--game-jar")
            o.game_jar = value;
        else if (key == "--java")
            o.java = value;
        else if (key == "--time-limit")
            o.time_limit = std::atoi(value);
    }
    // A missing path, or a time limit that is zero, negative or not a number (atoi gives 0),
    // prints the usage and exits with status 2.
    if (o.out.empty() || o.game_jar.empty() || o.java.empty() || o.time_limit <= 0) {
        std::cerr << "usage: fixture_server --out DIR --game-jar JAR --java JAVA "
                     "--time-limit SECONDS\n";
        std::exit(2);
    }
    return o;
}

// The URL path without repeated slashes: the loader's repository URL ends in "/", so its
// library URLs hold "//" where they join.
std::string normalise(std::string_view path) {
    std::string out;
    for (char c : path) {
        // A slash directly after another slash is dropped: "/maven//net/x.jar" becomes
        // "/maven/net/x.jar".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

void write_atomically(const fs::path& path, const std::string& text) {
    // The text goes to a .tmp file that is closed before the rename, so a reader of path sees
    // either no file or the whole text.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);

    // Ends with the test that started it, even when that test is killed.
    const pid_t parent = getppid();
    // The kernel sends SIGTERM when the parent ends. Checking the parent again catches one that
    // ended before prctl ran, for which no signal would come.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;

    std::error_code ec;
    // The error-code form does not throw, and a folder that already exists is not an error.
    fs::create_directories(options.out, ec);

    httplib::Server server;
    // Binding first yields the port, which the base URL in every served document needs, so the
    // content is built only after this.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "fixture_server: cannot bind 127.0.0.1\n";
        return 1;
    }
    Content content("http://127.0.0.1:" + std::to_string(port));
    add_maker(content);
    add_version(content);
    add_java_runtime(content, options.java);
    add_loader(content, options.game_jar);

    std::mutex log_mutex;
    std::ofstream log(options.out / "requests.log", std::ios::app);
    // Every GET path matches. The table is searched by the normalised path, while the log records
    // the path as requested, together with the status.
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const Served* served = content.find(normalise(req.path));
        if (served) {
            res.status = 200;
            res.set_content(served->body, served->content_type);
        } else {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
        }
        // Handler calls run on httplib's worker threads, so log writes are serialised under the
        // mutex and flushed per line.
        std::lock_guard lock(log_mutex);
        log << req.method << " " << req.path << " " << res.status << "\n" << std::flush;
    });

    // stop makes listen_after_bind return; the thread is detached, so it keeps sleeping if the
    // server ends first.
    std::thread watchdog([&server, limit = options.time_limit] {
        std::this_thread::sleep_for(std::chrono::seconds(limit));
        server.stop();
    });
    watchdog.detach();

    // base_url is written last, so a reader that waits for it finds served.tsv and named.tsv
    // already in place.
    write_atomically(options.out / "served.tsv", content.table());
    write_atomically(options.out / "named.tsv", content.named());
    write_atomically(options.out / "base_url", content.base() + "\n");
    // Blocks, serving requests, until the watchdog calls stop.
    server.listen_after_bind();
    // _Exit ends the process without running destructors, so the detached watchdog, which holds a
    // reference to server, never sees it destroyed.
    std::_Exit(0);
}
