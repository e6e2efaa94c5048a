#include "platform/linux/shm_image.h"

#include "platform/linux/unique_fd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace platform {

Result<std::unique_ptr<ShmBuffer>> ShmBuffer::create(wl_shm* shm, std::uint32_t format, std::uint32_t width,
    std::uint32_t height, std::uint32_t stride)
{
    std::size_t bytes = std::size_t(stride) * height;
    UniqueFd fd(memfd_create("quenlory-screencopy", MFD_CLOEXEC));
    if (!fd)
        return Error::from_errno();
    if (ftruncate(fd.get(), off_t(bytes)) != 0)
        return Error::from_errno();
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return Error::from_errno();
    // The pool and the mapping keep the memory; the descriptor is not needed past here.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd.get(), std::int32_t(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(width), std::int32_t(height),
        std::int32_t(stride), format);
    wl_shm_pool_destroy(pool);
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

FrameView shm_frame(const ShmBuffer& buffer, bool y_invert, std::int32_t transform)
{
    return FrameView { buffer.data, buffer.width, buffer.height, buffer.stride, shm_pixel_order(buffer.format).value_or(BYTES_BGRX),
        y_invert, FrameTransform(transform & 7) };
}

}
