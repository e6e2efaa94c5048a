#pragma once

// JPEG encoding (TurboJPEG) and the writing of one shot.

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// The standard quantisation tables scaled to 50 %.
inline constexpr int JPEG_QUALITY = 75;

enum class PixelFormat {
    Rgb,  // 3 bytes per pixel
    Rgbx, // 4 bytes per pixel; the fourth is ignored, as if it had been dropped
    Bgrx, // 4 bytes per pixel in the order B, G, R; the fourth is ignored
};

// 8-bit pixels, row after row without padding.
struct ImageView {
    const std::uint8_t* pixels { nullptr };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    PixelFormat format { PixelFormat::Rgb };
};

// One encoded image, in the encoder's own buffer.
class EncodedJpeg {
public:
    EncodedJpeg(unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    EncodedJpeg(EncodedJpeg&& other) noexcept : m_data(std::exchange(other.m_data, nullptr)), m_size(other.m_size) {}
    EncodedJpeg& operator=(EncodedJpeg&&) = delete;
    EncodedJpeg(const EncodedJpeg&) = delete;
    ~EncodedJpeg();

    std::span<const std::uint8_t> bytes() const { return { m_data, m_size }; }

private:
    unsigned char* m_data;
    std::size_t m_size;
};

// Baseline JPEG, YCbCr with all three components at full resolution (no chroma
// subsampling). Fails with the encoder's error text.
Result<EncodedJpeg> encode_jpeg(const ImageView& image, int quality = JPEG_QUALITY);

// encode_jpeg, then write_file_atomically (platform/file.h); a new file is the owner's alone.
Result<void> write_jpeg(const std::filesystem::path& path, const ImageView& image, int quality = JPEG_QUALITY);

}
