#pragma once

// The shared-memory side of wlr-screencopy: the wl_buffer a frame is copied into, and the
// frame it holds.

#include "core/result.h"
#include "platform/frame_pixels.h"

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

// The frame the compositor copied into the buffer, as the desktop turns it: rows bottom first
// when y_invert, the output's wl_output transform.
FrameView shm_frame(const ShmBuffer& buffer, bool y_invert, std::int32_t transform);

}
