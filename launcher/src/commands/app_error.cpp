/*
 * Builds the launcher's errors. Each factory sets a kind and a text, display prefixes the text by
 * kind, and app_error_to_invoke_error quotes that display as the JSON string a rejected invocation
 * carries.
 */
#include "launcher/commands/app_error.hpp"

#include "engine/util/json_string.hpp"

namespace launcher {

AppError AppError::net(std::string client_text) {
    return AppError(Net, std::move(client_text));
}

AppError AppError::io(std::error_code code) {
    return AppError(Io, os_error_text(code));
}

AppError AppError::io_text(std::string text) {
    return AppError(Io, std::move(text));
}

// Keeps the path as the text and the two hashes aside, so display can name all three.
AppError AppError::integrity(std::string path, std::string expected, std::string got) {
    AppError error(Integrity, std::move(path));
    error.expected_ = std::move(expected);
    error.got_ = std::move(got);
    return error;
}

AppError AppError::message(std::string text) {
    return AppError(Message, std::move(text));
}

std::string AppError::display() const {
    switch (kind_) {
        case Net:
            return "сеть: " + text_;
        case Io:
            return "файловая система: " + text_;
        case Integrity:
            return "целостность не сошлась для " + text_ + ": ожидалось " + expected_ +
                   ", получено " + got_;
        case Message:
            return text_;
    }
    return text_;
}

// For example, a code with the message "Access is denied" and value 5 gives "Access is denied (os
// error 5)".
std::string os_error_text(std::error_code code) {
    return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string app_error_to_invoke_error(const AppError& error) {
    return engine::json::quote(error.display());
}

}  // namespace launcher
