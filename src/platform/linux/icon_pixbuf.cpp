#include "platform/icon.h"

#include "platform/linux/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view ICON_PREFIX = "/quenlory-";
constexpr std::string_view ICON_SUFFIX = ".png";

// The side of a picture named "/quenlory-<size>.png", or 0.
int picture_size(const WebAsset& file)
{
    std::string_view path = file.path;
    if (!path.starts_with(ICON_PREFIX) || !path.ends_with(ICON_SUFFIX))
        return 0;
    std::string_view digits = path.substr(ICON_PREFIX.size(), path.size() - ICON_PREFIX.size() - ICON_SUFFIX.size());
    int size = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    return error == std::errc() && end == digits.data() + digits.size() && size > 0 ? size : 0;
}

// The picture of size_px, else the smallest larger one, else the largest.
const WebAsset* choose_picture(int size_px)
{
    const WebAsset* best = nullptr;
    int best_size = 0;
    for (const auto& file : program_icon_files()) {
        int size = picture_size(file);
        if (size == 0)
            continue;
        bool better = !best
            || (size >= size_px && (best_size < size_px || size < best_size))
            || (size < size_px && best_size < size_px && size > best_size);
        if (better) {
            best = &file;
            best_size = size;
        }
    }
    return best;
}

}

Result<IconImage> program_icon(int size_px)
{
    const WebAsset* picture = choose_picture(size_px);
    if (!picture)
        return Error("The program has no window icon: the program carries no icon picture");

    glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_mime_type("image/png", nullptr));
    if (!loader)
        return Error("The program has no window icon: no PNG image loader");
    // Closed even after a failed write, so the loader ends cleanly.
    glib::Error write_error;
    glib::Error close_error;
    bool written = gdk_pixbuf_loader_write(loader.get(), picture->bytes.data(), picture->bytes.size(), write_error.out());
    bool closed = gdk_pixbuf_loader_close(loader.get(), close_error.out());
    if (!written || !closed) {
        GError* error = write_error ? write_error.get() : close_error.get();
        return Error("The program has no window icon: " + std::string(error ? error->message : "unknown error"));
    }
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
        return Error("The program has no window icon: the icon picture gave no image");

    // Scaled to the asked size and normalised to RGBA with tightly packed rows.
    glib::Object<GdkPixbuf> sized(gdk_pixbuf_get_width(decoded) == size_px && gdk_pixbuf_get_height(decoded) == size_px
            ? GDK_PIXBUF(g_object_ref(decoded))
            : gdk_pixbuf_scale_simple(decoded, size_px, size_px, GDK_INTERP_HYPER));
    if (!sized)
        return Error("The program has no window icon: the icon picture could not be scaled");
    glib::Object<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(sized.get())
            ? GDK_PIXBUF(g_object_ref(sized.get()))
            : gdk_pixbuf_add_alpha(sized.get(), FALSE, 0, 0, 0));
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
