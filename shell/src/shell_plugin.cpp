#include "shell/shell_plugin.hpp"

namespace shell {
namespace {

class ShellPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "shell"; }
    void setup(const bridge::AppContext&) override {}
    // Unreachable: the grant never lets a command of this plugin through.
    bool handle(bridge::Invocation&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() {
    return std::make_unique<ShellPlugin>();
}

}  // namespace shell
