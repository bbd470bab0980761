// Threads: see client.hpp. The pool's mutex guards only the idle-handle list; what the
// handles share inside libcurl (names, TLS sessions) is guarded by the share handle's locks,
// and the trust store is only read. A transfer's own state lives on the stack of the thread
// that runs it, and a handle's socket watch is used only by the thread that holds the handle.
#include "engine/http/client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "engine/http/share_handle.hpp"
#include "engine/http/socket_watch.hpp"
#include "engine/http/trust_store.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/util/expected.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <mutex>
#include <new>
#include <vector>

namespace engine::http {
namespace {

// libcurl's global set-up must precede the first handle; call_once makes it safe to reach
// from any thread.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Clock = std::chrono::steady_clock;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlString {
    char* text = nullptr;
    ~CurlString() { curl_free(text); }
};

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// One transfer's state, reached from libcurl's callbacks on the calling thread.
struct Transfer {
    Handlers& handlers;
    CURL* easy;
    SocketWatch& sockets;
    Clock::duration stall_limit;
    Clock::time_point last_arrival = Clock::now();
    ResponseHead head{};         // the latest response head
    std::size_t head_bytes = 0;  // of every head so far
    bool head_too_large = false;
    bool has_location = false;
    bool head_given = false;
    bool stopped = false;
    bool stalled = false;
    std::exception_ptr failure{};  // what a callback threw

    // libcurl's own low-speed limit watches only the body, and as a rate: it would wait for
    // ever on a handshake and cut a live trickle. This one counts any byte in any phase.
    // Head and body bytes keep it fresh at no cost; the sockets are looked at only once
    // those have been quiet a while.
    bool stall_passed() {
        const Clock::time_point now = Clock::now();
        // After half the limit at most a second: a stall shows within about a second past it.
        const auto look = std::min<Clock::duration>(std::chrono::seconds(1), stall_limit / 2);
        if (now - last_arrival >= look && sockets.received_more()) last_arrival = now;
        return now - last_arrival >= stall_limit;
    }

    bool give_head() {
        head_given = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0)
            head.content_length = static_cast<std::uint64_t>(length);
        if (handlers.on_head && !handlers.on_head(head)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Runs the body of one of libcurl's callbacks: an exception must not unwind through
// libcurl's frames, so it is kept for `get` and the transfer ends with `abort`.
template <class Result, class Body>
Result guarded(Transfer& t, Result abort, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        t.failure = std::current_exception();
        return abort;
    }
}

size_t header_line(Transfer& t, char* data, size_t size, size_t count) {
    t.last_arrival = Clock::now();
    t.head_bytes += size * count;
    if (t.head_bytes > Client::kHeadLimit) {
        t.head_too_large = true;
        return 0;
    }
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response: "HTTP/1.1 404 Not Found" or "HTTP/2 200".
        t.head = {};
        t.has_location = false;
        std::string_view rest = line.substr(
            line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
        long status = 0;
        std::from_chars(rest.data(), rest.data() + rest.size(), status);
        t.head.status = status;
        std::size_t space = rest.find(' ');
        t.head.reason =
            space == std::string_view::npos ? "" : std::string(trim(rest.substr(space)));
        return size * count;
    }
    if (starts_with_nocase(line, "location:")) {
        t.has_location = !trim(line.substr(9)).empty();
        return size * count;
    }
    if (trim(line).empty()) {
        // The end of a head. Interim heads and redirects that libcurl follows are not the
        // response the caller asked for.
        long status = t.head.status;
        if (status < 200 || (is_redirect_status(status) && t.has_location)) return size * count;
        if (t.handlers.on_head_end) t.handlers.on_head_end();
        if (!t.head_given && !t.give_head()) return 0;
    }
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, size_t{0}, [&] { return header_line(t, data, size, count); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, size_t{0}, [&]() -> size_t {
        t.last_arrival = Clock::now();
        if (!t.head_given && !t.give_head()) return 0;
        if (t.handlers.on_piece && !t.handlers.on_piece({data, size * count})) {
            t.stopped = true;
            return 0;
        }
        return size * count;
    });
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, 1, [&] {
        if (t.stall_passed()) {
            t.stalled = true;
            return 1;
        }
        if (t.handlers.poll && !t.handlers.poll()) {
            t.stopped = true;
            return 1;
        }
        return 0;
    });
}

// Every connection the transfer opens is watched for bytes, from before its handshake...
int on_socket(void* user, curl_socket_t fd, curlsocktype purpose) {
    auto& t = *static_cast<Transfer*>(user);
    return guarded(t, static_cast<int>(CURL_SOCKOPT_ERROR), [&] {
        if (purpose == CURLSOCKTYPE_IPCXN) t.sockets.add(fd);
        return static_cast<int>(CURL_SOCKOPT_OK);
    });
}

// ...until libcurl closes it: during this or a later transfer of the handle, or when the
// handle is destroyed with no transfer around, so this reaches the handle's watch directly.
int on_close(void* watch, curl_socket_t fd) noexcept {
    static_cast<SocketWatch*>(watch)->remove(fd);
    return ::close(fd);
}

// Every TLS connection verifies its peer against the client's trust store.
CURLcode on_ssl_context(CURL*, void* context, void* trust) noexcept {
    return static_cast<const TrustStore*>(trust)->install(static_cast<SSL_CTX*>(context))
               ? CURLE_OK
               : CURLE_OUT_OF_MEMORY;
}

HttpError make_error(HttpError::Kind kind, std::string url, std::string cause) {
    return HttpError{kind, std::move(url), std::move(cause), {}};
}

}  // namespace

