#pragma once
// Starting GTK with the program named after the application identifier.
#include <string>

namespace shell {

// Initialises GTK and opens the display, the program named `identifier` (its GLib program
// name, the window's Wayland app id and its X11 instance and class); an empty identifier
// leaves GDK's own naming, after the program's file. False when the display cannot be opened.
bool start_gtk_as(const std::string& identifier);

}  // namespace shell
