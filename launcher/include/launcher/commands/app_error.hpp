#pragma once
// The launcher's error: what the page shows after a command failed. Plain value.
#include <cstdint>
#include <string>
#include <system_error>

namespace launcher {

class AppError {
  public:
    // Unscoped so the variants read as `AppError::Net`, in the order of their texts.
    enum Kind : std::uint8_t { Net, Io, Integrity, Message };

    // A failure of the HTTP client, with the client's own text.
    static AppError net(std::string client_text);
    // An operating-system failure: "{message} (os error {code})".
    static AppError io(std::error_code code);
    // A file-system failure the system did not report, with its own short description.
    static AppError io_text(std::string text);
    // A downloaded mod whose SHA-256 is not the manifest's.
    static AppError integrity(std::string path, std::string expected, std::string got);
    static AppError message(std::string text);

    Kind kind() const { return kind_; }
    // The text the page receives: "сеть: {}", "файловая система: {}",
    // "целостность не сошлась для {}: ожидалось {}, получено {}" or the message itself.
    std::string display() const;
    // The variant's inner text (for Integrity: the path).
    const std::string& text() const { return text_; }
    const std::string& expected_hash() const { return expected_; }
    const std::string& got_hash() const { return got_; }

    bool operator==(const AppError&) const = default;

  private:
    AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::string expected_;
    std::string got_;
};

// "{message} (os error {code})": the form of every reported operating-system failure.
std::string os_error_text(std::error_code code);

// The rejection value of a failed command: the display text as a JSON string.
std::string app_error_to_invoke_error(const AppError& error);

}  // namespace launcher