std::string HttpError::text() const {
    switch (kind) {
        case Kind::Builder:
            return "builder error";
        case Kind::Request:
            return "error sending request for url (" + url + ")";
        case Kind::Redirect:
            return "error following redirect";
        case Kind::Body:
            return "request or response body error";
        case Kind::Decode:
            return "error decoding response body";
        case Kind::Stopped:
            return "operation was canceled";
        case Kind::Stalled:
            return "operation timed out";
        case Kind::Escaped:
            return EngineError::escaped(failure).display();
    }
    return "error sending request for url (" + url + ")";
}

std::expected<std::string, HttpError> normalise_url(std::string_view url) {
    init_curl_once();
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return std::unexpected(make_error(HttpError::Kind::Builder, {}, "out of memory"));
    std::string text(url);
    if (text.find('\0') != std::string::npos)
        return std::unexpected(make_error(HttpError::Kind::Builder, {}, "NUL in address"));
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
    if (rc != CURLUE_OK)
        return std::unexpected(make_error(HttpError::Kind::Builder, {}, curl_url_strerror(rc)));
    CurlString scheme;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        (std::string_view(scheme.text) != "http" && std::string_view(scheme.text) != "https"))
        return std::unexpected(
            make_error(HttpError::Kind::Builder, {}, "URL scheme is not allowed"));
    CurlString whole;
    rc = curl_url_get(parsed.get(), CURLUPART_URL, &whole.text, 0);
    if (rc != CURLUE_OK)
        return std::unexpected(make_error(HttpError::Kind::Builder, {}, curl_url_strerror(rc)));
    return std::string(whole.text);
}

// A transfer handle with the sockets of the connections it keeps: a reused connection is
// watched through the socket that an earlier transfer of the same handle opened. Each of
// the handle's connections keeps the watch's address from when it was opened, so the watch
// stays in place when the handle moves, and goes only after the handle has closed them.
struct PooledHandle {
    std::unique_ptr<SocketWatch> sockets;
    EasyHandle easy;
};

struct Client::Pool {
    TrustStore trust;   // outlives the handles, whose connections point at it
    ShareHandle share;  // outlives the handles, which must leave it before it goes
    std::mutex mutex;   // guards idle
    std::vector<PooledHandle> idle;

    explicit Pool(const ClientOptions& options) : trust(options.extra_trust_file) {
        idle.reserve(kIdleHandles);  // so giving a handle back never allocates
    }

