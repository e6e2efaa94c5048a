// The conversion of the frames display servers hand over, on small hand-made buffers of known
// pixels: every byte order the capture reads (as wl_shm and PipeWire name them) x padded rows
// x bottom-row-first x scale, into an RGBA image and into the shot's B, G, R, X canvas at an
// offset, partly outside it.

#include "platform/frame_pixels.h"
#include "platform/linux/pipewire_cast.h"
#include "platform/linux/shm_image.h"

#include <spa/param/video/raw.h>
#include <wayland-client-protocol.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

// A frame of 3 x 2 pixels, each of its own colour in every channel.
constexpr int FRAME_WIDTH = 3;
constexpr int FRAME_HEIGHT = 2;
Rgb frame_colour(int x, int y) { return { 16 + 40 * x + 100 * y, 200 - 30 * x - 60 * y, 5 + 70 * x + 7 * y }; }

struct Format {
    const char* name;
    std::optional<platform::PixelOrder> order;
    const char* bytes; // what each byte of a pixel holds, first byte first
};

// Written out from the protocols' definitions: wl_shm formats are little-endian words (the
// name lists the word's bytes from the highest), PipeWire's name the bytes in memory order.
std::vector<Format> formats()
{
    return {
        { "wl_shm XRGB8888", platform::shm_pixel_order(WL_SHM_FORMAT_XRGB8888), "BGRX" },
        { "wl_shm ARGB8888", platform::shm_pixel_order(WL_SHM_FORMAT_ARGB8888), "BGRX" },
        { "wl_shm XBGR8888", platform::shm_pixel_order(WL_SHM_FORMAT_XBGR8888), "RGBX" },
        { "wl_shm ABGR8888", platform::shm_pixel_order(WL_SHM_FORMAT_ABGR8888), "RGBX" },
        { "wl_shm RGBX8888", platform::shm_pixel_order(WL_SHM_FORMAT_RGBX8888), "XBGR" },
        { "wl_shm BGRX8888", platform::shm_pixel_order(WL_SHM_FORMAT_BGRX8888), "XRGB" },
        { "PipeWire BGRx", platform::spa_pixel_order(SPA_VIDEO_FORMAT_BGRx), "BGRX" },
        { "PipeWire BGRA", platform::spa_pixel_order(SPA_VIDEO_FORMAT_BGRA), "BGRX" },
        { "PipeWire RGBx", platform::spa_pixel_order(SPA_VIDEO_FORMAT_RGBx), "RGBX" },
        { "PipeWire RGBA", platform::spa_pixel_order(SPA_VIDEO_FORMAT_RGBA), "RGBX" },
        { "PipeWire xRGB", platform::spa_pixel_order(SPA_VIDEO_FORMAT_xRGB), "XRGB" },
        { "PipeWire ARGB", platform::spa_pixel_order(SPA_VIDEO_FORMAT_ARGB), "XRGB" },
        { "PipeWire xBGR", platform::spa_pixel_order(SPA_VIDEO_FORMAT_xBGR), "XBGR" },
        { "PipeWire ABGR", platform::spa_pixel_order(SPA_VIDEO_FORMAT_ABGR), "XBGR" },
    };
}

// The frame's bytes: rows `padding` bytes longer than the pixels (filled with junk), stored
// bottom row first when y_invert; the fourth byte of each pixel junk as well.
std::vector<std::uint8_t> frame_bytes(const char* layout, std::size_t padding, bool y_invert)
{
    std::size_t stride = FRAME_WIDTH * 4 + padding;
    std::vector<std::uint8_t> bytes(stride * FRAME_HEIGHT, 0xee);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        int stored_row = y_invert ? FRAME_HEIGHT - 1 - y : y;
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            Rgb c = frame_colour(x, y);
            for (int i = 0; i < 4; ++i) {
                char what = layout[i];
                bytes[stored_row * stride + x * 4 + i] = std::uint8_t(what == 'R' ? c[0] : what == 'G' ? c[1] : what == 'B' ? c[2] : 0x33);
            }
        }
    }
    return bytes;
}

struct Target {
    const char* name;
    int left; // where the frame is drawn; the canvas ones are 2 pixels wider and higher than it
    int top;
    bool canvas;
};

TEST(FramePixels, EveryFormatPaddingRowOrderAndScaleShowsTheFrameAsItIs)
{
    const Target targets[] = {
        { "RGBA image", 0, 0, false },
        { "canvas, at (2,1)", 2, 1, true },
        { "canvas, at (-1,-1)", -1, -1, true },
    };
    for (const Format& format : formats()) {
        ASSERT_TRUE(format.order) << format.name;
        for (std::size_t padding : { 0, 12 }) {
            for (bool y_invert : { false, true }) {
                auto bytes = frame_bytes(format.bytes, padding, y_invert);
                platform::FrameView frame { bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH * 4 + padding, *format.order,
                    y_invert };
                for (int scale : { 1, 2, 3 }) {
                    const int width = FRAME_WIDTH * scale;
                    const int height = FRAME_HEIGHT * scale;
                    for (const Target& target : targets) {
                        SCOPED_TRACE(std::string(format.name) + ", padding " + std::to_string(padding)
                            + (y_invert ? ", bottom row first" : "") + ", scale " + std::to_string(scale) + ", " + target.name);
                        int canvas_width = target.canvas ? width + 2 : width;
                        int canvas_height = target.canvas ? height + 2 : height;
                        std::vector<std::uint8_t> pixels;
                        platform::PixelOrder order = platform::BYTES_RGBX;
                        if (target.canvas) {
                            pixels.assign(std::size_t(canvas_width) * canvas_height * 4, 0x77);
                            order = platform::BYTES_BGRX;
                            platform::draw_frame(frame,
                                platform::PixelTarget { pixels.data(), std::uint32_t(canvas_width), std::uint32_t(canvas_height),
                                    std::size_t(canvas_width) * 4, order, false },
                                std::uint32_t(width), std::uint32_t(height), target.left, target.top);
                        } else {
                            auto image = platform::frame_to_rgba(frame, std::uint32_t(width), std::uint32_t(height));
                            ASSERT_FALSE(image.is_error());
                            ASSERT_EQ(std::pair(image.value().width, image.value().height),
                                std::pair(std::uint32_t(width), std::uint32_t(height)));
                            ASSERT_EQ(image.value().pixels.size(), std::size_t(width) * height * 4);
                            pixels = image.value().pixels;
                        }
                        int wrong = 0;
                        std::string first_wrong;
                        for (int y = 0; y < canvas_height; ++y) {
                            for (int x = 0; x < canvas_width; ++x) {
                                const std::uint8_t* p = pixels.data() + (std::size_t(y) * canvas_width + x) * 4;
                                Rgb got { p[order.red], p[order.green], p[order.blue] };
                                int u = x - target.left;
                                int v = y - target.top;
                                bool inside = u >= 0 && v >= 0 && u < width && v < height;
                                // Outside the frame the canvas keeps what it had; the fourth byte counts in the image only.
                                Rgb want = inside ? frame_colour(u / scale, v / scale) : Rgb { 0x77, 0x77, 0x77 };
                                bool right = got == want && (target.canvas || p[3] == 255)
                                    && (inside || p[order.other()] == 0x77);
                                if (!right && wrong++ == 0)
                                    first_wrong = std::to_string(x) + "," + std::to_string(y);
                            }
                        }
                        EXPECT_EQ(wrong, 0) << "the first at " << first_wrong;
                    }
                }
            }
        }
    }
}

}
