/*
 * Provides the "updater" plugin. check fills the first endpoint's URL template with the host OS,
 * architecture and running version, fetches that URL on a detached thread, and resolves the page
 * call with a JSON object when the feed names a newer version, or with "null" otherwise. Download
 * and install commands are always rejected, with a message that depends on whether the configured
 * public key passes is_signature_key. setup copies the endpoints, the key and the version out of
 * the context, so it has to run before handle.
 */
#include <string>
#include <thread>
#include <vector>

#include "engine/http/client.hpp"
#include "engine/platform.hpp"
#include "engine/util/json.hpp"
#include "engine/util/json_string.hpp"
#include "engine/util/json_value.hpp"
#include "shell/callback_guard.hpp"
#include "shell/updater_plugin.hpp"

namespace shell {
namespace {

// A feed answer larger than this is not an update description.
constexpr std::size_t kMaxFeedBytes = 1 << 20;

// Standard alphabet. Trailing '=' characters are dropped first. A length of 1 mod 4 is refused,
// because 6 bits cannot make a byte. Leftover bits are discarded: two characters give 12 bits,
// which is one byte out with 4 bits unused.
std::optional<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// The comparison is strict and covers major, minor and patch only, so a feed that offers the
// running version reports no update.
bool newer(const bridge::SemVer& a, const bridge::SemVer& b) {
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    return a.patch > b.patch;
}

// What a feed answer says: null when there is no newer version.
std::expected<std::string, std::string> read_feed(long status, const std::string& body,
                                                  const std::string& url,
                                                  const std::string& current) {
    // 204 means no update is available and is not treated as an error.
    if (status == 204) return "null";
    if (status < 200 || status > 299) {
        return std::unexpected("update feed answered HTTP status " + std::to_string(status) +
                               " for url (" + url + ")");
    }
    auto doc = engine::json::parse_json<engine::json::Value>(body);
    const engine::json::Value* version = doc ? doc->find("version") : nullptr;
    if (version == nullptr || !version->is_string()) {
        return std::unexpected(std::string("error decoding response body"));
    }
    std::string_view text = version->as_string();
    // A leading 'v' is accepted, so "v1.2.3" compares as 1.2.3, and the answer carries the text
    // without the 'v'.
    if (text.starts_with('v')) text.remove_prefix(1);
    auto offered = bridge::parse_semver(text);
    auto running = bridge::parse_semver(current);
    if (!offered || !running) return std::unexpected(std::string("error decoding response body"));
    if (!newer(*offered, *running)) return "null";
    // For example, running "1.0.0" with the feed at "v1.1.0" resolves to
    // {"available":true,"currentVersion":"1.0.0","version":"1.1.0"}.
    return "{\"available\":true,\"currentVersion\":" + engine::json::quote(current) +
           ",\"version\":" + engine::json::quote(text) + "}";
}

// Fetches the feed at `url` and answers `call`; on the update check's own thread.
void fetch_feed(const std::string& url, const std::string& current,
                const bridge::Invocation& call) {
    engine::http::Client client;
    long status = 0;
    std::string body;
    engine::http::Handlers handlers;
    handlers.on_head = [&](const engine::http::ResponseHead& head) {
        status = head.status;
        return true;
    };
    handlers.on_piece = [&](std::span<const char> piece) {
        body.append(piece.data(), piece.size());
        // Answers false as soon as the collected body passes kMaxFeedBytes.
        return body.size() <= kMaxFeedBytes;
    };
    // Transport failures reject with the client's text. Status and body problems are reported by
    // read_feed.
    if (auto got = client.get(url, handlers); !got) {
        call.reject(engine::json::quote(got.error().text()));
        return;
    }
    auto answer = read_feed(status, body, url, current);
    if (answer) {
        call.resolve(*answer);
    } else {
        call.reject(engine::json::quote(answer.error()));
    }
}

class UpdaterPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "updater"; }

    void setup(const bridge::AppContext& context) override {
        endpoints_ = context.updater.endpoints;
        pubkey_ = context.updater.pubkey;
        version_ = context.identity.version;
    }

    // True claims the call. False lets the caller report the command as not found.
    bool handle(bridge::Invocation& call) override {
        if (call.name == "check") {
            check(std::move(call));
            return true;
        }
        if (call.name == "download" || call.name == "install" ||
            call.name == "download_and_install") {
            // Nothing is fetched or installed before its signature could be verified.
            call.reject(engine::json::quote(
                is_signature_key(pubkey_)
                    ? "no update to install: check for one first"
                    : "the update's signature cannot be verified: the updater's public key "
                      "is not a valid key"));
            return true;
        }
        return false;
    }

  private:
    // Takes the call by value and moves it into the thread, which answers after check has
    // returned. Only the first endpoint is ever used.
    void check(bridge::Invocation call) {
        if (endpoints_.empty()) {
            call.reject(engine::json::quote("the updater has no endpoint"));
            return;
        }
        const engine::Platform platform = engine::Platform::host();
        std::string url =
            substitute_feed(endpoints_.front(), {platform.os_name, platform.arch, version_});
        // The URL, the version and the call are captured by value, so the thread does not touch
        // the plugin's members.
        std::thread([url = std::move(url), current = version_, call = std::move(call)] {
            // The thread's own top: a throw past it would end the program.
            guarded("update check", [&] {
                try {
                    fetch_feed(url, current, call);
                } catch (...) {
                    // The page gets its rejection before the exception goes on to guarded.
                    call.reject(command_failure_json("plugin:updater|check"));
                    throw;
                }
            });
        }).detach();
    }

    std::vector<std::string> endpoints_;
    std::string pubkey_;
    std::string version_;
};

}  // namespace

// Scans left to right, replacing a placeholder where one starts and otherwise copying one
// character. For example, "u/{{target}}/{{arch}}" with linux and x86_64 gives "u/linux/x86_64". An
// unknown "{{x}}" is copied as it stands, and substituted values are not scanned again.
std::string substitute_feed(std::string_view url_template, const FeedTarget& target) {
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"{{target}}", target.target},
        {"{{arch}}", target.arch},
        {"{{current_version}}", target.current_version},
    };
    std::string out;
    std::string_view rest = url_template;
    while (!rest.empty()) {
        bool replaced = false;
        for (const auto& [name, value] : fields) {
            if (rest.starts_with(name)) {
                out += value;
                rest.remove_prefix(name.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

// Decodes the key text as base64, takes everything after its first newline, strips trailing CR and
// LF so CRLF text also passes, and decodes that again. The key passes only if the result is 42
// bytes beginning with "Ed".
bool is_signature_key(std::string_view pubkey) {
    auto text = base64_decode(pubkey);
    if (!text) return false;
    // The key text's second line holds the key record.
    const auto line_end = text->find('\n');
    if (line_end == std::string::npos) return false;
    std::string_view key_line = std::string_view(*text).substr(line_end + 1);
    while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) {
        key_line.remove_suffix(1);
    }
    auto record = base64_decode(key_line);
    return record && record->size() == 42 && record->starts_with("Ed");
}

std::unique_ptr<Plugin> make_updater_plugin() {
    return std::make_unique<UpdaterPlugin>();
}

}  // namespace shell
