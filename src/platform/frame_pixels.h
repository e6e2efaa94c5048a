#pragma once

// The frames display servers hand over (rows of 4-byte pixels a stride apart, in a byte order
// of the server's, maybe bottom row first, maybe in the output's own rotation) drawn into a
// canvas or an image of another byte order, at the size the output takes in the shot.

#include "core/result.h"
#include "platform/pixel_order.h"
#include "platform/screen.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// How the desktop turns the frame to show it, numbered as wl_output's transforms: 0 to 3 a
// quarter turn counter-clockwise each, 4 to 7 the same after a flip around the vertical axis.
enum class FrameTransform : std::int32_t {
    Normal = 0,
    Rotated90,
    Rotated180,
    Rotated270,
    Flipped,
    Flipped90,
    Flipped180,
    Flipped270,
};

struct FrameView {
    const std::uint8_t* pixels { nullptr };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::size_t stride { 0 }; // bytes from a row to the next, at least width × 4
    PixelOrder order { BYTES_BGRX };
    bool y_invert { false }; // the bottom row first
    FrameTransform transform { FrameTransform::Normal };
};

// Rows of 4-byte pixels to draw into.
struct PixelTarget {
    std::uint8_t* pixels { nullptr };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::size_t stride { 0 };
    PixelOrder order { BYTES_RGBX };
    // The fourth byte set to 255 (an RGBA image), or left to whatever the copy puts there (a
    // canvas whose reader ignores it).
    bool opaque { true };
};

// Draws the frame, shown at width × height with its top-left corner at (left, top), into the
// target, clipped to it: each drawn pixel is the frame pixel nearest its centre once the
// frame is turned as the desktop shows it.
void draw_frame(const FrameView& frame, const PixelTarget& target, std::uint32_t width, std::uint32_t height,
    std::int64_t left, std::int64_t top);

// The frame as an opaque RGBA image of width × height.
Result<RgbaImage> frame_to_rgba(const FrameView& frame, std::uint32_t width, std::uint32_t height);

}
