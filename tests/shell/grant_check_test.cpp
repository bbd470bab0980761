// The check in front of every page message: the window's grant, the window, and whether
// the message came from the page the shell served.
#include <gtest/gtest.h>

#include "shell/grant_check.hpp"
#include "ui/context.hpp"
#include "ui/embedded_files.hpp"

namespace {

TEST(CheckCommand, Table) {
    // The grant comes from the page files and a default deployment. ASSERT, because the grant is
    // taken from the context below.
    auto context = ui::build_context(ui::page_files(), engine::Deployment{});
    ASSERT_TRUE(context.has_value());
    const bridge::Grant& grant = context->grant;
    // A caller is a window label and whether the message came from the page the shell served.
    const shell::Caller served{"main", true};
    const shell::Caller other_window{"settings", true};
    const shell::Caller not_served{"main", false};  // foreign frame, wrong or stale key

    // refusal_part is text the error must contain, besides the command name; allowed cases never
    // read it.
    struct Case {
        const char* name;
        shell::Caller caller;
        const char* command;
        bool allowed;
        const char* refusal_part;
    } cases[] = {
        {"granted listen", served, "plugin:event|listen", true, ""},
        {"granted unlisten", served, "plugin:event|unlisten", true, ""},
        {"granted minimize", served, "plugin:window|minimize", true, ""},
        {"granted close", served, "plugin:window|close", true, ""},
        {"granted updater", served, "plugin:updater|check", true, ""},
        {"app command", served, "load_config", true, ""},
        {"unknown app command passes to the back-end", served, "get_statuz", true, ""},
        {"maximize not granted", served, "plugin:window|maximize", false, "not allowed"},
        {"set_size not granted", served, "plugin:window|set_size", false, "not allowed"},
        {"shell plugin open", served, "plugin:shell|open", false, "not allowed"},
        {"shell plugin execute", served, "plugin:shell|execute", false, "not allowed"},
        {"unknown plugin", served, "plugin:fs|read_file", false, "not allowed"},
        {"plugin prefix only", served, "plugin:", false, "not allowed"},
        {"wrong window", other_window, "plugin:window|close", false, "on window settings"},
        {"foreign origin plugin", not_served, "plugin:event|listen", false, "refused"},
        {"foreign origin app command", not_served, "sync_mods", false, "refused"},
        {"foreign origin shell plugin", not_served, "plugin:shell|open", false, "refused"},
    };
    for (const Case& c : cases) {
        auto got = shell::check_command(grant, c.caller, c.command);
        EXPECT_EQ(got.has_value(), c.allowed) << c.name;
        // Every refusal must name the refused command as well as its kind of refusal.
        if (!got) {
            EXPECT_NE(got.error().find(c.command), std::string::npos)
                << c.name << ": " << got.error();
            EXPECT_NE(got.error().find(c.refusal_part), std::string::npos)
                << c.name << ": " << got.error();
        }
    }
}

}  // namespace
