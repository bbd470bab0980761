// The three listeners that turn engine events into page events. They run on the emitter's
// workers, several at once; each touches only its payload and the page-events handle.
#include <cstdint>
#include <variant>

#include "engine/minecraft/emitter.hpp"
#include "engine/util/json_string.hpp"
#include "engine/util/utf8.hpp"
#include "launcher/launch/forward_events.hpp"

namespace launcher {
namespace {

template <class P>
const P* decoded(engine::EventKind kind, const std::vector<std::uint8_t>& bytes,
                 std::optional<engine::Payload>& holder) {
    holder = engine::decode_payload(kind, bytes);
    return holder ? std::get_if<P>(&*holder) : nullptr;
}

}  // namespace

void forward_install_progress(PageEvents& events, const std::vector<std::uint8_t>& payload) {
    std::optional<engine::Payload> holder;
    const auto* progress = decoded<engine::MultipleDownloadProgress>(
        engine::EventKind::MultipleDownloadProgress, payload, holder);
    if (progress == nullptr) return;
    events.emit("install://progress", engine::json::to_compact_json(InstallProgressPayload{
                                          progress->done, progress->total, ""}));
}

void forward_install_file(PageEvents& events, const std::vector<std::uint8_t>& payload) {
    std::optional<engine::Payload> holder;
    const auto* progress = decoded<engine::SingleDownloadProgress>(
        engine::EventKind::SingleDownloadProgress, payload, holder);
    if (progress == nullptr) return;
    events.emit("install://file", engine::json::to_compact_json(InstallProgressPayload{
                                      progress->written, progress->total, progress->path}));
}

void forward_game_log(PageEvents& events, const std::vector<std::uint8_t>& payload) {
    // Every line of the game passes here: read in place, copied only into the JSON text.
    const std::optional<std::string_view> line = engine::decode_console_line(payload);
    if (!line) return;
    // The page gets valid JSON whatever bytes the game printed.
    if (engine::valid_utf8(*line)) {
        events.emit("game://log", engine::json::quote(*line));
    } else {
        events.emit("game://log", engine::json::quote(engine::lossy_utf8(*line)));
    }
}

}  // namespace launcher
