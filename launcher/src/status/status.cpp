/*
 * Fetches the deployment's status.json and copies its fields into a ServerStatus, flattening the
 * nested player counts into two fields. Any failure fetch_document reports is passed on unchanged.
 */
#include "launcher/status/status.hpp"

#include "launcher/net/fetch_document.hpp"

namespace launcher {

std::string status_url(const engine::Deployment& deployment) {
    return deployment.endpoint() + "/status.json";
}

std::expected<ServerStatus, AppError> get_status(const engine::Deployment& deployment,
                                                 const engine::http::ClientOptions& options) {
    auto raw = fetch_document<RawStatus>(status_url(deployment), options);
    if (!raw) return std::unexpected(std::move(raw).error());
    return ServerStatus{
        .online = raw->online,
        .motd = std::move(raw->motd),
        .version = std::move(raw->version),
        .players_online = raw->players.online,
        .players_max = raw->players.max,
        .latency_ms = raw->latency_ms,
    };
}

}  // namespace launcher
