#pragma once
// The back-end's GET requests: no body, no header of our own, status 400 to 599 fails,
// the whole body is read. Failures carry the texts the page shows after "сеть: ".
// Threads: a call uses the client it is given; see engine/http/client.hpp for sharing.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "engine/http/client.hpp"
#include "launcher/app_error.hpp"

namespace launcher {

// Sees each piece of the body as it arrives (hashing while the download runs).
using BodyObserver = std::function<void(std::string_view piece)>;

// The body at `url`, read whole into memory.
std::expected<std::string, AppError> http_get(engine::http::Client& client, std::string_view url,
                                              const BodyObserver& observer = {});

// "HTTP status client error (404 Not Found)" / "HTTP status server error (...)": the reason
// the server sent, else the status's standard name.
std::string status_failure_text(long status, std::string_view reason);

// The text every unreadable document shows.
inline constexpr std::string_view kDecodeFailure = "error decoding response body";

}  // namespace launcher
