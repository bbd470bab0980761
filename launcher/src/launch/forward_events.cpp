#include <variant>

#include "engine/minecraft/path_text.hpp"
#include "launcher/json_text.hpp"
#include "launcher/launch.hpp"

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
    std::optional<engine::Payload> holder;
    const auto* line = decoded<engine::ConsoleLine>(engine::EventKind::Console, payload, holder);
    if (line == nullptr) return;
    // The page gets valid JSON whatever bytes the game printed.
    events.emit("game://log", json_string(engine::lossy_utf8(line->line)));
}

}  // namespace launcher
