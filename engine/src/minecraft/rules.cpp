// Rule evaluation, Maven paths, class-path entries and path confinement. Pure.
#include "engine/minecraft/rules.hpp"

#include <algorithm>

#include "engine/minecraft/path_text.hpp"

namespace engine {

namespace {

// Keeps empty fields, so "a::b" gives {"a", "", "b"}. Text without the separator gives one piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool name_matches(const Os& os, const Platform& platform) {
    // An OS clause without a name matches any platform.
    return !os.name || os_name_text(*os.name) == platform.os_name;
}

}  // namespace

// Empty rules allow. An allow rule without an OS sets the result to true and evaluation goes on.
// An allow whose OS name and arch both match returns true at once. With nothing granting, the
// result is false; for example, [allow os=windows] on linux gives false.
bool check_rules(const std::vector<Rule>& rules, const Platform& platform) {
    if (rules.empty()) return true;
    bool result = false;
    for (const Rule& rule : rules) {
        if (rule.action == Action::Allow) {
            if (!rule.os) {
                result = true;
            } else if (name_matches(*rule.os, platform) &&
                       (!rule.os->arch || *rule.os->arch == platform.arch)) {
                return true;
            }
        } else if (rule.os) {
            // A matching disallow ends the evaluation with what the earlier rules gave.
            if (name_matches(*rule.os, platform) || !rule.os->arch ||
                *rule.os->arch == platform.arch)
                return result;
        }
    }
    return result;
}

bool check_rules(const std::optional<std::vector<Rule>>& rules, const Platform& platform) {
    // A missing rules list allows, like an empty one.
    return !rules || check_rules(*rules, platform);
}

// A coordinate is group:artifact:version[:classifier], with an optional @extension on its last
// used field, and jar is the default. "org.ow2.asm:asm:9.6" gives
// "org/ow2/asm/asm/9.6/asm-9.6.jar", and "g:a:1:natives@zip" gives "g/a/1/a-1-natives.zip". Fields
// after the fourth are ignored.
std::expected<std::string, EngineError> maven_artifact_path(std::string_view coordinate) {
    const auto invalid = [&] {
        return std::unexpected(
            EngineError::parse_failed("Invalid artifact format: " + std::string(coordinate)));
    };
    const auto fields = split(coordinate, ':');
    if (fields.size() < 3) return invalid();

    std::string group(fields[0]);
    std::ranges::replace(group, '.', '/');
    const std::string_view artifact = fields[1];
    const auto version_pieces = split(fields[2], '@');
    const std::string_view version = version_pieces[0];

    std::string file_stem = std::string(artifact) + "-" + std::string(version);
    std::string_view extension = "jar";
    if (fields.size() == 3) {
        if (version_pieces.size() > 1) extension = version_pieces[1];
    } else {
        const auto classifier_pieces = split(fields[3], '@');
        file_stem += "-" + std::string(classifier_pieces[0]);
        if (classifier_pieces.size() > 1) extension = classifier_pieces[1];
    }
    std::string path = group + "/" + std::string(artifact) + "/" + std::string(version) + "/" +
                       file_stem + "." + std::string(extension);
    // A field that forms a ".." segment, or a leading slash, is rejected here.
    if (!is_confined_path(path)) return invalid();
    return path;
}

std::optional<std::string> library_path(const std::filesystem::path& libraries,
                                        std::string_view coordinate) {
    auto relative = maven_artifact_path(coordinate);
    // Any format error means no path.
    if (!relative) return std::nullopt;
    return path_text(libraries / *relative);
}

std::optional<std::string> classpath_entry(const std::filesystem::path& libraries,
                                           const Library& library, const Platform& platform) {
    // Libraries that are skipped, lack an artifact path, fail their rules, carry natives, or have
    // a path escaping the folder get no class-path entry.
    if (library.skip_args) return std::nullopt;
    if (!library.downloads || !library.downloads->artifact || !library.downloads->artifact->path)
        return std::nullopt;
    if (!check_rules(library.rules, platform)) return std::nullopt;
    if (library.natives) return std::nullopt;
    const std::string& path = *library.downloads->artifact->path;
    if (!is_confined_path(path)) return std::nullopt;
    return path_text(libraries / path);
}

// Accepts only relative paths. It rejects a NUL, a leading slash or backslash, a drive prefix like
// "C:", and a ".." segment between either kind of separator. Empty text and "a/./b" pass, while
// "a\\..\\b" fails.
bool is_confined_path(std::string_view path) {
    // The system ends a path at its first NUL: what follows one would not be what is checked.
    if (path.find('\0') != std::string_view::npos) return false;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t at = path.find_first_of("/\\", start);
        const std::size_t end = at == std::string_view::npos ? path.size() : at;
        if (path.substr(start, end - start) == "..") return false;
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return true;
}

}  // namespace engine
