#pragma once
// Owning handles for GObject and GLib values; released on the thread that drops them, so
// they stay on the main thread like every GTK object.
#include <glib-object.h>

#include <memory>

namespace shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace shell
