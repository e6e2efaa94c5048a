#include "platform/jpeg.h"

#include "support/jpeg_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// ITU-T T.81 Annex K, natural order.
constexpr std::array<int, 64> LUMINANCE = { 16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13,
    16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81,
    104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99 };
constexpr std::array<int, 64> CHROMINANCE = { 17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26,
    56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99 };

std::array<int, 64> at_quality_75(const std::array<int, 64>& table)
{
    std::array<int, 64> scaled {};
    for (int i = 0; i < 64; ++i)
        scaled[i] = (table[i] * 50 + 50) / 100;
    return scaled;
}

// A 48 × 32 picture of four coloured quarters, as RGBA with varying alpha.
std::vector<std::uint8_t> quarters_rgba()
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            bool right = x >= 24;
            bool bottom = y >= 16;
            pixels.push_back(right ? 255 : 0);
            pixels.push_back(bottom ? 255 : 0);
            pixels.push_back(right && bottom ? 0 : 200);
            pixels.push_back(std::uint8_t(x * 5));
        }
    }
    return pixels;
}

std::vector<std::uint8_t> drop_alpha(const std::vector<std::uint8_t>& rgba)
{
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(i), rgba.begin() + std::ptrdiff_t(i + 3));
    return rgb;
}

TEST(Jpeg, HeaderHasTheQuality75TablesAndNoChromaSubsampling)
{
    TempDir temp;
    auto rgba = quarters_rgba();
    auto written = platform::write_jpeg(temp / "shot.jpg", { rgba.data(), 48, 32, platform::PixelFormat::Rgbx });
    ASSERT_FALSE(written.is_error()) << written.error().message();

    auto header = read_jpeg_header(read_text_file(temp / "shot.jpg"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame_marker, 0xC0);
    ASSERT_EQ(header->width, 48);
    ASSERT_EQ(header->height, 32);
    ASSERT_EQ(header->components.size(), 3u);
    for (const auto& component : header->components) {
        EXPECT_EQ(component.horizontal, 1) << component.id;
        EXPECT_EQ(component.vertical, 1) << component.id;
    }
    EXPECT_EQ(header->tables.at(header->components[0].table), at_quality_75(LUMINANCE));
    EXPECT_EQ(header->tables.at(header->components[1].table), at_quality_75(CHROMINANCE));
    EXPECT_EQ(header->tables.at(header->components[2].table), at_quality_75(CHROMINANCE));

    auto image = decode_jpeg(temp / "shot.jpg");
    ASSERT_TRUE(image);
    EXPECT_TRUE(near_colour(image->at(8, 8), { 0, 0, 200 }));
    EXPECT_TRUE(near_colour(image->at(40, 8), { 255, 0, 200 }));
    EXPECT_TRUE(near_colour(image->at(8, 24), { 0, 255, 200 }));
    EXPECT_TRUE(near_colour(image->at(40, 24), { 255, 255, 0 }));
}

TEST(Jpeg, RgbxEncodesExactlyAsTheImageWithItsAlphaDropped)
{
    auto rgba = quarters_rgba();
    auto rgb = drop_alpha(rgba);
    auto from_rgbx = platform::encode_jpeg({ rgba.data(), 48, 32, platform::PixelFormat::Rgbx });
    auto from_rgb = platform::encode_jpeg({ rgb.data(), 48, 32, platform::PixelFormat::Rgb });
    ASSERT_FALSE(from_rgbx.is_error());
    ASSERT_FALSE(from_rgb.is_error());
    auto a = from_rgbx.value().bytes();
    auto b = from_rgb.value().bytes();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

TEST(Jpeg, EncoderErrorsAreReported)
{
    std::uint8_t pixel[4] = {};
    auto encoded = platform::encode_jpeg({ pixel, 0, 1, platform::PixelFormat::Rgbx });
    ASSERT_TRUE(encoded.is_error());
    EXPECT_TRUE(encoded.error().message().starts_with("JPEG encoding failed: ")) << encoded.error().message();
}

}
