// Which entries of the web view's context menu stay: a text field's editing actions, with
// a separator only between two of them; nothing that navigates, reloads, opens or saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/menu_filter.hpp"

namespace {

// The second field marks an entry as a separator. Its action is NO_ACTION, which none of the
// ordinary items in the cases use.
constexpr shell::MenuEntry kSeparator{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};
// Builds an ordinary, non-separator entry for the given action.
shell::MenuEntry item(WebKitContextMenuAction action) {
    return {action, false};
}

// Cut, copy, paste, delete, select-all and paste-as-plain-text stay. Everything else goes:
// navigation, frame, link, image and media entries, input-method, Unicode and emoji entries,
// page-defined CUSTOM entries, spelling and formatting entries, and INSPECT_ELEMENT. A separator
// stays only when kept entries lie on both sides of it.
TEST(KeptMenuEntries, OnlyEditingActionsStayWithTheSeparatorsBetweenThem) {
    struct Case {
        std::string name;
        std::vector<shell::MenuEntry> menu;
        // There is one flag per menu entry, in menu order. In the doubled-separator case the
        // separators sit at 0, 2, 4, 5, 7 and 9, and only 4 stays. Once RELOAD and GO_BACK go, it
        // is the first separator between PASTE at 3 and PASTE_AS_PLAIN_TEXT at 8. Separators 5 and
        // 7 would double it, and 0 and 9 have no kept entry on one side.
        std::vector<bool> kept;
    } cases[] = {
        {"the launcher's page",
         {item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
          item(WEBKIT_CONTEXT_MENU_ACTION_STOP), item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)},
         {false, false, false, false}},
        {"a frame",
         {item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD),
          kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW)},
         {false, false, false, false}},
        {"a link and an image",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
          item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD)},
         {false, false, false, false, false, false, false, false}},
        {"media",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN),
          item(WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY)},
         {false, false, false, false}},
        {"the nick field",
         {item(WEBKIT_CONTEXT_MENU_ACTION_CUT), item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE), item(WEBKIT_CONTEXT_MENU_ACTION_DELETE),
          kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS), item(WEBKIT_CONTEXT_MENU_ACTION_UNICODE),
          item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI)},
         {true, true, true, true, true, true, false, false, false, false}},
        {"selected text on a page",
         {item(WEBKIT_CONTEXT_MENU_ACTION_COPY), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
         {true, false, false}},
        {"separators around what goes, and doubled",
         {kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE), kSeparator, kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT), kSeparator},
         {false, false, false, true, true, false, false, false, true, false}},
        {"a page's own entries and the spelling ones",
         {item(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM), item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS),
          item(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING), item(WEBKIT_CONTEXT_MENU_ACTION_BOLD)},
         {false, false, false, false}},
        {"an empty menu", {}, {}},
    };
    for (const Case& c : cases) {
        // The case name goes into the failure message because a mismatch otherwise prints only
        // bare rows of flags.
        EXPECT_EQ(shell::kept_menu_entries(c.menu), c.kept) << c.name;
    }
}

}  // namespace
