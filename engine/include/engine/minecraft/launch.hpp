#pragma once
// Starts an installed game: reads the stored version document, fills the launch templates,
// builds the Java command line and starts the runtime that install placed, in the game
// directory. The building steps are pure functions so that they can be checked without a
// process.
//
// Threads: `launch` runs on the caller's thread. When an emitter is given, the game's
// standard output is read by `read_game_output` on a detached thread of its own, which
// holds its own emitter handle until the output ends; it takes the emitter's lock once per
// line (through Emitter::emit) and touches nothing else that is shared.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/minecraft/config.hpp"
#include "engine/minecraft/emitter.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/minecraft/version_meta.hpp"
#include "engine/util/process.hpp"
#include "engine/util/unique_fd.hpp"

namespace engine {

// The access token of every offline launch: a fixed placeholder, no credential.
inline constexpr std::string_view kOfflineAccessToken = "token";

// Key ("${auth_player_name}") and value, in the order they are listed.
using LaunchTemplates = std::vector<std::pair<std::string, std::string>>;

// Where the game runs: the instance folder when one is set, else the game directory.
std::filesystem::path game_directory(const EngineConfig& config);

// The class path: each library's class-path file in document order, then the client jar,
// joined with the platform's separator.
std::string build_classpath(const EngineConfig& config, const VersionMeta& version);

// The template map. `player_uuid` fills both the UUID and the XUID of an offline player.
LaunchTemplates build_templates(const EngineConfig& config, const VersionMeta& version,
                                const std::string& player_uuid, const std::string& classpath);

// Replaces every template key in `text` by its value in one pass from left to right;
// inserted values are not searched again, and unknown keys such as ${foo} stay.
std::string substitute(std::string_view text, const LaunchTemplates& templates);

// The pieces of `text` between runs of Unicode white space (no empty pieces).
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// The argument list: heap size; JVM elements (conditional ones by their rules); custom JVM
// arguments; the main class unchanged; plain game elements only; custom game arguments.
// A document without `arguments` gives the legacy JVM arguments and its split
// `minecraftArguments`.
std::vector<std::string> build_arguments(const EngineConfig& config, const VersionMeta& version,
                                         const LaunchTemplates& templates);

// The player UUID of this launch: an offline player's own, else a fresh random one; a
// Microsoft account's `uuid`.
std::expected<std::string, EngineError> player_uuid(const EngineConfig& config);

// The Java program of a version: java_executable of its runtime component (empty when the
// document names none). EngineError::Io (invalid input) when the component would lead out
// of the runtime folder.
std::expected<std::filesystem::path, EngineError> java_program(const EngineConfig& config,
                                                               const VersionMeta& version);

// Starts the installed game. With an emitter, each line it writes to its standard output
// becomes a Console event; without, or when no thread can be had for the reader, its output
// is closed at once. The returned process belongs to the caller; releasing it does not stop
// the game.
std::expected<GameProcess, EngineError> launch(const EngineConfig& config,
                                               const std::shared_ptr<Emitter>& emitter);

// The longest line a Console event carries: a longer line goes out in pieces of at most
// this many bytes, each its own line, so that no line grows memory without bound.
inline constexpr std::size_t kLongestGameLine = 1024 * 1024;

// Reads `output` through an 8192-byte buffer until it ends or fails, emitting one Console
// event per line (line feed and one carriage return before it removed; bytes after the last
// line feed form a last line). A line that is not UTF-8 is passed on with U+FFFD in place
// of its ill-formed bytes, so the reader never stops early while the game still writes. A
// line longer than kLongestGameLine is cut into pieces of at most that size, never inside
// a character. When the listeners fall behind, the reader waits for them (and the game for
// the pipe).
void read_game_output(UniqueFd output, std::shared_ptr<Emitter> emitter);

}  // namespace engine
