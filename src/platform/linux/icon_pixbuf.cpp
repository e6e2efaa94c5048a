#include "platform/icon.h"

#include "platform/web_assets.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace {

// The page's icon: an SVG whose file name starts with "icon" ("icon.svg", or the build's
// hashed "icon-<hash>.svg"); the shortest path wins when there are several.
const WebAsset* find_icon_asset()
{
    const WebAsset* found = nullptr;
    for (const auto& asset : web_assets()) {
        std::string_view path = asset.path;
        std::string_view file_name = path.substr(path.rfind('/') + 1);
        if (!file_name.starts_with("icon") || !file_name.ends_with(".svg"))
            continue;
        if (!found || path.size() < found->path.size())
            found = &asset;
    }
    return found;
}

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}

Result<IconImage> program_icon(int size_px)
{
    const WebAsset* asset = find_icon_asset();
    if (!asset)
        return Error("The program has no window icon: the page carries no icon SVG");

    std::unique_ptr<GdkPixbufLoader, GObjectDeleter> loader(gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr));
    if (!loader)
        return Error("The program has no window icon: no SVG image loader is installed");
    gdk_pixbuf_loader_set_size(loader.get(), size_px, size_px);
    GError* error = nullptr;
    bool loaded = gdk_pixbuf_loader_write(loader.get(), asset->bytes.data(), asset->bytes.size(), &error)
        && gdk_pixbuf_loader_close(loader.get(), &error);
    if (!loaded) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error("The program has no window icon: " + message);
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf)
        return Error("The program has no window icon: the icon SVG gave no image");

    // Normalise to RGBA with tightly packed rows.
    std::unique_ptr<GdkPixbuf, GObjectDeleter> rgba(gdk_pixbuf_get_has_alpha(pixbuf)
            ? GDK_PIXBUF(g_object_ref(pixbuf))
            : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    IconImage image;
    image.width = gdk_pixbuf_get_width(rgba.get());
    image.height = gdk_pixbuf_get_height(rgba.get());
    int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
    std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(row_bytes * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rgba.data() + row_bytes * y, pixels + static_cast<std::size_t>(stride) * y, row_bytes);
    return image;
}

}
