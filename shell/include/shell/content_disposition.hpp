#pragma once
// Whether a response may be shown in a frame as far as its Content-Disposition goes. The web
// view saves a response sent as an "attachment" to disk instead of showing it, and no page
// may make the shell write a file: only a response without a disposition, or with an
// "inline" one, is shown. Any other type counts as an attachment, as HTTP asks of a type
// the client does not know. Pure function.
#include <string_view>

namespace shell {

// `value` is the header's value, every field of it joined by ", "; empty when there is none.
bool disposition_is_inline(std::string_view value);

}  // namespace shell
