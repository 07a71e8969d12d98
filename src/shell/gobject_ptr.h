// Owners for GLib objects, so leaks and double frees show in review.
#pragma once

#include <glib-object.h>

#include <functional>
#include <memory>

namespace quillory::shell {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using gobject_ptr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using gerror_ptr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using gchar_ptr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using gbytes_ptr = std::unique_ptr<GBytes, GBytesUnref>;

// Runs fn on the main loop; safe from any thread, never waits.
void post_to_main(std::function<void()> fn);

}  // namespace quillory::shell
