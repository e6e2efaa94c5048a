// The program's icon: the SVG as the desktop's SVG loader (gdk-pixbuf with librsvg) draws
// it for the installed theme icon, and the pictures built from it into the program.

#include "platform/icon.h"
#include "platform/linux/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A square RGBA image with its rows packed.
struct Square {
    int size { 0 };
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(int x, int y) const { return rgba.data() + (std::size_t(y) * size + x) * 4; }
};

// Nothing (a failure) unless the image is square with all its pixels: the checks that follow
// read it as such.
Square from_icon(const platform::IconImage& image)
{
    if (image.width != image.height || image.rgba.size() < std::size_t(image.width) * image.height * 4) {
        ADD_FAILURE() << "the icon is " << image.width << "x" << image.height << " with " << image.rgba.size() << " bytes";
        return {};
    }
    return { image.width, image.rgba };
}

// The SVG file drawn by gdk-pixbuf, as a desktop draws the theme's scalable icon.
Square svg_through_pixbuf(int size)
{
    platform::glib::Error error;
    platform::glib::Object<GdkPixbuf> drawn(gdk_pixbuf_new_from_file_at_size(QUENLORY_ICON_SVG, size, size, error.out()));
    if (!drawn) {
        ADD_FAILURE() << "gdk-pixbuf cannot draw the icon: " << (error ? error->message : "unknown error");
        return {};
    }
    GdkPixbuf* pixbuf = drawn.get();
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size) {
        ADD_FAILURE() << "gdk-pixbuf drew the icon at " << gdk_pixbuf_get_width(pixbuf) << "x" << gdk_pixbuf_get_height(pixbuf)
                      << " for " << size << " px";
        return {};
    }
    Square square { size, std::vector<std::uint8_t>(std::size_t(size) * size * 4) };
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < size; ++y)
        std::copy_n(pixels + std::size_t(stride) * y, std::size_t(size) * 4, square.rgba.data() + std::size_t(size) * 4 * y);
    return square;
}

// The blue tile (a gradient from #007AFF to #0056B3) where it shows between its edge and
// the ring: in the middle of each side, 24 px in from the tile's edge of the 512 px drawing.
void expect_blue_tile(const Square& icon, const std::string& what)
{
    ASSERT_GT(icon.size, 0) << what;
    const int near = icon.size * 56 / 512;
    const int far = icon.size - 1 - near;
    const int middle = icon.size / 2;
    const std::pair<int, int> points[] = { { near, middle }, { far, middle }, { middle, near }, { middle, far } };
    for (auto [x, y] : points) {
        const std::uint8_t* p = icon.at(x, y);
        std::string where = what + " at (" + std::to_string(x) + ", " + std::to_string(y) + "): "
            + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
        EXPECT_EQ(p[3], 255) << where;
        EXPECT_LE(p[0], 16) << where;
        EXPECT_GE(p[1], 0x50) << where;
        EXPECT_LE(p[1], 0x80) << where;
        EXPECT_GE(p[2], 0xAE) << where;
    }
    // Outside the rounded corner: clear.
    EXPECT_LE(icon.at(0, 0)[3], 16) << what;
}

TEST(ProgramIcon, TheDesktopsSvgLoaderDrawsTheBlueTile)
{
    for (int size : { 32, 128 })
        expect_blue_tile(svg_through_pixbuf(size), "the SVG at " + std::to_string(size) + " px");
}

TEST(ProgramIcon, EveryBuiltPictureShowsTheBlueTile)
{
    std::vector<int> sizes;
    for (const auto& file : platform::program_icon_files()) {
        std::string path(file.path);
        sizes.push_back(std::atoi(path.substr(path.find('-') + 1).c_str()));
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int> { 16, 22, 24, 32, 48, 64, 128, 256 }));
    sizes.push_back(100); // scaled from a larger one
    for (int size : sizes) {
        auto icon = platform::program_icon(size);
        ASSERT_FALSE(icon.is_error()) << icon.error().message();
        ASSERT_EQ(icon.value().width, size);
        expect_blue_tile(from_icon(icon.value()), "the built picture at " + std::to_string(size) + " px");
    }
}

TEST(ProgramIcon, TheBuiltPictureIsTheSvgsPicture)
{
    for (int size : { 32, 128, 256 }) {
        Square built = from_icon(platform::program_icon(size).value());
        Square drawn = svg_through_pixbuf(size);
        ASSERT_EQ(built.rgba.size(), drawn.rgba.size());
        int largest = 0;
        long total = 0;
        for (std::size_t i = 0; i < built.rgba.size(); ++i) {
            int difference = std::abs(int(built.rgba[i]) - int(drawn.rgba[i]));
            largest = std::max(largest, difference);
            total += difference;
        }
        // Both come from the same renderer; only rounding may differ.
        EXPECT_LE(largest, 8) << size << " px";
        EXPECT_LE(double(total) / built.rgba.size(), 0.5) << size << " px";
    }
}

}
