#include "platform/frame_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The pixel of n whose centre lies nearest the centre of pixel i of m.
std::uint32_t nearest(std::uint32_t i, std::uint32_t m, std::uint32_t n)
{
    return std::uint32_t(std::min<std::uint64_t>(n - 1, (std::uint64_t(i) * 2 + 1) * n / (std::uint64_t(m) * 2)));
}

void put(std::uint8_t* out, const std::uint8_t* in, const PixelOrder& from, const PixelOrder& to, bool opaque)
{
    out[to.red] = in[from.red];
    out[to.green] = in[from.green];
    out[to.blue] = in[from.blue];
    if (opaque)
        out[to.other()] = 255;
}

}

void draw_frame(const FrameView& frame, const PixelTarget& target, std::uint32_t width, std::uint32_t height,
    std::int64_t left, std::int64_t top)
{
    if (frame.width == 0 || frame.height == 0 || width == 0 || height == 0)
        return;
    std::int64_t first_u = std::max<std::int64_t>(0, -left);
    std::int64_t first_v = std::max<std::int64_t>(0, -top);
    std::int64_t end_u = std::min<std::int64_t>(width, std::int64_t(target.width) - left);
    std::int64_t end_v = std::min<std::int64_t>(height, std::int64_t(target.height) - top);
    if (first_u >= end_u || first_v >= end_v)
        return;
    const PixelOrder from = frame.order;
    const PixelOrder to = target.order;
    const bool plain_copy = from == to && !target.opaque;
    auto target_row = [&](std::int64_t v) {
        return target.pixels + std::size_t(v + top) * target.stride + std::size_t(first_u + left) * 4;
    };
    auto frame_row = [&](std::uint32_t row) {
        return std::size_t(frame.y_invert ? frame.height - 1 - row : row) * frame.stride;
    };

    const int transform = int(frame.transform) & 7;
    if (transform == 0 && width == frame.width && height == frame.height) {
        std::size_t count = std::size_t(end_u - first_u);
        for (std::int64_t v = first_v; v < end_v; ++v) {
            const std::uint8_t* in = frame.pixels + frame_row(std::uint32_t(v)) + std::size_t(first_u) * 4;
            std::uint8_t* out = target_row(v);
            if (plain_copy) {
                std::memcpy(out, in, count * 4);
                continue;
            }
            for (std::size_t i = 0; i < count; ++i, in += 4, out += 4)
                put(out, in, from, to, target.opaque);
        }
        return;
    }

    // Every transform takes the frame's column from the shown column or row alone and its row
    // from the other, so a pixel's offset in the frame is a part of its shown column plus a
    // part of its shown row.
    const bool swapped = transform & 1;
    const std::uint32_t turned_width = swapped ? frame.height : frame.width;
    const std::uint32_t turned_height = swapped ? frame.width : frame.height;
    std::vector<std::size_t> column_part(std::size_t(end_u - first_u));
    for (std::int64_t u = first_u; u < end_u; ++u) {
        std::uint32_t tx = nearest(std::uint32_t(u), width, turned_width);
        if (transform >= 4)
            tx = turned_width - 1 - tx;
        std::size_t& part = column_part[std::size_t(u - first_u)];
        switch (transform & 3) {
        case 0: part = std::size_t(tx) * 4; break;
        case 1: part = frame_row(frame.height - 1 - tx); break;
        case 2: part = std::size_t(frame.width - 1 - tx) * 4; break;
        default: part = frame_row(tx); break;
        }
    }
    std::vector<std::size_t> row_part(std::size_t(end_v - first_v));
    for (std::int64_t v = first_v; v < end_v; ++v) {
        std::uint32_t ty = nearest(std::uint32_t(v), height, turned_height);
        std::size_t& part = row_part[std::size_t(v - first_v)];
        switch (transform & 3) {
        case 0: part = frame_row(ty); break;
        case 1: part = std::size_t(ty) * 4; break;
        case 2: part = frame_row(frame.height - 1 - ty); break;
        default: part = std::size_t(frame.width - 1 - ty) * 4; break;
        }
    }
    std::size_t count = column_part.size();
    for (std::int64_t v = first_v; v < end_v; ++v) {
        std::uint8_t* out = target_row(v);
        std::size_t r = std::size_t(v - first_v);
        // A scaled-up frame repeats its rows: the row drawn just before is copied.
        if (r > 0 && row_part[r] == row_part[r - 1]) {
            std::memcpy(out, target_row(v - 1), count * 4);
            continue;
        }
        const std::uint8_t* base = frame.pixels + row_part[r];
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            if (plain_copy)
                std::memcpy(out, base + column_part[i], 4);
            else
                put(out, base + column_part[i], from, to, target.opaque);
        }
    }
}

Result<RgbaImage> frame_to_rgba(const FrameView& frame, std::uint32_t width, std::uint32_t height)
{
    RgbaImage image = TRY(RgbaImage::allocate(width, height));
    if (frame.width == 0 || frame.height == 0) {
        // Nothing to show: black, opaque.
        for (std::size_t at = 3; at < image.pixels.size(); at += 4)
            image.pixels[at] = 255;
        return image;
    }
    draw_frame(frame, PixelTarget { image.pixels.data(), width, height, std::size_t(width) * 4, BYTES_RGBX, true },
        width, height, 0, 0);
    return image;
}

}
