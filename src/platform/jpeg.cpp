#include "platform/jpeg.h"

#include "platform/file.h"

#include <turbojpeg.h>

#include <climits>
#include <string>

namespace platform {

EncodedJpeg::~EncodedJpeg()
{
    if (m_data)
        tjFree(m_data);
}

Result<EncodedJpeg> encode_jpeg(const ImageView& image, int quality)
{
    if (image.width > INT_MAX || image.height > INT_MAX)
        return Error("JPEG encoding failed: the image is too large");
    tjhandle handle = tjInitCompress();
    if (!handle)
        return Error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(nullptr));
    unsigned char* data = nullptr;
    unsigned long size = 0;
    int format = image.format == PixelFormat::Rgb ? TJPF_RGB : image.format == PixelFormat::Rgbx ? TJPF_RGBX : TJPF_BGRX;
    int status = tjCompress2(handle, image.pixels, int(image.width), 0, int(image.height), format, &data, &size,
        TJSAMP_444, quality, 0);
    if (status != 0) {
        std::string message = std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle);
        if (data)
            tjFree(data);
        tjDestroy(handle);
        return Error(message);
    }
    tjDestroy(handle);
    return EncodedJpeg(data, size);
}

Result<void> write_jpeg(const std::filesystem::path& path, const ImageView& image, int quality)
{
    EncodedJpeg encoded = TRY(encode_jpeg(image, quality));
    // Shots are a private record: the owner alone reads them.
    return write_file_atomically(path, encoded.bytes(), FileMode::OwnerOnly);
}

}
