#include "launcher/http_get.hpp"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace launcher {
namespace {

std::string_view standard_reason(long status) {
    static constexpr std::array<std::pair<long, std::string_view>, 41> kReasons{{
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
        {425, "Too Early"},
        {509, "Bandwidth Limit Exceeded"},
    }};
    for (const auto& [code, reason] : kReasons) {
        if (code == status) return reason;
    }
    return {};
}

}  // namespace

std::string status_failure_text(long status, std::string_view reason) {
    std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
    text += std::to_string(status);
    const std::string_view phrase = reason.empty() ? standard_reason(status) : reason;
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
