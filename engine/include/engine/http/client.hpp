#pragma once
// The HTTP client: GET requests over libcurl with streamed bodies.
//
// Settings are the defaults every request of the system expects: TLS peers verified, only
// http and https (also on redirects; a request begun over https stays on https), at most 10
// redirects, at most kHeadLimit of response heads, no user agent, no extra header,
// no time-out of the client's own beyond the stall limit of `ClientOptions`. Callers that
// need a tighter limit enforce it through the handlers below. No exception leaves a request:
// what a handler or the client's own bookkeeping throws ends the request as a failure.
//
// Threads: a Client is shared by every thread of an install; `get` may run on many threads
// at once. Idle transfer handles (and the connections they keep open) sit in a pool
// guarded by the pool's mutex; a handle is used by one transfer at a time. The handles of
// one client share their name cache and TLS sessions (share_handle.hpp) and the CAs they
// trust (trust_store.hpp); nothing is shared between clients.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace engine::http {

// A failure of the client. Its text is what callers and the page see; `cause` keeps
// libcurl's own words for diagnosis and is not part of the text.
struct HttpError {
    enum class Kind {
        Builder,   // the request cannot be made from this address
        Request,   // sending failed or no response head came (name, connection, TLS)
        Redirect,  // a redirect could not be followed
        Body,      // the body broke off after the head
        Decode,    // the body is not the document the caller wants
        Stopped,   // a handler asked to stop; the handler knows why
        Stalled,   // no byte came for the client's stall limit
        Escaped,   // something threw during the transfer; `failure` holds it
    };
    Kind kind = Kind::Request;
    std::string url;  // the request's address, normalised
    std::string cause;
    std::exception_ptr failure;  // for Kind::Escaped: what was thrown

    // "builder error", "error sending request for url (...)", "error following redirect",
    // "request or response body error", "error decoding response body", "operation timed out";
    // for Kind::Escaped the engine's own words ("internal error: out of memory"), never the
    // exception's text.
    std::string text() const;
};

// The head of the final response (after redirects).
struct ResponseHead {
    long status = 0;
    std::string reason;                // as the server sent it; empty over HTTP/2
    std::uint64_t content_length = 0;  // 0 when the server gives none
};

// Hooks of one transfer. Each returns false to stop the transfer; `get` then fails with
// Kind::Stopped (with Kind::Escaped when a hook throws). `on_head` runs once, before the
// first piece of the body (or at the end of an empty body); `poll` runs now and then while
// the transfer waits, so a caller can enforce its own limits or cancel.
struct Handlers {
    std::function<bool(const ResponseHead&)> on_head;
    std::function<bool(std::span<const char>)> on_piece;
    std::function<bool()> poll;
    // Called at the end of every response head, final or not; lets a caller start a
    // waiting clock only once the body may begin.
    std::function<void()> on_head_end;
};

// Settings of a client.
struct ClientOptions {
    // A request fails with Kind::Stalled once no byte has arrived for this long, in whatever
    // phase it stands (connecting, TLS handshake, waiting for the head, reading the body), so
    // a server that accepts and never answers cannot hold a request, its thread and its
    // socket for ever. A connection whose bytes keep coming is never cut, however slowly they
    // come. Whole seconds, at least one; a stall shows within about a second past the limit.
    std::chrono::seconds stall_limit{60};
    // A PEM file of CA certificates trusted beside the system's, for this client only. Empty
    // in the program; tests name their own CA here.
    std::filesystem::path extra_trust_file{};
};

class Client {
  public:
    explicit Client(ClientOptions options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Streams the body at `url` through the handlers. Any status is a response.
    std::expected<void, HttpError> get(std::string_view url, Handlers& handlers);

    // Reads the whole body at `url`, whatever the status.
    std::expected<std::string, HttpError> get_body(std::string_view url);

    // Idle transfer handles kept for reuse: at least the download window of 10.
    static constexpr std::size_t kIdleHandles = 16;

    // The most that the heads of one request's responses may hold together, redirects and
    // trailers included. Each head line keeps the stall clock fresh, so without this a
    // server sending header lines for ever would hold the request for ever. Past it the
    // request fails as one without a response head (Kind::Request), or, once the head has
    // been given, as a body failure.
    static constexpr std::size_t kHeadLimit = std::size_t{256} << 10;

    const ClientOptions& options() const { return options_; }

  private:
    struct Pool;
    ClientOptions options_;
    std::unique_ptr<Pool> pool_;
};

// The address in the form the client uses it ("for url (...)"), or nothing when the client
// cannot use it (not an absolute http or https address).
std::expected<std::string, HttpError> normalise_url(std::string_view url);

}  // namespace engine::http
