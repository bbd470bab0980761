#pragma once
// Builds the application context (bridge/app_context.hpp) of this launcher: its identity,
// the window `main`, the icons, the page files, the update feed and the window's grant.
// Runs once, on the context-creation thread; pure apart from drawing the icons.
#include <expected>
#include <string>

#include "bridge/app_context.hpp"
#include "engine/util/deployment.hpp"

namespace ui {

// Builds the context around the page file table. Fails only if one of its constant texts
// does not parse.
std::expected<bridge::AppContext, std::string> build_context(const bridge::PageFiles& files,
                                                             const engine::Deployment& deployment);

}  // namespace ui
