#pragma once

// The program's icon, shown by the window and the tray.

#include "core/result.h"

#include <cstdint>
#include <vector>

namespace platform {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding.
struct IconImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba;
};

// The embedded page's icon (an SVG under the page's assets) rendered as a square of
// size_px. Fails when the page carries no icon or it cannot be rendered.
Result<IconImage> program_icon(int size_px);

}
