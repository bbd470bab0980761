#pragma once
// The deployment's settings: where the game server, the publisher's services and the
// loader service live, the application identifier and the authors' handle. Compiled
// defaults below; each can be overridden by the environment variable named beside it
// (tests point them at loopback servers). Read once at start-up and passed to whoever
// needs them. The package build (package/) reads the server host's, the identifier's and the
// handle's defaults from this file: keep them plain string literals.
#include <string>

namespace engine {

struct Deployment {
    // VK_SERVER_HOST: the game server's host. It is the host of the maker's HTTPS
    // endpoint, the address the game joins (port 25565) and the status card's text.
    std::string server_host = "mc.ostrelle.example";
    // VK_SERVER_ENDPOINT: base of the maker's endpoint (status, manifest, map, updater).
    // Empty means "https://" + server_host.
    std::string server_endpoint;
    // VK_PISTON_META_URL: the publisher's version-manifest service.
    std::string piston_meta = "https://piston-meta.mojang.com";
    // VK_LAUNCHER_META_URL: the publisher's Java runtime index service.
    std::string launcher_meta = "https://launchermeta.mojang.com";
    // VK_RESOURCES_URL: the publisher's asset-object service.
    std::string resources = "https://resources.download.minecraft.net";
    // VK_FABRIC_META_URL: the loader's metadata service, with its "/v2/" base.
    std::string fabric_meta = "https://meta.fabricmc.net/v2/";
    // VK_IDENTIFIER: the application identifier; names the settings folder and the running
    // window (the program's name and class).
    std::string identifier = "example.ostrelle.velkavro.launcher";
    // VK_AUTHOR: the authors' handle: the package information's one author, and the
    // maintainer of the installable package.
    std::string author = "ostrelle";
    // VK_UPDATER_PUBKEY: the updater's public key; the placeholder holds no key.
    std::string updater_pubkey = "REPLACE_WITH_YOUR_UPDATER_PUBKEY";

    // The maker's endpoint base without a trailing "/".
    std::string endpoint() const;

    // Compiled defaults overridden by whichever variables are set and non-empty.
    static Deployment from_environment();
};

}  // namespace engine
