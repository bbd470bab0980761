// Reading a stored document's text. Blocking file I/O on the calling thread.
#include "engine/minecraft/text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "engine/util/utf8.hpp"

namespace engine {

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
std::error_code last_error(int fallback) {
    return {errno != 0 ? errno : fallback, std::system_category()};
}
}  // namespace

std::expected<std::string, EngineError> read_text_file(const std::filesystem::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(EngineError::io(last_error(ENOENT)));
    std::string text;
    char buffer[65536];
    while (true) {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return std::unexpected(EngineError::io(last_error(EIO)));
            break;
        }
    }
    if (!valid_utf8(text))
        return std::unexpected(EngineError::io_invalid_input("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace engine
