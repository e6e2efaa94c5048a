#pragma once

// The shared-memory side of wlr-screencopy: the wl_buffer a frame is copied into, and its
// pixels turned into the RGBA image of an output's logical size.

#include "core/result.h"
#include "platform/linux/pixel_order.h"
#include "platform/screen.h"

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// One shared-memory wl_buffer, kept for the next capture of the same size and format.
class ShmBuffer {
public:
    // A buffer of the compositor's announced format, size and stride, in a memfd both map.
    static Result<std::unique_ptr<ShmBuffer>> create(wl_shm* shm, std::uint32_t format, std::uint32_t width,
        std::uint32_t height, std::uint32_t stride);

    ~ShmBuffer();

    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    bool fits(std::uint32_t f, std::uint32_t w, std::uint32_t h, std::uint32_t s) const
    {
        return format == f && width == w && height == h && stride == s;
    }

    wl_buffer* buffer { nullptr };
    std::uint8_t* data { nullptr };
    std::size_t bytes { 0 };
    std::uint32_t format { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::uint32_t stride { 0 };

private:
    ShmBuffer() = default;
};

// The byte order of a wl_shm format (little-endian words); none for a format the capture
// cannot read.
std::optional<PixelOrder> shm_pixel_order(std::uint32_t format);

// The buffer's frame as the desktop shows the output: rows flipped when y_invert, the output's
// transform undone and scaled to the logical width × height; opaque.
Result<RgbaImage> shm_to_rgba(const ShmBuffer& buffer, bool y_invert, std::int32_t transform, std::uint32_t width,
    std::uint32_t height);

}
