#pragma once
// One document from the maker's endpoint: a new client, one GET, the body read whole (up to
// the document cap), then the record read from it. Any reading failure shows as the
// client's decoding text.
#include <expected>
#include <string>

#include "engine/http/client.hpp"
#include "engine/util/json.hpp"
#include "launcher/commands/app_error.hpp"
#include "launcher/net/http_get.hpp"

namespace launcher {

template <class T>
std::expected<T, AppError> fetch_document(const std::string& url,
                                          const engine::http::ClientOptions& options) {
    engine::http::Client client(options);
    auto body = http_get(client, url);
    if (!body) return std::unexpected(std::move(body).error());
    auto document = engine::json::parse_json<T>(*body);
    if (!document) return std::unexpected(AppError::net(std::string(kDecodeFailure)));
    return *std::move(document);
}

}  // namespace launcher
