#pragma once

// The RGBA canvas a shot is composed on.

#include "core/result.h"
#include "platform/jpeg.h"
#include "platform/screen.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

class Canvas {
public:
    // width × height pixels, every byte 0 (transparent black). Fails with a text naming the
    // size when the memory cannot be had.
    static Result<Canvas> create(std::uint32_t width, std::uint32_t height);

    // Draws the image with its top-left corner at (left, top), each pixel blended over the
    // canvas by its alpha (source over); whatever falls outside the canvas is dropped.
    void draw(const platform::RgbaImage& image, std::int64_t left, std::int64_t top);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    const std::uint8_t* pixels() const { return m_pixels.get(); }
    // The canvas as RGB for the encoder: the alpha byte of every pixel is ignored.
    platform::ImageView rgb_view() const { return { m_pixels.get(), m_width, m_height, platform::PixelFormat::Rgbx }; }

private:
    struct Free {
        void operator()(std::uint8_t* pixels) const { std::free(pixels); }
    };

    Canvas(std::unique_ptr<std::uint8_t, Free> pixels, std::uint32_t width, std::uint32_t height)
        : m_pixels(std::move(pixels))
        , m_width(width)
        , m_height(height)
    {
    }

    std::unique_ptr<std::uint8_t, Free> m_pixels;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

}
