/*
 * Runs the installer processors that a version record lists, each as a separate Java program.
 * run_processors walks them in order and skips any already marked successful or meant only for
 * other sides. It marks each one successful after it exits with status 0, so a later pass with the
 * same record resumes where an error stopped. For each processor, run_processor builds a class
 * path from its library coordinates plus its own jar, reads that jar's manifest for the main
 * class, and resolves every argument. Arguments in braces name entries of the record's data map,
 * and arguments in square brackets are Maven coordinates turned into paths under the libraries
 * folder.
 */
#include "engine/minecraft/processors.hpp"

#include <algorithm>

#include "engine/minecraft/path_text.hpp"
#include "engine/minecraft/rules.hpp"
#include "engine/util/expected.hpp"
#include "engine/util/process.hpp"
#include "engine/util/utf8.hpp"
#include "engine/util/zip.hpp"

namespace engine {
namespace {

// Byte offset of the last character of non-empty UTF-8 text.
std::size_t last_character(std::string_view text) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé", stored as 61 C3
    // A9, it starts at 2, which is a continuation byte, and stops at 1.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

std::size_t character_count(std::string_view text) {
    // Counts code points by counting bytes that are not continuation bytes, so "{é}" is four bytes
    // but three characters.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The text without its first and its last character; `text` has at least two.
std::string_view inner(std::string_view text) {
    // Skips the continuation bytes of the first character. For "{é}", first is 1 and last is 3,
    // which gives "é". For "ab", first and last are both 1, which gives empty text.
    std::size_t first = 1;
    while (first < text.size() && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) ++first;
    const std::size_t last = last_character(text);
    return last > first ? text.substr(first, last - first) : std::string_view{};
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string resolve_processor_args(std::string_view argument,
                                   const std::unordered_map<std::string, Data>& data,
                                   const std::filesystem::path& libraries) {
    // An argument shorter than two characters cannot hold a bracketed token, so it passes through
    // unchanged.
    if (character_count(argument) < 2) return std::string(argument);
    const std::string_view key = inner(argument);
    // Only the first character is checked, not the closing one. A "{KEY}" with an unknown KEY
    // stays verbatim. A data value itself in square brackets is resolved to a library path, and
    // any other value is used as given.
    if (argument.front() == '{') {
        const auto entry = data.find(std::string(key));
        if (entry == data.end()) return std::string(argument);
        const std::string& client = entry->second.client;
        if (character_count(client) >= 2 && client.front() == '[')
            if (auto path = library_path(libraries, inner(client))) return *path;
        return client;
    }
    // A "[coordinate]" argument becomes a path under libraries when the coordinate forms a valid
    // Maven path. Otherwise the argument is kept as written.
    if (argument.front() == '[')
        if (auto path = library_path(libraries, key)) return *path;
    return std::string(argument);
}

// Reads lines ending in LF or CRLF and takes the first one that starts with "Main-Class:". The
// value is what follows the last colon on that line, with ASCII whitespace trimmed, and
// continuation lines are not joined.
std::expected<std::string, EngineError> manifest_main_class(std::string_view manifest) {
    while (!manifest.empty()) {
        const std::size_t feed = manifest.find('\n');
        std::string_view line = manifest.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("Main-Class:"))
            return std::string(trim(line.substr(line.rfind(':') + 1)));
        if (feed == std::string_view::npos) break;
        manifest.remove_prefix(feed + 1);
    }
    return std::unexpected(EngineError::not_found("Main-Class of processor"));
}

// A processor without a sides list runs for every side. One with a list runs only if the list
// names "client".
bool processor_due(const Processor& processor) {
    if (processor.success) return false;
    if (!processor.sides) return true;
    return std::find(processor.sides->begin(), processor.sides->end(), "client") !=
           processor.sides->end();
}

std::expected<void, EngineError> run_processor(const EngineConfig& config,
                                               const Processor& processor,
                                               const std::unordered_map<std::string, Data>& data,
                                               std::string_view component) {
    const std::filesystem::path libraries = config.game_dir / "libraries";
    const std::string_view separator = config.platform.classpath_separator;
    std::string classpath;
    bool first = true;
    // Coordinates that do not form a Maven path are left out. The first flag puts separators only
    // between entries.
    for (const std::string& coordinate : processor.classpath) {
        auto path = library_path(libraries, coordinate);
        if (!path) continue;
        if (!first) classpath += separator;
        classpath += *path;
        first = false;
    }
    // A bad jar coordinate, an unreadable manifest or a manifest without Main-Class returns that
    // error before any program starts.
    const std::filesystem::path jar = libraries / TRY(maven_artifact_path(processor.jar));
    const std::string main_class =
        TRY(manifest_main_class(TRY(read_zip_entry(jar, "META-INF/MANIFEST.MF"))));

    // The processor's own jar always ends the class path, after a separator.
    std::vector<std::string> arguments = {
        "-cp", classpath + std::string(separator) + path_text(jar), main_class};
    for (const std::string& argument : processor.args)
        arguments.push_back(resolve_processor_args(argument, data, libraries));

    const std::filesystem::path program = TRY(java_executable(config, component));
    const ProgramOutput output = TRY(run_program(program, arguments));
    // A nonzero exit reports the processor's standard error, converted to valid UTF-8.
    if (output.exit_code != 0)
        return std::unexpected(EngineError::operation_failed("Processor failed: " +
                                                             lossy_utf8(output.standard_error)));
    return {};
}

std::expected<void, EngineError> run_processors(const EngineConfig& config, VersionMeta& version,
                                                std::string_view component) {
    if (!version.processors) return {};
    // Processor arguments in braces are looked up in data, so processors without data are an
    // error.
    if (!version.data) return std::unexpected(EngineError::not_found("Forge Installer Data"));
    for (Processor& processor : *version.processors) {
        if (!processor_due(processor)) continue;
        TRY_VOID(run_processor(config, processor, *version.data, component));
        // The first failure returns at once, which leaves that processor and all later ones
        // unmarked.
        processor.success = true;
    }
    return {};
}

}  // namespace engine
