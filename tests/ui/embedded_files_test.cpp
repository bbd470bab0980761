// The embedded file table: the built table against the files it was made from, exact
// lookups, decode failures and the script hashes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ui/embedded_files.hpp"
#include "ui/page_table_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::vector<std::uint8_t>> built_files() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    const fs::path root = VK_EMBEDDED_PAGE_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files["/" + entry.path().lexically_relative(root).generic_string()].assign(
            std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

std::string csp_hash(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    unsigned char b64[64] = {};
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(BuiltPageTable, HoldsEveryBuiltFileAndDecodesItByteForByte) {
    const auto files = built_files();
    const ui::EmbeddedFiles& table = ui::page_files();
    ASSERT_TRUE(files.contains("/index.html"));
    ASSERT_EQ(table.list().size(), files.size());
    for (const auto& [key, bytes] : files) {
        auto got = table.get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, bytes) << key;
    }
    // Keys in table order, each with a leading "/".
    EXPECT_TRUE(std::ranges::is_sorted(table.list(), {}, &ui::EmbeddedEntry::key));
    for (const ui::EmbeddedEntry& e : table.list()) EXPECT_TRUE(e.key.starts_with('/')) << e.key;
}

TEST(BuiltPageTable, StoresEachFileAsOneBrotliStream) {
    for (const ui::EmbeddedEntry& e : ui::page_files().list()) {
        EXPECT_TRUE(ui::brotli_decode(e.stored).has_value()) << e.key;
    }
}

TEST(BuiltPageTable, CarriesTheCspHashOfEveryScript) {
    const auto files = built_files();
    const auto hashes = ui::page_files().hashes_for("/index.html");
    std::size_t scripts = 0;
    for (const auto& [key, bytes] : files) {
        if (!key.ends_with(".js")) continue;
        ++scripts;
        const std::string expected = csp_hash(bytes);
        EXPECT_EQ(expected.size(), 53u);
        EXPECT_NE(std::ranges::find(hashes, expected), hashes.end()) << key;
    }
    EXPECT_GE(scripts, 1u);
    EXPECT_EQ(hashes.size(), scripts);
}

TEST(BuiltPageTable, LookupIsExact) {
    const ui::EmbeddedFiles& table = ui::page_files();
    struct Case {
        const char* key;
        bool found;
    } cases[] = {
        {"/index.html", true},
        {"/INDEX.HTML", false},
        {"/Index.html", false},
        {"index.html", false},
        {"/index.html/", false},
        {"//index.html", false},
        {"/index.htm", false},
        {"", false},
        {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(table.get(c.key).has_value(), c.found) << c.key;
}

TEST(EmbeddedFiles, StreamsThatDoNotDecodeGiveNothing) {
    std::vector<std::uint8_t> good = vk_test::brotli("console.log('hi');");
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 2);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0x00);
    vk_test::PageTable page;
    page.files = {{"/a.js", good},
                  {"/empty.js", {}},
                  {"/garbage.js", {0xff, 0xff, 0xff, 0xff}},
                  {"/trailing.js", trailing},
                  {"/truncated.js", truncated}};
    const ui::EmbeddedFiles table = page.table();
    const auto a = table.get("/a.js");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(std::string(a->begin(), a->end()), "console.log('hi');");
    for (const char* key : {"/empty.js", "/garbage.js", "/trailing.js", "/truncated.js"}) {
        EXPECT_FALSE(table.get(key).has_value()) << key;
    }
}

TEST(EmbeddedFiles, DecodesFilesMuchLargerThanTheirStream) {
    const std::string big(1 << 20, 'x');
    vk_test::PageTable page;
    page.files = {{"/big.txt", vk_test::brotli(big)}};
    const auto got = page.table().get("/big.txt");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), big.size());
    EXPECT_TRUE(std::ranges::all_of(*got, [](std::uint8_t b) { return b == 'x'; }));
}

TEST(EmbeddedFiles, PageHashesFollowTheGlobalOnes) {
    static constexpr std::string_view own[] = {"'sha256-own'"};
    vk_test::PageTable page;
    page.files = {{"/index.html", vk_test::brotli("<p>")}};
    page.hashes = {"'sha256-all'"};
    page.page_hashes = {{"/other.html", own}};
    const ui::EmbeddedFiles table = page.table();
    EXPECT_EQ(table.hashes_for("/index.html"), std::vector<std::string_view>{"'sha256-all'"});
    EXPECT_EQ(table.hashes_for("/other.html"),
              (std::vector<std::string_view>{"'sha256-all'", "'sha256-own'"}));
}

}  // namespace
