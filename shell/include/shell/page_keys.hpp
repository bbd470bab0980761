#pragma once
// Which page-load key a window honours, as top-level loads start and commit. Every load
// gets a fresh key for the client injected into its document; the key of the document on
// show keeps working until the new document replaces it (a load may still be refused or
// fail), and never afterwards.
//
// Threads: main thread only (the window's load events and page messages); no lock.
#include <functional>
#include <string>
#include <string_view>

namespace shell {

class PageKeys {
  public:
    using KeySource = std::function<std::string()>;
    explicit PageKeys(KeySource new_key);

    // A top-level load began; the web view does not yet say where to. Gives the key for
    // the client that the coming document receives.
    const std::string& load_started();
    // The load's document replaced the one on show; `own` when the shell served it.
    void committed(bool own);
    // The window is going away: nothing is honoured any more.
    void reset();

    // The document on show is the shell's own page (whatever its key).
    bool served() const { return !current_.empty(); }
    // A message carrying `key` comes from the document on show, which the shell served.
    bool accepts(std::string_view key) const { return served() && key == current_; }

  private:
    KeySource new_key_;
    std::string current_;  // the document on show; empty when it is not the shell's page
    std::string pending_;  // the client of the load in progress
};

}  // namespace shell
