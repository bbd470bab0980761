/*
 * Downloads a URL into a string through the engine's streaming client, handing each received piece
 * to an optional observer. A 4xx or 5xx status stops the transfer at the head and becomes a
 * network AppError naming the status, its phrase and the normalised URL. Other failures carry the
 * client's own error text.
 */
#include "launcher/http_get.hpp"

#include "engine/http/status.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace launcher {

std::string status_failure_text(long status, std::string_view reason) {
    // Any status under 500 is called a client error. For example, 503 with reason "Busy" gives
    // "HTTP status server error (503 Busy)".
    std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
    text += std::to_string(status);
    const std::string_view phrase = reason.empty() ? engine::http::standard_reason(status) : reason;
    if (!phrase.empty()) {
        text += ' ';
        text += phrase;
    }
    text += ')';
    return text;
}

std::expected<std::string, AppError> http_get(engine::http::Client& client, std::string_view url,
                                              const BodyObserver& observer) {
    std::string body;
    std::optional<engine::http::ResponseHead> refused;
    engine::http::Handlers handlers;
    handlers.on_head = [&](const engine::http::ResponseHead& head) {
        if (head.status >= 400 && head.status <= 599) {
            refused = head;
            return false;  // a failed status is not worth its body
        }
        if (head.content_length > 0) body.reserve(head.content_length);
        return true;
    };
    handlers.on_piece = [&](std::span<const char> piece) {
        body.append(piece.data(), piece.size());
        if (observer) observer(std::string_view(piece.data(), piece.size()));
        return true;
    };
    auto got = client.get(url, handlers);
    // This is checked before the client's result, so a refused status reports its own text rather
    // than the aborted transfer's error.
    if (refused) {
        std::string text = status_failure_text(refused->status, refused->reason);
        auto address = engine::http::normalise_url(url);
        text += " for url (" + (address ? *address : std::string(url)) + ")";
        return std::unexpected(AppError::net(std::move(text)));
    }
    if (!got) return std::unexpected(AppError::net(got.error().text()));
    return body;
}

}  // namespace launcher
