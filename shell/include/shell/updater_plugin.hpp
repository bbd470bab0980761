#pragma once
// The updater plugin: configured from the context's `updater` settings and granted to the
// window, though nothing calls it. `check` would fetch the feed with the template filled
// in; installing fails the signature check while the public key is not a key.
//
// Threads: `handle` runs on the main thread; `check` fetches on a thread of its own that
// owns everything it touches (copies of the settings) and answers through the invocation.
#include <memory>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace shell {

struct FeedTarget {
    std::string_view target;  // operating system
    std::string_view arch;
    std::string_view current_version;
};

// The template with "{{target}}", "{{arch}}" and "{{current_version}}" replaced.
std::string substitute_feed(std::string_view url_template, const FeedTarget& target);

// Whether `pubkey` is a usable signature key (base64 of a key text whose key line is the
// base64 of an Ed25519 public key record: "Ed", an 8-byte key id, 32 key bytes).
bool is_signature_key(std::string_view pubkey);

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace shell
