// Serving a request path from the table: the fallback order and the content types.
#include <gtest/gtest.h>

#include "shell/asset_resolver.hpp"
#include "ui/page_table_fixture.hpp"

namespace {

// Every entry is brotli-compressed except "/broken.js", whose two raw bytes do not decode, so the
// fallback for an entry that exists but cannot be served is tested too.
vk_test::PageTable site() {
    vk_test::PageTable page;
    page.files = {
        {"/about.html", vk_test::brotli("about")},
        {"/assets/a.js", vk_test::brotli("script")},
        {"/broken.js", {0xde, 0xad}},
        {"/docs/index.html", vk_test::brotli("docs")},
        {"/index.html", vk_test::brotli("start")},
    };
    return page;
}

TEST(ResolveAsset, FallbackTable) {
    vk_test::PageTable page = site();
    const ui::EmbeddedFiles files = page.table();
    // Each case gives the requested path, the table key expected to serve it and the decompressed
    // body that key must yield.
    struct Case {
        const char* path;
        const char* key;
        const char* body;
    } cases[] = {
        {"/", "/index.html", "start"},
        {"", "/index.html", "start"},
        {"/index.html", "/index.html", "start"},
        {"/assets/a.js", "/assets/a.js", "script"},
        {"/assets/a.js/", "/assets/a.js", "script"},
        {"/about", "/about.html", "about"},
        {"/docs", "/docs/index.html", "docs"},
        {"/docs/", "/docs/index.html", "docs"},
        {"/assets/index-XXXXXXXX.js", "/index.html", "start"},  // not built: the start page
        {"/ASSETS/A.JS", "/index.html", "start"},               // case matters
        {"/broken.js", "/index.html", "start"},                 // does not decode
        {"/about.html.html", "/index.html", "start"},
    };
    // For example, "/about" has no entry of its own, so "/about.html" serves it. "/assets/a.js/"
    // loses its trailing slash and matches exactly. "/broken.js" matches a key that fails to
    // decode, so the start page serves it.
    for (const Case& c : cases) {
        auto asset = shell::resolve_asset(files, c.path);
        // ASSERT rather than EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(asset.has_value()) << c.path;
        EXPECT_EQ(asset->key, c.key) << c.path;
        // The body is compared as text, so this checks the decompressed bytes, not the stored
        // ones.
        EXPECT_EQ(std::string(asset->bytes.begin(), asset->bytes.end()), c.body) << c.path;
    }
}

// With no "/index.html" the last fallback is gone: a path with no match resolves to nothing, while
// an exact match still resolves.
TEST(ResolveAsset, NothingWithoutAStartPage) {
    vk_test::PageTable page;
    page.files = {{"/assets/a.js", vk_test::brotli("script")}};
    const ui::EmbeddedFiles files = page.table();
    EXPECT_FALSE(shell::resolve_asset(files, "/").has_value());
    EXPECT_FALSE(shell::resolve_asset(files, "/missing").has_value());
    EXPECT_TRUE(shell::resolve_asset(files, "/assets/a.js").has_value());
}

// For "/map/" the trailing slash goes first, then the bare path, the path plus ".html", the
// folder's index, and last the start page.
TEST(ResolveAsset, CandidateOrder) {
    EXPECT_EQ(shell::candidate_keys("/map/"),
              (std::vector<std::string>{"/map", "/map.html", "/map/index.html", "/index.html"}));
}

// The type comes from the extension of the last path segment only, matched case by case:
// "/dir.js/file" and "/file.JS" both fall to application/octet-stream.
TEST(ContentType, Table) {
    struct Case {
        const char* key;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-C5zLkc7t.js", "text/javascript"},
        {"/assets/index-BUs3LQZX.css", "text/css"},
        {"/assets/vt323-latin-400-normal-wDgJuOC9.woff2", "font/woff2"},
        {"/icon.png", "image/png"},
        {"/logo.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/archive.bin", "application/octet-stream"},
        {"/noextension", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
        {"/file.JS", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::content_type_for(c.key), c.type) << c.key;
}

}  // namespace
