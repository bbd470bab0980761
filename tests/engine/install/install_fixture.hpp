#pragma once
// A loopback stand-in for the game publisher's and the loader's services, serving the
// documents under tests/fixtures/engine/install with their addresses and digests filled in,
// plus a Java runtime whose bin/java is a script that records its arguments and runs the
// machine's own Java. The test game and a failing processor are compiled from
// tests/fixtures/engine/game once per test program.
//
// Threads: the server's workers read the routes and append to the request log under
// `log_lock`; the test's thread changes routes only under it (`serve`).
#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/loopback_server.hpp"
#include "engine/minecraft/config.hpp"
#include "engine/minecraft/loader/fabric.hpp"
#include "engine/util/deployment.hpp"
#include "engine/util/process.hpp"
#include "engine/util/zip_builder.hpp"

namespace engine::test {

inline const std::filesystem::path kInstallFixtures =
    std::filesystem::path(VK_FIXTURES) / "engine" / "install";
inline const std::filesystem::path kGameSources =
    std::filesystem::path(VK_FIXTURES) / "engine" / "game";

inline std::string sha1_hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// The first executable `name` on PATH, or nothing.
inline std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::canonical(candidate);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// The compiled classes of the test game and the failing processor.
struct GameClasses {
    std::string test_game;
    std::string boom_processor;
    std::string failure;  // empty when compiled
};

inline const GameClasses& game_classes() {
    static const GameClasses classes = [] {
        GameClasses out;
        const auto javac = find_program("javac");
        if (!javac) {
            out.failure = "javac not found on PATH (scripts/setup.sh installs a JDK)";
            return out;
        }
        static TempDir build("javac");
        auto run = run_program(
            *javac, {"-d", build.path().string(), (kGameSources / "TestGame.java").string(),
                     (kGameSources / "BoomProcessor.java").string()});
        if (!run || run->exit_code != 0) {
            out.failure = "javac failed: " + (run ? run->standard_error : run.error().display());
            return out;
        }
        out.test_game = read_bytes(build.path() / "net/example/TestGame.class");
        out.boom_processor = read_bytes(build.path() / "net/example/BoomProcessor.class");
        return out;
    }();
    return classes;
}

class PublisherFixture {
  public:
    // `asset_flags` is spliced into the asset index after its objects.
    explicit PublisherFixture(std::string asset_flags = ",\"virtual\":true") {
        const GameClasses& classes = game_classes();
        const auto java = find_program("java");
        if (!classes.failure.empty() || !java) {
            failure = !classes.failure.empty() ? classes.failure : "java not found on PATH";
            return;
        }
        server.routes().Get(".*",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                std::lock_guard hold(log_lock);
                                log.push_back(request.path);
                                const auto found = routes.find(request.path);
                                if (found == routes.end()) {
                                    response.status = 404;
                                    response.set_content("not here", "text/plain");
                                    return;
                                }
                                response.set_content(found->second, "application/octet-stream");
                            });
        server.start();
        base = server.url("");

        // Files first, then the documents that name them, innermost first.
        blob("client", "/v1/objects/client.jar",
             build_zip({{"version.json", "{\"id\":\"1.20.1\"}"}}));
        blob("logging", "/libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar",
             build_zip({{"com/mojang/logging/LogUtils.class", "x"}}));
        blob("lwjgl-linux", "/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
             build_zip({{"linux/x64/org/lwjgl/liblwjgl.so", "so"}}));
        blob("lwjgl-windows", "/libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar",
             build_zip({{"windows/x64/org/lwjgl/lwjgl.dll", "dll"}}));
        blob("twitch-linux", "/libraries/tv/twitch/twitch-platform-5.16-natives-linux.jar",
             build_zip({{"META-INF/", ""},
                        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                        {"libtwitch.so", "twitch"},
                        {"../escape.so", "escaped"}}));
        blob("twitch-windows", "/libraries/tv/twitch/twitch-platform-5.16-natives-windows.jar",
             build_zip({{"twitch.dll", "dll"}}));
        blob("asm-9.9", "/maven//org/ow2/asm/asm/9.9/asm-9.9.jar",
             build_zip({{"org/objectweb/asm/Opcodes.class", "x"}}));
        blob("testgame", "/maven/net/example/testgame/1.0/testgame-1.0.jar",
             build_zip({{"net/example/TestGame.class", classes.test_game}}));
        blob("boom", "/maven/net/example/boom/1.0/boom-1.0.jar",
             build_zip({{"META-INF/MANIFEST.MF",
                         "Manifest-Version: 1.0\r\nMain-Class: net.example.BoomProcessor\r\n"},
                        {"net/example/BoomProcessor.class", classes.boom_processor}}));
        for (const auto& [key, content] :
             {std::pair{"asset-a", "sound bytes"}, std::pair{"asset-b", "{\"lang\":1}"},
              std::pair{"asset-c", "escape"}}) {
            const std::string hash = sha1_hex(content);
            blob(key, "/objects/" + hash.substr(0, 2) + "/" + hash, content);
        }
        blob("java", "/v1/objects/runtime/java",
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../last-arguments\"\n"
             "exec '" +
                 java->string() + "' \"$@\"\n");
        blob("libjli", "/v1/objects/runtime/libjli.so", "not really a library");

