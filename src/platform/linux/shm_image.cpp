#include "platform/linux/shm_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {

namespace {

// The buffer pixel that shows the logical pixel (u, v) of an output whose logical size is
// width × height: the compositor's frame is in the output's own (untransformed) orientation
// and at its physical resolution.
struct Sampler {
    std::uint32_t buffer_width;
    std::uint32_t buffer_height;
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t transform;

    void source(std::uint32_t u, std::uint32_t v, std::uint32_t& bx, std::uint32_t& by) const
    {
        bool swapped = transform & 1; // 90 and 270, also flipped
        std::uint32_t tw = swapped ? buffer_height : buffer_width;
        std::uint32_t th = swapped ? buffer_width : buffer_height;
        // The pixel centre in the transformed frame.
        std::uint32_t tx = std::min<std::uint64_t>(tw - 1, (std::uint64_t(u) * 2 + 1) * tw / (std::uint64_t(width) * 2));
        std::uint32_t ty = std::min<std::uint64_t>(th - 1, (std::uint64_t(v) * 2 + 1) * th / (std::uint64_t(height) * 2));
        if (transform >= WL_OUTPUT_TRANSFORM_FLIPPED)
            tx = tw - 1 - tx;
        switch (transform & 3) {
        case WL_OUTPUT_TRANSFORM_NORMAL:
            bx = tx, by = ty;
            break;
        case WL_OUTPUT_TRANSFORM_90:
            bx = ty, by = buffer_height - 1 - tx;
            break;
        case WL_OUTPUT_TRANSFORM_180:
            bx = buffer_width - 1 - tx, by = buffer_height - 1 - ty;
            break;
        default: // 270
            bx = buffer_width - 1 - ty, by = tx;
            break;
        }
    }
};

}

Result<std::unique_ptr<ShmBuffer>> ShmBuffer::create(wl_shm* shm, std::uint32_t format, std::uint32_t width,
    std::uint32_t height, std::uint32_t stride)
{
    std::size_t bytes = std::size_t(stride) * height;
    int fd = memfd_create("quenlory-screencopy", MFD_CLOEXEC);
    if (fd < 0)
        return Error::from_errno();
    if (ftruncate(fd, off_t(bytes)) != 0) {
        int code = errno;
        close(fd);
        return Error::from_errno(code);
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        int code = errno;
        close(fd);
        return Error::from_errno(code);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(width), std::int32_t(height),
        std::int32_t(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    auto result = std::unique_ptr<ShmBuffer>(new ShmBuffer);
    result->buffer = buffer;
    result->data = static_cast<std::uint8_t*>(data);
    result->bytes = bytes;
    result->format = format;
    result->width = width;
    result->height = height;
    result->stride = stride;
    return result;
}

ShmBuffer::~ShmBuffer()
{
    wl_buffer_destroy(buffer);
    munmap(data, bytes);
}

std::optional<PixelOrder> shm_pixel_order(std::uint32_t format)
{
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return BYTES_BGRX;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return BYTES_RGBX;
    case WL_SHM_FORMAT_RGBX8888:
    case WL_SHM_FORMAT_RGBA8888:
        return BYTES_XBGR;
    case WL_SHM_FORMAT_BGRX8888:
    case WL_SHM_FORMAT_BGRA8888:
        return BYTES_XRGB;
    default:
        return std::nullopt;
    }
}

Result<RgbaImage> shm_to_rgba(const ShmBuffer& buffer, bool y_invert, std::int32_t transform, std::uint32_t width,
    std::uint32_t height)
{
    RgbaImage image = TRY(RgbaImage::allocate(width, height));
    const PixelOrder order = shm_pixel_order(buffer.format).value_or(BYTES_BGRX);
    std::uint8_t* out = image.pixels.data();
    if (transform == WL_OUTPUT_TRANSFORM_NORMAL && buffer.width == width && buffer.height == height) {
        for (std::uint32_t row = 0; row < height; ++row) {
            std::uint32_t from = y_invert ? height - 1 - row : row;
            const std::uint8_t* in = buffer.data + std::size_t(from) * buffer.stride;
            for (std::uint32_t column = 0; column < width; ++column, in += 4, out += 4) {
                put_rgba(out, in, order);
            }
        }
        return image;
    }
    // A rotated, flipped or scaled output: each logical pixel from its nearest buffer pixel.
    Sampler sampler { buffer.width, buffer.height, width, height, transform };
    for (std::uint32_t v = 0; v < height; ++v) {
        for (std::uint32_t u = 0; u < width; ++u, out += 4) {
            std::uint32_t bx, by;
            sampler.source(u, v, bx, by);
            if (y_invert)
                by = buffer.height - 1 - by;
            const std::uint8_t* in = buffer.data + std::size_t(by) * buffer.stride + std::size_t(bx) * 4;
            put_rgba(out, in, order);
        }
    }
    return image;
}

}
