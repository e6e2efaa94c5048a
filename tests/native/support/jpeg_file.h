#pragma once

// Reading the JPEG files under test: the header's quantisation tables and component
// sampling, and the pixels (decoded by djpeg from libjpeg-turbo-progs).

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct JpegHeader {
    struct Component {
        int id;
        int horizontal;
        int vertical;
        int table;
    };
    // Quantisation tables by id, in natural (row by row) order.
    std::map<int, std::array<int, 64>> tables;
    int frame_marker { 0 }; // 0xC0 for baseline
    int width { 0 };
    int height { 0 };
    std::vector<Component> components;
};

// Position k of the zigzag order holds the coefficient at natural index ZIGZAG[k].
inline constexpr std::array<int, 64> ZIGZAG = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19,
    26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44,
    51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

inline std::optional<JpegHeader> read_jpeg_header(const std::string& bytes)
{
    auto byte = [&](std::size_t at) { return int(static_cast<unsigned char>(bytes[at])); };
    if (bytes.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::nullopt;
    JpegHeader header;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (byte(at) != 0xFF)
            return std::nullopt;
        int marker = byte(at + 1);
        std::size_t length = std::size_t(byte(at + 2) << 8 | byte(at + 3));
        std::size_t body = at + 4;
        std::size_t end = at + 2 + length;
        if (end > bytes.size())
            return std::nullopt;
        if (marker == 0xDB) {
            for (std::size_t p = body; p < end;) {
                int precision = byte(p) >> 4;
                int id = byte(p) & 15;
                ++p;
                std::array<int, 64> table {};
                for (int k = 0; k < 64; ++k) {
                    table[ZIGZAG[k]] = precision ? (byte(p) << 8 | byte(p + 1)) : byte(p);
                    p += precision ? 2 : 1;
                }
                header.tables[id] = table;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            header.frame_marker = marker;
            header.height = byte(body + 1) << 8 | byte(body + 2);
            header.width = byte(body + 3) << 8 | byte(body + 4);
            int count = byte(body + 5);
            for (int i = 0; i < count; ++i) {
                std::size_t c = body + 6 + std::size_t(i) * 3;
                header.components.push_back({ byte(c), byte(c + 1) >> 4, byte(c + 1) & 15, byte(c + 2) });
            }
        } else if (marker == 0xDA) {
            return header;
        }
        at = end;
    }
    return std::nullopt;
}

struct DecodedImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgb;

    std::array<int, 3> at(int x, int y) const
    {
        std::size_t i = (std::size_t(y) * width + x) * 3;
        return { rgb[i], rgb[i + 1], rgb[i + 2] };
    }
};

inline std::optional<DecodedImage> decode_jpeg(const std::filesystem::path& file)
{
    std::string command = "djpeg -pnm '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    DecodedImage image;
    int max_value = 0;
    bool ok = std::fscanf(pipe, "P6 %d %d %d", &image.width, &image.height, &max_value) == 3 && max_value == 255
        && std::fgetc(pipe) != EOF;
    if (ok) {
        image.rgb.resize(std::size_t(image.width) * image.height * 3);
        ok = std::fread(image.rgb.data(), 1, image.rgb.size(), pipe) == image.rgb.size();
    }
    ok = pclose(pipe) == 0 && ok;
    if (!ok)
        return std::nullopt;
    return image;
}

// Every channel within the tolerance of the expected colour.
inline bool near_colour(std::array<int, 3> actual, std::array<int, 3> expected, int tolerance = 12)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance)
            return false;
    }
    return true;
}
