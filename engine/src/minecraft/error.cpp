// Construction and display texts of EngineError. Pure.
#include "engine/minecraft/error.hpp"

#include <utility>

#include "engine/util/escaped_cause.hpp"

namespace engine {

// Each factory pairs a kind with its one text; kinds without text, such as Timeout, get an empty
// one.
EngineError EngineError::unknown_version(std::string subject) {
    return {UnknownVersion, std::move(subject)};
}
EngineError EngineError::not_found(std::string subject) {
    return {NotFound, std::move(subject)};
}
EngineError EngineError::parse_failed(std::string detail) {
    return {ParseFailed, std::move(detail)};
}
EngineError EngineError::missing_value(std::string subject) {
    return {MissingValue, std::move(subject)};
}
EngineError EngineError::download_status(std::string detail) {
    return {DownloadStatus, std::move(detail)};
}
EngineError EngineError::timeout() {
    return {Timeout, {}};
}
EngineError EngineError::message(std::string message) {
    return {Message, std::move(message)};
}
EngineError EngineError::malformed_token(std::string detail) {
    return {MalformedToken, std::move(detail)};
}
EngineError EngineError::operation_failed(std::string detail) {
    return {OperationFailed, std::move(detail)};
}
EngineError EngineError::unsupported_architecture() {
    return {UnsupportedArchitecture, {}};
}

// Keeps the error code beside its message text.
EngineError EngineError::io(std::error_code code) {
    EngineError error{Io, code.message()};
    error.code_ = code;
    return error;
}

// Io kind with the caller's text; the code is set to invalid_argument, since no system call
// failed.
EngineError EngineError::io_invalid_input(std::string text) {
    EngineError error{Io, std::move(text)};
    error.code_ = std::make_error_code(std::errc::invalid_argument);
    return error;
}

// A fixed text, shown as it is by `display`.
EngineError EngineError::strip_prefix() {
    return {StripPrefix, "prefix not found"};
}

// The position is stored separately and joined to the message by `display`.
EngineError EngineError::json(std::string message, std::uint64_t line, std::uint64_t column) {
    EngineError error{Json, std::move(message)};
    error.line_ = line;
    error.column_ = column;
    return error;
}

EngineError EngineError::zip(std::string text) {
    return {Zip, std::move(text)};
}
EngineError EngineError::base64(std::string text) {
    return {Base64, std::move(text)};
}
EngineError EngineError::http(std::string text) {
    return {Http, std::move(text)};
}
// `text_` holds the second part and `first_` the first; `display` shows only `text_`.
EngineError EngineError::detailed(std::string first, std::string second) {
    EngineError error{Detailed, std::move(second)};
    error.first_ = std::move(first);
    return error;
}
EngineError EngineError::url_parse(std::string text) {
    return {UrlParse, std::move(text)};
}

// Maps the failure to one of three fixed texts; nothing from the failure itself is copied into the
// error.
EngineError EngineError::escaped(const std::exception_ptr& failure) {
    switch (escaped_cause(failure)) {
        case EscapedCause::memory:
            return message("internal error: out of memory");
        case EscapedCause::resources:
            return message("internal error: out of system resources");
        case EscapedCause::other:
            break;
    }
    return message("internal error");
}

std::string EngineError::display() const {
    switch (kind_) {
        case UnknownVersion:
            return "Unknown " + text_ + " version";
        case NotFound:
            return text_ + " not found";
        case ParseFailed:
            return "Could not parse: " + text_;
        case MissingValue:
            return "Could not take optional value: " + text_;
        case DownloadStatus:
            return "Download failed with status code: " + text_;
        case Timeout:
            return "Timeout error";
        case MalformedToken:
            return "Malformed token: " + text_;
        case OperationFailed:
            return "Operation failed: " + text_;
        case UnsupportedArchitecture:
            return "Unsupported architecture";
        case Json:
            return text_ + " at line " + std::to_string(line_) + " column " +
                   std::to_string(column_);
        case Message:
        case Io:
        case StripPrefix:
        case Zip:
        case Base64:
        case Http:
        case Detailed:
        case UrlParse:
            return text_;
    }
    // Reached only by a kind outside the listed enumerators.
    return text_;
}

}  // namespace engine
