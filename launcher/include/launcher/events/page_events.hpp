#pragma once
// The back-end's way to the page's events. Engine listeners and the game's exit watcher may
// outlive the dispatcher that started them, so they hold this shared handle instead of the
// shell's sink itself; once closed, events are dropped.
//
// Threads: any thread emits; the dispatcher's owner closes. `mutex_` guards `sink_`: emits
// share it, close takes it alone, so no emit is running once close returns.
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "bridge/commands.hpp"

namespace launcher {

class PageEvents {
  public:
    explicit PageEvents(bridge::EventSink& sink) : sink_(&sink) {}

    // Fire and forget: a closed channel or a failing sink never reaches the caller.
    void emit(std::string_view event, std::string json_payload) noexcept;
    void close() noexcept;

  private:
    std::shared_mutex mutex_;
    bridge::EventSink* sink_;
};

using PageEventsHandle = std::shared_ptr<PageEvents>;

}  // namespace launcher
