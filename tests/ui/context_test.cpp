// The application context: identity, the window `main`, the icon, the updater settings and
// the grant, as the shell receives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/context.hpp"
#include "ui/page_table_fixture.hpp"

namespace {

bridge::AppContext built(const engine::Deployment& deployment = {}) {
    auto context = ui::build_context(ui::page_files(), deployment);
    EXPECT_TRUE(context.has_value()) << context.error();
    return std::move(*context);
}

TEST(AppContext, IdentityAndPackage) {
    engine::Deployment d;
    d.identifier = "org.example.test.launcher";
    d.author = "test-author";
    const bridge::AppContext c = built(d);
    EXPECT_EQ(c.identity.product_name, "VEL KAVRO Launcher");
    EXPECT_EQ(c.identity.version, "2.0.0");
    EXPECT_EQ(c.identity.semver, (bridge::SemVer{2, 0, 0}));
    EXPECT_EQ(c.identity.identifier, "org.example.test.launcher");
    EXPECT_EQ(c.identity.package_name, "vel-kavro-launcher");
    EXPECT_EQ(c.identity.description, "VEL KAVRO Minecraft Launcher");
    EXPECT_EQ(c.identity.authors, std::vector<std::string>{"test-author"});
    EXPECT_EQ(c.files, &ui::page_files());
}

TEST(AppContext, TheOneWindowMain) {
    const bridge::AppContext c = built();
    ASSERT_EQ(c.windows.size(), 1u);
    const bridge::WindowConfig* w = c.window("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->url, "index.html");
    EXPECT_EQ(w->title, "VEL KAVRO Launcher");
    EXPECT_EQ(w->width, 880);
    EXPECT_EQ(w->height, 620);
    EXPECT_EQ(w->min_width, 760);
    EXPECT_EQ(w->min_height, 520);
    EXPECT_TRUE(w->center);
    EXPECT_FALSE(w->decorations);
    EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
    EXPECT_TRUE(w->visible && w->focus);
    EXPECT_FALSE(w->fullscreen || w->maximized || w->always_on_top || w->skip_taskbar);
    EXPECT_FALSE(w->zoom_hotkeys || w->incognito || w->devtools);
    EXPECT_EQ(c.window("other"), nullptr);
}

TEST(AppContext, WindowIconIsThe32PixelImageOfTheProgramIcon) {
    const bridge::AppContext c = built();
    EXPECT_EQ(c.window_icon.size, 32);
    EXPECT_EQ(c.window_icon.rgba.size(), 4096u);
    std::vector<int> sizes;
    for (const bridge::IconImage& i : c.icons) {
        sizes.push_back(i.size);
        EXPECT_EQ(i.rgba.size(), static_cast<std::size_t>(i.size) * i.size * 4) << i.size;
        if (i.size == 32) {
            EXPECT_EQ(i.rgba, c.window_icon.rgba);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    // Drawn, not blank: opaque pixels in the middle, transparent corners.
    const auto alpha = [&](int x, int y) { return c.window_icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(16, 16), 255);
    EXPECT_EQ(alpha(0, 0), 0);
}

TEST(AppContext, UpdaterSettingsComeFromTheDeployment) {
    engine::Deployment d;
    d.server_host = "mc.example.test";
    const bridge::AppContext c = built(d);
    EXPECT_EQ(c.updater.endpoints,
              std::vector<std::string>{"https://mc.example.test/updater/{{target}}-{{arch}}/"
                                       "{{current_version}}"});
    EXPECT_EQ(c.updater.pubkey, "REPLACE_WITH_YOUR_UPDATER_PUBKEY");
    EXPECT_EQ(c.page.server_host, "mc.example.test");
    EXPECT_EQ(c.page.map_url, "https://mc.example.test/map/");

    d.server_endpoint = "http://127.0.0.1:8080/";
    const bridge::AppContext local = built(d);
    EXPECT_EQ(local.updater.endpoints.front(),
              "http://127.0.0.1:8080/updater/{{target}}-{{arch}}/{{current_version}}");
    EXPECT_EQ(local.page.map_url, "http://127.0.0.1:8080/map/");
}

TEST(AppContext, GrantHoldsWhatThePageNeedsAndNothingOfTheShellPlugin) {
    const bridge::AppContext c = built();
    struct Case {
        const char* command;
        bool granted;
    } cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:event|emit", true},
        {"plugin:event|emit_to", true},
        {"plugin:window|minimize", true},
        {"plugin:window|close", true},
        {"plugin:window|start_dragging", true},
        {"plugin:updater|check", true},
        {"plugin:updater|download", true},
        {"plugin:updater|install", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:window|maximize", false},
        {"plugin:window|set_size", false},
        {"plugin:shell|open", false},
        {"plugin:shell|execute", false},
        {"plugin:shell|spawn", false},
        {"plugin:window|Minimize", false},
        {"load_config", false},  // the back-end's commands are not part of the grant
    };
    for (const Case& k : cases) EXPECT_EQ(c.grant.grants(k.command), k.granted) << k.command;
    EXPECT_TRUE(c.grant.window_matches("main"));
    EXPECT_FALSE(c.grant.window_matches("main2"));
    EXPECT_FALSE(c.grant.window_matches(""));
}

}  // namespace
