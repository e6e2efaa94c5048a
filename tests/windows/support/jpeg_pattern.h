#pragma once

// The picture both builds encode to show that Windows writes the same JPEG bytes as Linux for
// the same pixels: odd sizes (partial blocks at the edges), gradients, hard edges and text-like
// detail.

#include "platform/jpeg.h"

#include <cstdint>
#include <vector>

inline constexpr std::uint32_t PATTERN_WIDTH = 203;
inline constexpr std::uint32_t PATTERN_HEIGHT = 117;

// R, G, B, X when red_first, else B, G, R, X.
inline std::vector<std::uint8_t> pattern_pixels(bool red_first)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(PATTERN_WIDTH) * PATTERN_HEIGHT * 4);
    for (std::uint32_t y = 0; y < PATTERN_HEIGHT; ++y) {
        for (std::uint32_t x = 0; x < PATTERN_WIDTH; ++x) {
            auto r = std::uint8_t((x * 255) / PATTERN_WIDTH);
            auto g = std::uint8_t((y * 255) / PATTERN_HEIGHT);
            auto b = std::uint8_t(((x / 7 + y / 5) % 2) ? 230 : 20);
            if ((x * 31 + y * 17) % 97 < 3)
                r = g = b = 255;
            pixels.insert(pixels.end(), { red_first ? r : b, g, red_first ? b : r, std::uint8_t(x ^ y) });
        }
    }
    return pixels;
}

inline platform::ImageView pattern_view(const std::vector<std::uint8_t>& pixels, bool red_first)
{
    return { pixels.data(), PATTERN_WIDTH, PATTERN_HEIGHT, red_first ? platform::PixelFormat::Rgbx : platform::PixelFormat::Bgrx };
}
