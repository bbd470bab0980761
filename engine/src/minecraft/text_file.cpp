// Reading a stored document's text. Blocking file I/O on the calling thread.
#include "engine/minecraft/text_file.hpp"

#include "engine/util/regular_file.hpp"
#include "engine/util/utf8.hpp"

namespace engine {

std::expected<std::string, EngineError> read_text_file(const std::filesystem::path& path) {
    // Only a regular file: a pipe or a device in a document's place would never end the read.
    auto text = read_regular_file(path);
    if (!text) return std::unexpected(EngineError::io(text.error()));
    if (!valid_utf8(*text))
        return std::unexpected(EngineError::io_invalid_input("stream did not contain valid UTF-8"));
    return std::move(text).value();
}

}  // namespace engine
