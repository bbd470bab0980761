// Threads: see fetch.hpp; each call's state is on its own stack.
#include "engine/http/fetch.hpp"

namespace engine {

std::expected<std::string, EngineError> fetch_body(std::string_view url,
                                                   const std::shared_ptr<http::Client>& client) {
    std::shared_ptr<http::Client> used = client ? client : std::make_shared<http::Client>();
    std::string body;
    bool too_long = false;
    http::Handlers handlers;
    // The length a server claims is only a claim: it never sizes the buffer, and a claim
    // past the limit ends the request at once.
    handlers.on_head = [&](const http::ResponseHead& head) {
        too_long = head.content_length > kDocumentLimit;
        return !too_long;
    };
    handlers.on_piece = [&](std::span<const char> piece) {
        too_long = piece.size() > kDocumentLimit - body.size();
        if (too_long) return false;
        body.append(piece.data(), piece.size());
        return true;
    };
    auto got = used->get(url, handlers);
    if (got) return body;
    http::HttpError error = std::move(got).error();
    if (too_long) error.kind = http::HttpError::Kind::Body;
    if (error.kind == http::HttpError::Kind::Stalled)
        return std::unexpected(EngineError::timeout());
    return std::unexpected(EngineError::http(error.text()));
}

}  // namespace engine
