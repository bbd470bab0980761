#pragma once
// Reads one metadata document (version manifest, version document, asset index, Java
// runtime index and manifests, the loader service's lists and profiles) from a URL.
// Blocking; runs on the calling thread. No state of its own: the client, when given, is
// shared and thread-safe.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "engine/http/client.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/util/json.hpp"

namespace engine {

// The most a metadata document may hold; the largest the publisher serves is a few MiB.
inline constexpr std::size_t kDocumentLimit = std::size_t{64} << 20;

// The whole body at `url`, whatever the status; EngineError::Http with the client's text
// when the request fails, or "request or response body error" when the body passes
// kDocumentLimit; EngineError::Timeout when no byte comes for the client's stall limit.
// A null client means a new one for this call.
std::expected<std::string, EngineError> fetch_body(std::string_view url,
                                                   const std::shared_ptr<http::Client>& client);

// The document at `url` as a T. The status is not looked at; a body that is not a T fails
// as EngineError::Http "error decoding response body" (the reader's message is dropped).
template <class T>
std::expected<T, EngineError> fetch(std::string_view url,
                                    const std::shared_ptr<http::Client>& client) {
    auto body = fetch_body(url, client);
    if (!body) return std::unexpected(std::move(body).error());
    auto parsed = json::parse_json<T>(*body);
    if (!parsed)
        return std::unexpected(
            EngineError::http(http::HttpError{http::HttpError::Kind::Decode, {}, {}, {}}.text()));
    return std::move(parsed).value();
}

}  // namespace engine
