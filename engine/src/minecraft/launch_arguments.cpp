// The launch command line: templates, class path and argument order. Pure functions.
#include "engine/minecraft/launch.hpp"

#include <algorithm>
#include <variant>

#include "engine/minecraft/path_text.hpp"
#include "engine/minecraft/rules.hpp"
#include "engine/util/uuid.hpp"

namespace engine {
namespace {

// Decodes the code point at `at` of well-formed UTF-8 and moves `at` past it; an ill-formed
// byte counts as one code point of its own.
char32_t next_code_point(std::string_view s, std::size_t& at) {
    // Reading through this lambda turns each char into an unsigned byte, so the lead-byte
    // comparisons below see 0x80 to 0xFF instead of negative values.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    // The lead byte alone picks the length, and ASCII and stray continuation bytes count as 1.
    // Later bytes are not checked, so a malformed sequence still becomes one code point.
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    // A sequence cut off by the end of the text falls back to one byte, so the loop below never
    // reads past s.
    if (at + length > s.size()) length = 1;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For "é" (C3 A9), C3 & 0x1F = 0x03, and (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(at + k) & 0x3F);
    at += length;
    return cp;
}

// The White_Space property of Unicode.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// These are the JVM and game argument lists that build_arguments walks, built from either format
// of version record.
struct ArgumentSources {
    std::vector<Element> jvm;
    std::vector<Element> game;
};

// A record with an arguments object gives both lists directly. Otherwise the JVM list is the fixed
// library-path and class-path triple, and the game list comes from splitting minecraft_arguments.
// With neither, the game list is empty.
ArgumentSources argument_sources(const VersionMeta& version) {
    if (version.arguments) return {version.arguments->jvm, version.arguments->game};
    ArgumentSources legacy;
    for (const char* text : {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})
        legacy.jvm.push_back(Element{std::string(text)});
    if (version.minecraft_arguments)
        for (std::string& piece : split_unicode_whitespace(*version.minecraft_arguments))
            legacy.game.push_back(Element{std::move(piece)});
    return legacy;
}

}  // namespace

// Only ${game_directory} takes this value. Assets, libraries and natives always stay under
// config.game_dir.
std::filesystem::path game_directory(const EngineConfig& config) {
    if (config.instance) return config.instance->root / config.instance->name;
    return config.game_dir;
}

// Each accepted library entry is followed by the separator, and the version jar comes last, so the
// text never ends in a separator. With ":" and two libraries it reads "a.jar:b.jar:<version jar>",
// and with none it is just the version jar.
std::string build_classpath(const EngineConfig& config, const VersionMeta& version) {
    const std::filesystem::path libraries = config.game_dir / "libraries";
    const std::string_view separator = config.platform.classpath_separator;
    std::string classpath;
    for (const Library& library : version.libraries) {
        if (auto entry = classpath_entry(libraries, library, config.platform)) {
            classpath += *entry;
            classpath += separator;
        }
    }
    classpath += path_text(version_jar(config));
    return classpath;
}

// Builds the "${name}" and value pairs that substitute searches. Offline play puts the player UUID
// in both the xuid and uuid slots with user type "mojang". A Microsoft account supplies its own
// xuid, uuid and token with "msa".
LaunchTemplates build_templates(const EngineConfig& config, const VersionMeta& version,
                                const std::string& player_uuid, const std::string& classpath) {
    struct Account {
        std::string name, xuid, uuid, token, user_type;
    };
    const Account account = std::visit(
        [&](const auto& auth) -> Account {
            using T = std::decay_t<decltype(auth)>;
            if constexpr (std::is_same_v<T, Authentication::Offline>) {
                return {auth.username, player_uuid, player_uuid, std::string(kOfflineAccessToken),
                        "mojang"};
            } else {
                return {auth.username, auth.xuid, auth.uuid, auth.access_token, "msa"};
            }
        },
        config.authentication.value);
    const std::filesystem::path& game_dir = config.game_dir;

    LaunchTemplates templates;
    // The nineteen entries below fit without reallocation.
    templates.reserve(20);
    templates.emplace_back("${auth_player_name}", account.name);
    templates.emplace_back("${auth_xuid}", account.xuid);
    templates.emplace_back("${auth_uuid}", account.uuid);
    templates.emplace_back("${auth_access_token}", account.token);
    templates.emplace_back("${user_type}", account.user_type);
    templates.emplace_back("${clientid}", "00000000402b5328");
    templates.emplace_back("${user_properties}", "");
    templates.emplace_back("${launcher_name}", "vorlane");
    templates.emplace_back("${launcher_version}", "1.1.3");
    templates.emplace_back("${version_name}", version_name(config));
    templates.emplace_back("${game_directory}", path_text(game_directory(config)));
    templates.emplace_back("${assets_root}", path_text(game_dir / "assets"));
    templates.emplace_back("${game_assets}", path_text(game_dir / "assets" / "virtual" / "legacy"));
    templates.emplace_back("${assets_index_name}", version.asset_index.id);
    templates.emplace_back("${version_type}", version.type);
    // Natives live in one folder per configured version, which the legacy -Djava.library.path
    // argument reaches through ${natives_directory}.
    templates.emplace_back("${natives_directory}",
                           path_text(game_dir / "natives" / config.version));
    templates.emplace_back("${classpath}", classpath);
    templates.emplace_back("${library_directory}", path_text(game_dir / "libraries"));
    templates.emplace_back("${classpath_separator}",
                           std::string(config.platform.classpath_separator));
    return templates;
}

// Replaces each placeholder whose whole text, braces included, equals a template key, using a
// linear search in which the first match wins. An unknown or unclosed placeholder emits only "${"
// and scanning resumes after it, so its name passes through. For example, "${foo}${version_name}"
// keeps "${foo}" and substitutes the second placeholder.
std::string substitute(std::string_view text, const LaunchTemplates& templates) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("${", at);
        if (open == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        const std::size_t close = text.find('}', open + 2);
        const LaunchTemplates::value_type* hit = nullptr;
        if (close != std::string_view::npos) {
            const std::string_view key = text.substr(open, close - open + 1);
            for (const auto& entry : templates)
                if (entry.first == key) {
                    hit = &entry;
                    break;
                }
        }
        if (hit != nullptr) {
            out += hit->second;
            at = close + 1;
        } else {
            out += "${";
            at = open + 2;
        }
    }
    // Copies whatever follows the last placeholder, or the whole text if it has none.
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t at = 0, start = 0;
    bool in_piece = false;
    while (at < text.size()) {
        const std::size_t here = at;
        const bool space = is_unicode_space(next_code_point(text, at));
        // A piece ends at the first space after non-space text, and here is that space's starting
        // byte.
        if (space && in_piece) pieces.emplace_back(text.substr(start, here - start));
        if (!space && !in_piece) start = here;
        in_piece = !space;
    }
    // Text that does not end in whitespace still keeps its last piece.
    if (in_piece) pieces.emplace_back(text.substr(start));
    return pieces;
}

