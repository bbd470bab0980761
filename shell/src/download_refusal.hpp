#pragma once
// No page in the shell's windows may make the web view write a file: the launcher asks the
// web view for no download, and its own page starts none. The windows' policy refuses every
// response the web view would save rather than show; a download that starts all the same
// (a link with a download attribute, a blob: or data: link) is cancelled here as it starts,
// before the web view has picked a file for it, so nothing of it reaches the disk.
#include <webkit2/webkit2.h>

namespace shell {

// For every web view of `context`. Main thread.
void refuse_downloads(WebKitWebContext* context);

}  // namespace shell
