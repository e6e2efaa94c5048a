#pragma once

// Owning pointers for GLib resources, so that no unref or free is written by hand:
//   glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(...));
//   glib::Error error;  some_call(..., error.out());  if (error) ... error->message
// Add a deleter here when a new kind of resource is owned.

#include "core/owned.h"

#include <glib-object.h>

#include <memory>

namespace platform::glib {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct Free {
    void operator()(gpointer data) const { g_free(data); }
};

// Any other handle with a release function of its own, for example
//   glib::Owned<WebKitUserScript, webkit_user_script_unref>
template<typename T, void (*release)(T*)>
using Owned = ::Owned<T, release>;

template<typename T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Bytes = std::unique_ptr<GBytes, BytesUnref>;
using Text = std::unique_ptr<gchar, Free>;

// A GError slot for the GError** argument of GLib calls.
class Error {
public:
    Error() = default;
    GError** out()
    {
        m_error.reset();
        return &m_raw;
    }
    explicit operator bool() { return get() != nullptr; }
    GError* operator->() { return get(); }
    GError* get()
    {
        if (m_raw) {
            m_error.reset(m_raw);
            m_raw = nullptr;
        }
        return m_error.get();
    }

private:
    std::unique_ptr<GError, ErrorFree> m_error;
    GError* m_raw { nullptr };
};

}