    PooledHandle take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                PooledHandle handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        // Without memory for either, the caller gets no handle, not an exception.
        std::unique_ptr<SocketWatch> sockets(new (std::nothrow) SocketWatch());
        if (!sockets) return {};
        return PooledHandle{std::move(sockets), EasyHandle(curl_easy_init())};
    }

    void give_back(PooledHandle handle) {
        // Reset keeps the handle's open connections; only the options go.
        curl_easy_reset(handle.easy.get());
        std::lock_guard lock(mutex);
        if (idle.size() < kIdleHandles) idle.push_back(std::move(handle));
    }
};

Client::Client(ClientOptions options) : options_(std::move(options)) {
    init_curl_once();
    pool_ = std::make_unique<Pool>(options_);
}
Client::~Client() = default;

std::expected<void, HttpError> Client::get(std::string_view url, Handlers& handlers) {
    std::string address = TRY(normalise_url(url));
    PooledHandle handle = pool_->take();
    if (!handle.easy)
        return std::unexpected(make_error(HttpError::Kind::Builder, address, "no handle"));
    CURL* e = handle.easy.get();
    Transfer transfer{handlers, e, *handle.sockets,
                      std::max<Clock::duration>(std::chrono::seconds(1), options_.stall_limit)};
    char cause[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request begun over TLS stays on it: one plain hop would let anyone on the path pick
    // the document.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                     address.starts_with("https:") ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CAs come from the trust store, loaded once; libcurl would load its bundle again
    // for every handle, and into whatever store the connection holds.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &pool_->trust);
    curl_easy_setopt(e, CURLOPT_SHARE, pool_->share.get());
    // libcurl's connect phase would otherwise give up after 300 s however live it is; the
    // stall limit (on_progress) ends a dead one.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl hands the body over in chunks of at most 16 KiB whatever its buffer; a 64 KiB
    // buffer still takes a loopback burst in few reads, and ten of them stay small.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, cause);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &on_socket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &on_close);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, handle.sockets.get());

    CURLcode rc = curl_easy_perform(e);
    if (rc == CURLE_OK && !transfer.head_given)
        guarded(transfer, false, [&] { return transfer.give_head(); });
    long redirects = 0;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
    // The callbacks point at this frame; the handle must not keep them, also when what
    // follows throws.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    pool_->give_back(std::move(handle));
    std::string detail = cause[0] != '\0' ? cause : curl_easy_strerror(rc);

    if (transfer.failure) {
        HttpError escaped = make_error(HttpError::Kind::Escaped, address, {});
        escaped.failure = transfer.failure;
        return std::unexpected(std::move(escaped));
    }
    if (transfer.stalled)
        return std::unexpected(make_error(HttpError::Kind::Stalled, address, detail));
    if (transfer.stopped)
        return std::unexpected(make_error(HttpError::Kind::Stopped, address, detail));
    if (transfer.head_too_large)
        return std::unexpected(make_error(
            transfer.head_given ? HttpError::Kind::Body : HttpError::Kind::Request, address,
            "response heads past " + std::to_string(Client::kHeadLimit) + " bytes"));
    if (rc == CURLE_OK) return {};
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(make_error(HttpError::Kind::Stalled, address, detail));
    if (rc == CURLE_TOO_MANY_REDIRECTS || (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0))
        return std::unexpected(make_error(HttpError::Kind::Redirect, address, detail));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected(make_error(HttpError::Kind::Builder, address, detail));
    if (transfer.head_given)
        return std::unexpected(make_error(HttpError::Kind::Body, address, detail));
    return std::unexpected(make_error(HttpError::Kind::Request, address, detail));
}

std::expected<std::string, HttpError> Client::get_body(std::string_view url) {
    std::string body;
    Handlers handlers;
    handlers.on_piece = [&body](std::span<const char> piece) {
        body.append(piece.data(), piece.size());
        return true;
    };
    TRY_VOID(get(url, handlers));
    return body;
}

}  // namespace engine::http
