/*
 * build_zip writes, for each entry, a local header followed by the entry's name and data into one
 * buffer, and a central directory record pointing back at that header's offset into another. It
 * then joins the two and appends the end record. Entries are stored uncompressed, so compressed
 * and uncompressed sizes are equal and the CRC is taken over the raw data. Alongside are helpers
 * to write and read whole files and TempDir, a scratch folder that is removed with its object.
 */
#pragma once
// Builds small ZIP archives byte by byte for tests: stored entries with any name (also
// hostile ones a normal tool refuses to write), in the order given.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace engine::test {

struct ZipEntrySpec {
    std::string name;
    std::string data;
};

// Bitwise CRC-32 as ZIP uses it: a reflected polynomial, a start value of all ones and a final
// inversion. 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
// polynomial is XORed in only for odd values.
inline std::uint32_t zip_crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// ZIP fields are little-endian, so the low byte is written first.
inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string build_zip(const std::vector<ZipEntrySpec>& entries) {
    std::string body, central;
    for (const ZipEntrySpec& e : entries) {
        // Taken before this entry's header is written, so the central record points at the
        // header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t crc = zip_crc32(e.data);
        const bool folder = !e.name.empty() && e.name.back() == '/';
        // Local file header signature, then version needed (2.0), flags, method, modification time
        // and date.
        put32(body, 0x04034B50);
        put16(body, 20);
        put16(body, 0);  // flags
        put16(body, 0);  // stored
        put16(body, 0);
        put16(body, 0x21);
        put32(body, crc);
        // Compressed and uncompressed sizes, equal because the data is stored.
        put32(body, static_cast<std::uint32_t>(e.data.size()));
        put32(body, static_cast<std::uint32_t>(e.data.size()));
        put16(body, static_cast<std::uint32_t>(e.name.size()));
        put16(body, 0);
        body += e.name;
        body += e.data;

        // Central directory record: the same fields as the local header plus comment length, disk
        // number, attributes and the header's offset.
        put32(central, 0x02014B50);
        put16(central, 0x0314);  // made on Unix
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(e.data.size()));
        put32(central, static_cast<std::uint32_t>(e.data.size()));
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode sits in the high 16 bits of the external attributes: directory 0755 for
        // names ending in '/', otherwise regular file 0644.
        put32(central, (folder ? 0040755u : 0100644u) << 16);
        put32(central, offset);
        central += e.name;
    }
    std::string out = body + central;
    // End of central directory: disk numbers, the entry count twice, the central directory's size,
    // and its offset, which equals the total size of all local headers and data.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
    // Missing parent folders are created first, so a nested path can be written in one call.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh empty folder below the system's temporary folder, removed with the object.
class TempDir {
  public:
    explicit TempDir(const std::string& tag) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vk-" + tag + "-XXXXXX")).string();
        // mkdtemp replaces the trailing XXXXXX in place to make a new, unique folder name.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted, so only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace engine::test
