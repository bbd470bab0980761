/*
 * RawStatus mirrors the published status document, with the player counts nested in a "players"
 * object. ServerStatus is the flat answer, with those counts as players_online and players_max.
 * The records below give each struct's JSON keys, every field listed as required. The dispatcher
 * runs get_status on a pool worker and writes its result as compact JSON through the ServerStatus
 * record.
 */
#pragma once
// The server's status document and the answer of `get_status`. Each call makes its own
// client and shares nothing, so calls may run on any worker at once.
#include <cstdint>
#include <expected>
#include <string>
#include <tuple>

#include "engine/http/client.hpp"
#include "engine/util/deployment.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"

namespace launcher {

// The document's "players" object, with both counts as unsigned 32-bit values; nothing here
// relates online to max.
struct RawPlayers {
    std::uint32_t online = 0;
    std::uint32_t max = 0;
    bool operator==(const RawPlayers&) const = default;
};

// The whole status document, with the players object read through the RawPlayers record.
struct RawStatus {
    bool online = false;
    std::string motd;
    std::string version;
    std::uint32_t latency_ms = 0;
    RawPlayers players;
    bool operator==(const RawStatus&) const = default;
};

// Holds the fields of RawStatus with the two player counts raised beside them, so the page reads
// players_online and players_max directly.
struct ServerStatus {
    bool online = false;
    std::string motd;
    std::string version;
    std::uint32_t players_online = 0;
    std::uint32_t players_max = 0;
    std::uint32_t latency_ms = 0;
    bool operator==(const ServerStatus&) const = default;
};

// "{endpoint}/status.json".
std::string status_url(const engine::Deployment& deployment);

// `options` sets the request's stall limit (players always have the client's default).
std::expected<ServerStatus, AppError> get_status(const engine::Deployment& deployment,
                                                 const engine::http::ClientOptions& options = {});

}  // namespace launcher

template <>
struct engine::json::Record<launcher::RawPlayers> {
    using T = launcher::RawPlayers;
    static constexpr std::string_view expected = "struct RawPlayers";
    static constexpr auto fields = std::tuple{
        field("online", &T::online, required, always),
        field("max", &T::max, required, always),
    };
};

template <>
struct engine::json::Record<launcher::RawStatus> {
    using T = launcher::RawStatus;
    static constexpr std::string_view expected = "struct RawStatus";
    static constexpr auto fields = std::tuple{
        field("online", &T::online, required, always),
        field("motd", &T::motd, required, always),
        field("version", &T::version, required, always),
        field("latency_ms", &T::latency_ms, required, always),
        field("players", &T::players, required, always),
    };
};

// The page's form of the answer: get_status's result is written through this record, so these six
// keys are what the page receives.
template <>
struct engine::json::Record<launcher::ServerStatus> {
    using T = launcher::ServerStatus;
    static constexpr std::string_view expected = "struct ServerStatus";
    static constexpr auto fields = std::tuple{
        field("online", &T::online, required, always),
        field("motd", &T::motd, required, always),
        field("version", &T::version, required, always),
        field("players_online", &T::players_online, required, always),
        field("players_max", &T::players_max, required, always),
        field("latency_ms", &T::latency_ms, required, always),
    };
};
