#pragma once
// The shell plugin with its defaults: registered, none of its commands granted, so it never
// runs anything.
#include <memory>

#include "shell/plugin.hpp"

namespace shell {

std::unique_ptr<Plugin> make_shell_plugin();

}  // namespace shell
