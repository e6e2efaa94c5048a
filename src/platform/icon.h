#pragma once

// The program's icon, shown by the window, the tray and the notifications.

#include "core/result.h"
#include "platform/web_assets.h"

#include <cstdint>
#include <vector>

namespace platform {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding.
struct IconImage {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgba;
};

// The program's icon as a square of size_px, from the pictures built into the program:
// the one of that size, else the next larger (or the largest) scaled. Fails when the
// program carries no icon picture or it cannot be decoded.
Result<IconImage> program_icon(int size_px);

// The icon's pictures, one PNG per size, named "/quenlory-<size>.png"; generated at build
// time from the page's icon SVG.
const std::vector<WebAsset>& program_icon_files();

}
