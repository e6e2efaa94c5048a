#include "platform/jpeg.h"

#include <turbojpeg.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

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

namespace {

class File {
public:
    explicit File(std::FILE* file) : m_file(file) {}
    ~File()
    {
        if (m_file)
            std::fclose(m_file);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::FILE* get() const { return m_file; }
    // Closes the file, reporting a failure to flush what was written.
    Result<void> close()
    {
        int status = std::fclose(std::exchange(m_file, nullptr));
        if (status != 0)
            return Error::from_errno();
        return {};
    }

private:
    std::FILE* m_file;
};

// A name of the same folder that the listings pass over: it starts with a dot and does not
// end in ".jpg".
std::filesystem::path temporary_name(const std::filesystem::path& path, unsigned attempt)
{
    static std::atomic<unsigned> counter { 0 };
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = "." + path.filename().string() + "." + std::to_string(getpid()) + "-"
        + std::to_string(counter++) + "-" + std::to_string((now + attempt) & 0xffffff) + ".tmp";
    return path.parent_path() / name;
}

Result<void> write_to(std::FILE* file, std::span<const std::uint8_t> bytes)
{
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return Error::from_errno();
    return {};
}

}

Result<void> write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::filesystem::path temporary;
    std::FILE* opened = nullptr;
    for (unsigned attempt = 0; !opened; ++attempt) {
        temporary = temporary_name(path, attempt);
        // "x": created here, never an existing file.
        opened = std::fopen(temporary.c_str(), "wbx");
        if (!opened && (errno != EEXIST || attempt >= 100))
            return Error::from_errno();
    }
    File file(opened);
    auto written = write_to(file.get(), bytes);
    if (written.is_error()) {
        std::remove(temporary.c_str());
        return written;
    }
    if (auto closed = file.close(); closed.is_error()) {
        std::remove(temporary.c_str());
        return closed;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        Error error = Error::from_errno();
        std::remove(temporary.c_str());
        return error;
    }
    return {};
}

Result<void> write_jpeg(const std::filesystem::path& path, const ImageView& image, int quality)
{
    EncodedJpeg encoded = TRY(encode_jpeg(image, quality));
    return write_whole_file(path, encoded.bytes());
}

}
