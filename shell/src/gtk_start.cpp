#include "gtk_start.hpp"

#include <gtk/gtk.h>

namespace shell {

bool start_gtk_as(const std::string& identifier) {
    if (identifier.empty()) return gtk_init_check(nullptr, nullptr);
    // Desktops match a running window to the menu entry named after the identifier: on
    // Wayland by its app id (the program's name), on X11 by its class. GDK sets the class
    // while it starts, before it opens the display, to the program's name with a capital
    // first letter unless --class names one, so the class goes in as that option.
    g_set_prgname(identifier.c_str());
    std::string program = identifier, option = "--class", value = identifier;
    char* args[] = {program.data(), option.data(), value.data(), nullptr};
    int argc = 3;
    char** argv = args;
    return gtk_init_check(&argc, &argv);
}

}  // namespace shell
