#include "engine/canvas.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Pixel = std::array<int, 4>;

Pixel pixel_at(const engine::Canvas& canvas, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = canvas.pixels() + (std::size_t(y) * canvas.width() + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

platform::RgbaImage filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour)
{
    platform::RgbaImage image { width, height, {} };
    for (std::uint32_t i = 0; i < width * height; ++i)
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    return image;
}

engine::Canvas make_canvas(std::uint32_t width, std::uint32_t height)
{
    auto canvas = engine::Canvas::create(width, height);
    EXPECT_FALSE(canvas.is_error());
    return canvas.release_value();
}

TEST(Canvas, StartsTransparentBlack)
{
    auto canvas = make_canvas(3, 2);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixel_at(canvas, x, y), (Pixel { 0, 0, 0, 0 }));
}

TEST(Canvas, BlendsSourceOverByTheSourcesAlpha)
{
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> below; // alpha 0: left as the fresh canvas
        std::array<std::uint8_t, 4> source;
        Pixel expected;
    };
    const Case cases[] = {
        { "opaque replaces", { 0, 0, 255, 255 }, { 10, 20, 30, 255 }, { 10, 20, 30, 255 } },
        { "transparent leaves", { 0, 0, 255, 255 }, { 10, 20, 30, 0 }, { 0, 0, 255, 255 } },
        { "half over opaque mixes", { 0, 0, 255, 255 }, { 255, 0, 0, 128 }, { 128, 0, 127, 255 } },
        { "half over nothing keeps its colour", { 0, 0, 0, 0 }, { 255, 0, 0, 128 }, { 255, 0, 0, 128 } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto canvas = make_canvas(2, 1);
        if (test.below[3])
            canvas.draw(filled(2, 1, test.below), 0, 0);
        canvas.draw(filled(1, 1, test.source), 1, 0);
        EXPECT_EQ(pixel_at(canvas, 1, 0), test.expected);
        EXPECT_EQ(pixel_at(canvas, 0, 0), (Pixel { test.below[0], test.below[1], test.below[2], test.below[3] }));
    }
}

TEST(Canvas, ClipsWhatFallsOutside)
{
    struct Case {
        std::int64_t left;
        std::int64_t top;
        std::vector<std::pair<int, int>> covered;
    };
    const Case cases[] = {
        { -2, -2, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } } },
        { 2, 2, { { 2, 2 } } },
        { 1, -3, { { 1, 0 }, { 2, 0 } } },
        { 3, 0, {} },
        { 0, -4, {} },
        { -100000000000, 0, {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.left << "," << test.top);
        auto canvas = make_canvas(3, 3);
        canvas.draw(filled(4, 4, { 9, 9, 9, 255 }), test.left, test.top);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                bool covered = std::find(test.covered.begin(), test.covered.end(), std::pair { x, y }) != test.covered.end();
                EXPECT_EQ(pixel_at(canvas, x, y)[3], covered ? 255 : 0) << x << "," << y;
            }
        }
    }
}

TEST(Canvas, TooLargeToAllocateIsAnErrorNotACrash)
{
    auto canvas = engine::Canvas::create(4294967295u, 4294967295u);
    ASSERT_TRUE(canvas.is_error());
    EXPECT_EQ(canvas.error().message(), "Cannot allocate a canvas of 4294967295 x 4294967295 pixels");
}

}
