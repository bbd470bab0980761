#pragma once
// A plugin of the shell: a named group of "plugin:{name}|{command}" commands. The shell
// runs `handle` on the main thread after the grant check; a plugin may answer later from
// any thread through the invocation's callables.
#include <memory>
#include <string_view>

#include "bridge/commands.hpp"
#include "bridge/app_context.hpp"

namespace shell {

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Once, when the application is built, before any page loads.
    virtual void setup(const bridge::AppContext& context) = 0;
    // `call.name` is the command after "|". False when the plugin has no such command
    // (nothing answered).
    virtual bool handle(bridge::Invocation& call) = 0;
};

}  // namespace shell
