/*
 * Streams an HTTP GET body through a caller's observer, under a byte cap, and turns every outcome
 * into one AppError. http_get_stream gives the client a head handler and a piece handler: a 4xx or
 * 5xx head is recorded and stops the transfer, and so does a piece that would pass max_body. Once
 * client.get returns, the error is chosen in a fixed order: an escaped exception, then the refused
 * status, then the overlong body, then any other client error. http_get gathers the streamed
 * pieces into one string.
 */
#include "launcher/net/http_get.hpp"

#include "engine/http/status.hpp"
#include "launcher/commands/escaped_failure.hpp"

#include <optional>
#include <span>
#include <utility>

namespace launcher {

// Only the number sets the class: anything below 500 is called a client error. With 503 and the
// reason "Busy", the text is "HTTP status server error (503 Busy)". An empty reason falls back to
// standard_reason, and if that is empty too, only the number stays inside the parentheses.
std::string status_failure_text(long status, std::string_view reason) {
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

std::expected<std::uint64_t, AppError> http_get_stream(engine::http::Client& client,
                                                       std::string_view url, std::uint64_t max_body,
                                                       const BodyObserver& observer) {
    std::uint64_t received = 0;
    bool too_long = false;
    std::optional<engine::http::ResponseHead> refused;
    engine::http::Handlers handlers;
    handlers.on_head = [&](const engine::http::ResponseHead& head) {
        if (head.status >= 400 && head.status <= 599) {
            refused = head;
            return false;  // a failed status is not worth its body
        }
        return true;
    };
    handlers.on_piece = [&](std::span<const char> piece) {
        // The test compares against what remains, not received plus the piece, because received
        // never passes max_body and so the subtraction cannot wrap. With max_body 10 and 8
        // received, a 3-byte piece is refused and none of it reaches the observer.
        if (piece.size() > max_body - received) {
            too_long = true;
            return false;
        }
        received += piece.size();
        if (observer) observer(std::string_view(piece.data(), piece.size()));
        return true;
    };
    auto got = client.get(url, handlers);
    // What the observer or the client threw: the launcher's own words, not the network's.
    if (!got && got.error().kind == engine::http::HttpError::Kind::Escaped)
        return std::unexpected(escaped_failure(got.error().failure));
    // The refused status and the size cap come before the client's generic error, so the text
    // names the cause the handlers recorded, whatever get returned.
    if (refused) {
        std::string text = status_failure_text(refused->status, refused->reason);
        auto address = engine::http::normalise_url(url);
        // The normalised address is used when normalise_url gives one; otherwise the URL appears
        // as the caller passed it.
        text += " for url (" + (address ? *address : std::string(url)) + ")";
        return std::unexpected(AppError::net(std::move(text)));
    }
    if (too_long) {
        // An HttpError of kind Body, with nothing else set, supplies the client's wording for a
        // body failure.
        engine::http::HttpError body_failure;
        body_failure.kind = engine::http::HttpError::Kind::Body;
        return std::unexpected(AppError::net(body_failure.text()));
    }
    if (!got) return std::unexpected(AppError::net(got.error().text()));
    // The count of bytes the observer saw, which mod sync reports at its "verify" step.
    return received;
}

std::expected<std::string, AppError> http_get(engine::http::Client& client, std::string_view url,
                                              std::uint64_t max_body) {
    std::string body;
    auto got = http_get_stream(client, url, max_body,
                               [&body](std::string_view piece) { body.append(piece); });
    if (!got) return std::unexpected(std::move(got).error());
    return body;
}

}  // namespace launcher
