#pragma once
// The back-end's GET requests: no body, no header of our own, status 400 to 599 fails, the
// body is read up to a cap. Failures carry the texts the page shows after "сеть: ", but for
// what the body's observer (or the client itself) throws: that is the launcher's own
// internal failure (escaped_failure.hpp).
// Threads: a call uses the client it is given; see engine/http/client.hpp for sharing.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "engine/http/client.hpp"
#include "launcher/commands/app_error.hpp"

namespace launcher {

// Sees each piece of the body as it arrives.
using BodyObserver = std::function<void(std::string_view piece)>;

// The largest document body the back-end reads (status, manifest): far above any real one.
inline constexpr std::uint64_t kDocumentLimit = 64ull << 20;

// Streams the body at `url` to `observer` and gives the number of bytes received. A body
// longer than `max_body` stops there and fails as a body failure. Nothing is sized from
// the length the server declares.
std::expected<std::uint64_t, AppError> http_get_stream(engine::http::Client& client,
                                                       std::string_view url, std::uint64_t max_body,
                                                       const BodyObserver& observer);

// The body at `url`, read whole into memory, at most `max_body` bytes.
std::expected<std::string, AppError> http_get(engine::http::Client& client, std::string_view url,
                                              std::uint64_t max_body = kDocumentLimit);

// "HTTP status client error (404 Not Found)" / "HTTP status server error (...)": the reason
// the server sent, else the status's standard name.
std::string status_failure_text(long status, std::string_view reason);

// The text every unreadable document shows.
inline constexpr std::string_view kDecodeFailure = "error decoding response body";

}  // namespace launcher
