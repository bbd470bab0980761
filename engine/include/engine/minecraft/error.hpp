#pragma once
// The engine's one error type. Each value is a kind plus its content; display() gives the
// English text the back-end shows after its prefix. Wrapped platform failures (I/O, JSON,
// archive, HTTP, URL, base-64, path prefix) carry their own text and display exactly it.
// Plain value; no shared state.
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

namespace engine {

namespace json {
struct JsonError;
}

class EngineError {
  public:
    // Unscoped so the kinds read as `EngineError::Http`, in the order of the error table.
    enum Kind : std::uint8_t {
        UnknownVersion,
        NotFound,
        ParseFailed,
        MissingValue,
        DownloadStatus,
        Timeout,
        Message,
        MalformedToken,
        OperationFailed,
        UnsupportedArchitecture,
        Io,
        StripPrefix,
        Json,
        Zip,
        Base64,
        Http,
        Detailed,
        UrlParse,
    };

    static EngineError unknown_version(std::string subject);
    static EngineError not_found(std::string subject);
    static EngineError parse_failed(std::string detail);
    static EngineError missing_value(std::string subject);
    static EngineError download_status(std::string detail);
    static EngineError timeout();
    static EngineError message(std::string message);
    static EngineError malformed_token(std::string detail);
    static EngineError operation_failed(std::string detail);
    static EngineError unsupported_architecture();
    // An operating-system error: displays the error code's own message.
    static EngineError io(std::error_code code);
    // An I/O error made by the engine itself (e.g. a path refused as leaving its folder):
    // code std::errc::invalid_argument, displaying `text`.
    static EngineError io_invalid_input(std::string text);
    static EngineError strip_prefix();
    // A document read from a file that failed: displays "{message} at line {} column {}".
    static EngineError json(std::string message, std::uint64_t line, std::uint64_t column);
    static EngineError json(const json::JsonError& error);  // defined with read_json
    static EngineError zip(std::string text);
    static EngineError base64(std::string text);
    // An HTTP client failure with the client's own text ("error decoding response body").
    static EngineError http(std::string text);
    static EngineError detailed(std::string first, std::string second);
    static EngineError url_parse(std::string text);
    // What was thrown where no exception may pass (the edge of a thread or of a library's
    // callback), as a Message in the engine's own words: "internal error", with ": out of
    // memory" or ": out of system resources" when it was that. Never the exception's text.
    static EngineError escaped(const std::exception_ptr& failure);

    Kind kind() const { return kind_; }
    // The text of the error table.
    std::string display() const;
    // The variant's text content: the subject, detail, message or wrapped text (for
    // `Detailed` the second text; empty for kinds without content).
    const std::string& content() const { return text_; }
    // `Detailed`'s first text.
    const std::string& first_text() const { return first_; }
    // The operating-system code of an `Io` error (empty otherwise).
    std::error_code io_code() const { return code_; }
    // Position of a `Json` error.
    std::uint64_t json_line() const { return line_; }
    std::uint64_t json_column() const { return column_; }

    bool operator==(const EngineError&) const = default;

  private:
    EngineError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::string first_;
    std::error_code code_;
    std::uint64_t line_ = 0;
    std::uint64_t column_ = 0;
};

}  // namespace engine