// The order is the memory flag, JVM arguments, custom Java arguments, main class, game arguments,
// then custom arguments. -Xmx2G is used only when no memory setting is given.
std::vector<std::string> build_arguments(const EngineConfig& config, const VersionMeta& version,
                                         const LaunchTemplates& templates) {
    const ArgumentSources sources = argument_sources(version);
    std::vector<std::string> arguments;
    arguments.reserve(100);
    arguments.push_back(config.memory ? config.memory->jvm_argument() : "-Xmx2G");
    for (const Element& element : sources.jvm) {
        if (const auto* text = std::get_if<std::string>(&element.value)) {
            arguments.push_back(substitute(*text, templates));
            continue;
        }
        // Any element that is not a plain string is a conditional Class. Its rules are checked
        // against the platform, and its value, one string or a list, is substituted.
        const Class& conditional = std::get<Class>(element.value);
        if (!check_rules(conditional.rules, config.platform)) continue;
        if (const auto* one = std::get_if<std::string>(&conditional.value.value)) {
            arguments.push_back(substitute(*one, templates));
        } else {
            for (const std::string& each :
                 std::get<std::vector<std::string>>(conditional.value.value))
                arguments.push_back(substitute(each, templates));
        }
    }
    for (const std::string& text : config.custom_java_args)
        arguments.push_back(substitute(text, templates));
    arguments.push_back(version.main_class);
    // Conditional game arguments are skipped whatever their rules say, so only plain strings reach
    // the command line.
    for (const Element& element : sources.game)
        if (const auto* text = std::get_if<std::string>(&element.value))
            arguments.push_back(substitute(*text, templates));
    for (const std::string& text : config.custom_args)
        arguments.push_back(substitute(text, templates));
    return arguments;
}

// An offline account uses its given UUID, or random_uuid_v4 when none is set. A Microsoft account
// returns its own uuid.
std::expected<std::string, EngineError> player_uuid(const EngineConfig& config) {
    if (const auto* offline = std::get_if<Authentication::Offline>(&config.authentication.value)) {
        if (offline->uuid) return *offline->uuid;
        return random_uuid_v4();
    }
    return std::get<Authentication::Microsoft>(config.authentication.value).uuid;
}

std::expected<std::filesystem::path, EngineError> java_program(const EngineConfig& config,
                                                               const VersionMeta& version) {
    // A version without java_version gives the empty component. The component must pass
    // is_confined_path before java_executable joins it, which keeps the lookup inside the runtime
    // folder.
    const std::string component = version.java_version ? version.java_version->component : "";
    if (!is_confined_path(component))
        return std::unexpected(EngineError::io_invalid_input(
            "Java runtime component leads outside the runtime folder: " + component));
    return java_executable(config, component);
}

}  // namespace engine
