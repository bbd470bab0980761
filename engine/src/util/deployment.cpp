/*
 * Builds deployment settings from their defaults, letting set environment variables replace single
 * fields, and derives the server's base address from them.
 */
#include "engine/util/deployment.hpp"

#include <cstdlib>

namespace engine {
namespace {

void override_from(const char* name, std::string& value) {
    // An unset or empty variable leaves the default in place.
    if (const char* set = std::getenv(name); set != nullptr && *set != '\0') value = set;
}

}  // namespace

std::string Deployment::endpoint() const {
    std::string base = server_endpoint.empty() ? "https://" + server_host : server_endpoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

Deployment Deployment::from_environment() {
    Deployment d;
    override_from("VK_SERVER_HOST", d.server_host);
    override_from("VK_SERVER_ENDPOINT", d.server_endpoint);
    override_from("VK_PISTON_META_URL", d.piston_meta);
    override_from("VK_LAUNCHER_META_URL", d.launcher_meta);
    override_from("VK_RESOURCES_URL", d.resources);
    override_from("VK_FABRIC_META_URL", d.fabric_meta);
    override_from("VK_IDENTIFIER", d.identifier);
    override_from("VK_AUTHOR", d.author);
    override_from("VK_UPDATER_PUBKEY", d.updater_pubkey);
    return d;
}

}  // namespace engine
