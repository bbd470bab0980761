#pragma once
// The forwarding of engine events to the page: the listeners a launch registers. They run
// on the emitter's pool of workers, several at once; each touches only its payload and the
// page events.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/util/json.hpp"
#include "launcher/events/page_events.hpp"

namespace launcher {

struct InstallProgressPayload {
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string file;
    bool operator==(const InstallProgressPayload&) const = default;
};

// Each decodes one engine payload and sends one page event; a payload that does not decode
// sends nothing.
void forward_install_progress(PageEvents& events, const std::vector<std::uint8_t>& payload);
void forward_install_file(PageEvents& events, const std::vector<std::uint8_t>& payload);
void forward_game_log(PageEvents& events, const std::vector<std::uint8_t>& payload);

}  // namespace launcher

template <>
struct engine::json::Record<launcher::InstallProgressPayload> {
    using T = launcher::InstallProgressPayload;
    static constexpr std::string_view expected = "struct InstallProgressPayload";
    static constexpr auto fields = std::tuple{
        field("current", &T::current, required, always),
        field("total", &T::total, required, always),
        field("file", &T::file, required, always),
    };
};