        std::string assets = fill(read_bytes(kInstallFixtures / "asset_index.json"));
        assets.replace(assets.find("@FLAGS@"), 7, asset_flags);
        blob("asset-index", "/v1/packages/fixture-5.json", assets);
        document("runtime-linux", "/v1/packages/runtime/manifest.json",
                 "runtime_manifest_linux.json");
        document("runtime-index",
                 "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
                 "java_runtime_all.json");
        document("version-1.20.1", "/v1/packages/1.20.1.json", "1.20.1.json");
        document("version-nojava", "/v1/packages/nojava.json", "nojava.json");
        document("manifest", "/mc/game/version_manifest_v2.json", "version_manifest_v2.json");
        document("fabric-loaders", "/v2/versions/loader", "fabric_loaders.json");
        document("fabric-games", "/v2/versions/game", "fabric_games.json");
        document("fabric-profile", "/v2/versions/loader/1.20.1/0.18.4/profile/json",
                 "fabric_profile.json");
    }

    // A configuration like the launcher's, pointed at this server, on the Linux profile.
    EngineConfig config(const std::filesystem::path& game_dir, std::string version = "1.20.1",
                        std::optional<std::string> loader = "0.18.4") const {
        EngineConfig c = EngineConfig::make(game_dir, std::move(version),
                                            Authentication{Authentication::Offline{"Steve", {}}});
        c.platform = Platform::linux_x64();
        c.endpoints = Endpoints{base, base, base + "/objects", base + "/v2/"};
        c.memory = Memory{Memory::Megabyte{4096}};
        c.custom_java_args = {"-Dcustom=${version_name}"};
        c.custom_args = {"--quickPlayMultiplayer", "mc.example:25565"};
        if (loader) c.loader = std::make_unique<Fabric>(*loader, base + "/v2/");
        return c;
    }

    // A document template with its addresses and digests filled in.
    std::string fill(std::string text) const {
        for (std::size_t at; (at = text.find("@BASE@")) != std::string::npos;)
            text.replace(at, 6, base);
        for (const auto& [key, route] : keys) {
            const std::string& bytes = routes.at(route);
            for (const auto& [mark, value] :
                 {std::pair{"@URL:" + key + "@", base + route},
                  std::pair{"@SHA1:" + key + "@", sha1_hex(bytes)},
                  std::pair{"@SIZE:" + key + "@", std::to_string(bytes.size())}})
                for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), value);
        }
        return text;
    }

    std::vector<std::string> take_log() {
        std::lock_guard hold(log_lock);
        return std::exchange(log, {});
    }

    std::string route_of(const std::string& key) const { return keys.at(key); }
    // What is served under `key`; read on the test's thread, which alone changes it.
    const std::string& bytes_of(const std::string& key) const { return routes.at(keys.at(key)); }

    // Serves `bytes` under `key` from now on: at its route when the key is known, else at
    // "/extra/<key>". Documents already filled keep the digests they were filled with.
    void serve(const std::string& key, std::string bytes) {
        std::lock_guard hold(log_lock);
        const auto known = keys.find(key);
        blob(key, known != keys.end() ? known->second : "/extra/" + key, std::move(bytes));
    }

    // A deployment whose publisher and loader services are all this server, for a Play
    // through the launcher; its game server is a name that never resolves.
    Deployment deployment() const {
        Deployment d;
        d.server_host = "mc.test.invalid";
        d.identifier = "test.launcher";
        d.piston_meta = base;
        d.launcher_meta = base;
        d.resources = base + "/objects";
        d.fabric_meta = base + "/v2/";
        return d;
    }

    std::string failure;  // why the fixture cannot run, if it cannot
    std::string base;

  private:
    void blob(const std::string& key, const std::string& route, std::string bytes) {
        keys[key] = route;
        routes[route] = std::move(bytes);
    }
    void document(const std::string& key, const std::string& route, const std::string& file) {
        blob(key, route, fill(read_bytes(kInstallFixtures / file)));
    }

    std::map<std::string, std::string> keys;    // key -> route
    std::map<std::string, std::string> routes;  // route -> bytes
    std::mutex log_lock;                        // guards log, and routes once serving
    std::vector<std::string> log;
    engine::testing::LoopbackServer server;
};

}  // namespace engine::test
