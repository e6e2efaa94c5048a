#include "engine/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace engine {

Result<Canvas> Canvas::create(std::uint32_t width, std::uint32_t height)
{
    std::size_t bytes = 0;
    void* memory = nullptr;
    // calloc hands out pages the kernel has zeroed, without a pass over them here.
    if (!__builtin_mul_overflow(std::size_t(width), std::size_t(height), &bytes)
        && !__builtin_mul_overflow(bytes, std::size_t(4), &bytes))
        memory = std::calloc(std::max<std::size_t>(bytes, 1), 1);
    if (!memory)
        return Error("Cannot allocate a canvas of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return Canvas(std::unique_ptr<std::uint8_t, Free>(static_cast<std::uint8_t*>(memory)), width, height);
}

namespace {

bool all_opaque(const std::uint8_t* pixels, std::size_t count)
{
    std::uint8_t alpha = 255;
    for (std::size_t i = 0; i < count; ++i)
        alpha &= pixels[i * 4 + 3];
    return alpha == 255;
}

// Non-premultiplied source over.
void blend_pixel(std::uint8_t* target, const std::uint8_t* source)
{
    std::uint8_t source_alpha = source[3];
    if (source_alpha == 0)
        return;
    if (source_alpha == 255) {
        std::memcpy(target, source, 4);
        return;
    }
    float fa = source_alpha / 255.0f;
    float ba = target[3] / 255.0f;
    float out_alpha = fa + ba * (1.0f - fa);
    for (int c = 0; c < 3; ++c) {
        float premultiplied = source[c] / 255.0f * fa + target[c] / 255.0f * ba * (1.0f - fa);
        target[c] = std::uint8_t(std::lround(premultiplied / out_alpha * 255.0f));
    }
    target[3] = std::uint8_t(std::lround(out_alpha * 255.0f));
}

}

void Canvas::draw(const platform::RgbaImage& image, std::int64_t left, std::int64_t top)
{
    std::int64_t first_column = std::max<std::int64_t>(0, -left);
    std::int64_t first_row = std::max<std::int64_t>(0, -top);
    std::int64_t end_column = std::min<std::int64_t>(image.width, std::int64_t(m_width) - left);
    std::int64_t end_row = std::min<std::int64_t>(image.height, std::int64_t(m_height) - top);
    if (first_column >= end_column || first_row >= end_row)
        return;
    std::size_t count = std::size_t(end_column - first_column);
    for (std::int64_t row = first_row; row < end_row; ++row) {
        const std::uint8_t* source = image.pixels.data() + (std::size_t(row) * image.width + std::size_t(first_column)) * 4;
        std::uint8_t* target = m_pixels.get()
            + (std::size_t(row + top) * m_width + std::size_t(first_column + left)) * 4;
        if (all_opaque(source, count)) {
            std::memcpy(target, source, count * 4);
            continue;
        }
        for (std::size_t i = 0; i < count; ++i)
            blend_pixel(target + i * 4, source + i * 4);
    }
}

}
