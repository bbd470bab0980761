// Build step: writes the program icon as PNG files for the desktop (icon-<size>.png for
// every size, and icon.png at 256 pixels), drawn by the same code as the window icon.
//
//   write_icons <output folder>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "ui/window_icon.hpp"

namespace {

bool write_png(const bridge::IconImage& image, const std::string& path) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.size,
                                 image.size, image.size * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    if (!ok) {
        std::fprintf(stderr, "write_icons: cannot write %s: %s\n", path.c_str(),
                     error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_object_unref(pixbuf);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_icons <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (int size : ui::kIconSizes) {
        const bridge::IconImage image = ui::render_icon(size);
        if (!write_png(image, folder + "/icon-" + std::to_string(size) + ".png")) return 1;
        if (size == 256 && !write_png(image, folder + "/icon.png")) return 1;
    }
    return 0;
}
