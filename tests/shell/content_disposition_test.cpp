// Which Content-Disposition values let a frame show a response: anything the web view could
// take for an attachment must count as one, since the window refuses those responses.
#include <gtest/gtest.h>

#include "shell/content_disposition.hpp"

namespace {

TEST(DispositionIsInline, Table) {
    struct Case {
        const char* value;
        bool shown;
    } cases[] = {
        {"", true},  // no header
        {"  \t", true},
        {"inline", true},
        {"INLINE", true},
        {" Inline ; filename=\"map.html\"", true},
        {"inline;filename=a.sh", true},
        {"attachment", false},
        {"attachment; filename=\"run.sh\"", false},
        {"ATTACHMENT;filename=x.desktop", false},
        {"  attachment  ", false},
        {"form-data; name=\"x\"", false},  // an unknown type counts as an attachment
        {"inlinex", false},
        {"in line", false},
        {";filename=x.sh", false},                     // parameters without a type
        {"inline, attachment; filename=x.sh", false},  // two headers joined
        {"attachment, inline", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::disposition_is_inline(c.value), c.shown) << '"' << c.value << '"';
    }
}

}  // namespace
