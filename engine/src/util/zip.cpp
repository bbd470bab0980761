#include "engine/util/zip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/util/expected.hpp"
#include "engine/util/regular_file.hpp"
#include "engine/util/unique_fd.hpp"
#include "engine/util/utf8.hpp"

namespace engine {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct ReaderDeleter {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// libarchive turns entry names into the thread's locale encoding; under the "C" locale a
// UTF-8 name would come out empty. A UTF-8 character locale for this thread alone, while
// the archive is read, keeps such names.
class ThreadUtf8Locale {
  public:
    ThreadUtf8Locale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
    }
    ~ThreadUtf8Locale() {
        if (utf8_ == static_cast<locale_t>(0)) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
    ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

  private:
    locale_t utf8_;
    locale_t previous_ = static_cast<locale_t>(0);
};

EngineError last_errno() {
    return EngineError::io(std::error_code(errno, std::system_category()));
}

EngineError archive_failure(archive* a) {
    const char* text = archive_error_string(a);
    return EngineError::zip(text != nullptr ? text : "unreadable ZIP archive");
}

// An open archive whose directory has been read. The descriptor outlives the reader.
struct OpenArchive {
    UniqueFd fd;
    Reader reader;
};

// Only a regular file: a pipe or a device in the archive's place would never end the read.
std::expected<UniqueFd, EngineError> open_for_reading(const std::filesystem::path& file) {
    auto fd = open_regular_file(file);
    if (!fd) return std::unexpected(EngineError::io(fd.error()));
    return std::move(fd).value();
}

// Only the directory-based reader: an archive whose central directory is missing or cut
// short is refused instead of being guessed at from its local headers.
std::expected<void, EngineError> read_directory(OpenArchive& open) {
    open.reader.reset(archive_read_new());
    if (!open.reader) return std::unexpected(EngineError::zip("cannot allocate an archive reader"));
    archive_read_support_format_zip_seekable(open.reader.get());
    if (archive_read_open_fd(open.reader.get(), open.fd.get(), kBlock) != ARCHIVE_OK)
        return std::unexpected(archive_failure(open.reader.get()));
    return {};
}

// The next entry, nothing at the end, or EngineError::Zip.
std::expected<archive_entry*, EngineError> next_entry(archive* a) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) return nullptr;
    if (status < ARCHIVE_WARN) return std::unexpected(archive_failure(a));
    return entry;
}

std::expected<std::string_view, EngineError> entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) return std::unexpected(EngineError::zip("entry name cannot be decoded"));
    return std::string_view(name);
}

// Reads the next piece of the entry's content into `buffer`; 0 at its end.
std::expected<std::size_t, EngineError> read_piece(archive* a, std::vector<char>& buffer) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) return std::unexpected(archive_failure(a));
    return static_cast<std::size_t>(got);
}

std::expected<void, EngineError> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_errno());
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, EngineError> extract_file(archive* a, const std::filesystem::path& target,
                                              std::vector<char>& buffer) {
    // The first piece is decoded before the file is made, so an entry whose method cannot
    // be decoded leaves no empty file behind.
    std::size_t got = TRY(read_piece(a, buffer));
    // No parent is created here, and a link already standing at the target is not followed.
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out) return std::unexpected(last_errno());
    while (got > 0) {
        TRY_VOID(write_all(out.get(), buffer.data(), got));
        got = TRY(read_piece(a, buffer));
    }
    if (::close(out.release()) != 0) return std::unexpected(last_errno());
    return {};
}

bool has_drive_prefix(std::string_view part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

}  // namespace

std::filesystem::path sanitised_entry_path(std::string_view name) {
    name = name.substr(0, name.find('\0'));
    std::filesystem::path out;
    while (true) {
        const std::size_t cut = name.find_first_of("/\\");
        std::string_view part = name.substr(0, cut);
        // Every drive prefix goes, however many: "C:C:x" less one is still drive-relative,
        // and on Windows a component with a drive replaces the whole path it is joined to.
        while (has_drive_prefix(part)) part.remove_prefix(2);
        if (!part.empty() && part != "." && part != "..") out /= part;
        if (cut == std::string_view::npos) break;
        name.remove_prefix(cut + 1);
    }
    return out;
}

std::expected<void, EngineError> extract_zip(const std::filesystem::path& archive_file,
                                             const std::filesystem::path& out_dir) {
    ThreadUtf8Locale locale;
    OpenArchive open{TRY(open_for_reading(archive_file)), nullptr};
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return std::unexpected(EngineError::io(ec));
    TRY_VOID(read_directory(open));

    std::vector<char> buffer(kBlock);
    archive* a = open.reader.get();
    while (archive_entry* entry = TRY(next_entry(a))) {
        const std::string_view name = TRY(entry_name(entry));
        const std::filesystem::path target = out_dir / sanitised_entry_path(name);
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
            std::filesystem::create_directories(target, ec);
            if (ec) return std::unexpected(EngineError::io(ec));
            continue;
        }
        TRY_VOID(extract_file(a, target, buffer));
    }
    return {};
}

std::expected<std::string, EngineError> read_zip_entry(const std::filesystem::path& archive_file,
                                                       std::string_view name) {
    ThreadUtf8Locale locale;
    OpenArchive open{TRY(open_for_reading(archive_file)), nullptr};
    TRY_VOID(read_directory(open));

    std::vector<char> buffer(kBlock);
    archive* a = open.reader.get();
    while (archive_entry* entry = TRY(next_entry(a))) {
        if (TRY(entry_name(entry)) != name) continue;
        std::string content;
        while (const std::size_t got = TRY(read_piece(a, buffer)))
            content.append(buffer.data(), got);
        if (lossy_utf8(content) != content)
            return std::unexpected(
                EngineError::io_invalid_input("stream did not contain valid UTF-8"));
        return content;
    }
    return std::unexpected(
        EngineError::not_found("File '" + std::string(name) + "' in the ZIP archive"));
}

}  // namespace engine
