// The program's icon decoded from its built-in PNGs with the Windows Imaging Component.

#include "platform/icon.h"

#include "platform/windows/icon_handle.h"
#include "platform/windows/text.h"

#include <charconv>
#include <climits>
#include <cstring>

#include <objbase.h>
#include <wincodec.h>

namespace platform {

namespace {

// Releases a COM interface at the end of its scope.
template<typename T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    T* operator->() const { return m_pointer; }
    T* get() const { return m_pointer; }
    T** out() { return &m_pointer; }

private:
    T* m_pointer { nullptr };
};

// The side named by "/quenlory-<size>.png", or 0.
int side_of(std::string_view path)
{
    constexpr std::string_view head = "/quenlory-";
    constexpr std::string_view tail = ".png";
    if (path.size() <= head.size() + tail.size() || !path.starts_with(head) || !path.ends_with(tail))
        return 0;
    path = path.substr(head.size(), path.size() - head.size() - tail.size());
    int side = 0;
    auto parsed = std::from_chars(path.data(), path.data() + path.size(), side);
    return parsed.ec == std::errc() && parsed.ptr == path.data() + path.size() && side > 0 ? side : 0;
}

// The picture of exactly size_px, else the smallest above it, else the largest below.
const WebAsset* picture_for(int size_px)
{
    const WebAsset* above = nullptr;
    const WebAsset* below = nullptr;
    int above_side = INT_MAX;
    int below_side = 0;
    for (const auto& file : program_icon_files()) {
        int side = side_of(file.path);
        if (side >= size_px && side < above_side) {
            above = &file;
            above_side = side;
        } else if (side > 0 && side < size_px && side > below_side) {
            below = &file;
            below_side = side;
        }
    }
    return above ? above : below;
}

Error failed(const char* what, HRESULT result)
{
    return windows::system_error(static_cast<unsigned long>(result)).prefixed(std::string("The program has no window icon: ") + what + ": ");
}

}

Result<IconImage> program_icon(int size_px)
{
    const WebAsset* picture = picture_for(size_px);
    if (!picture)
        return Error("The program has no window icon: the program carries no icon picture");
    // Whatever apartment the thread is in already will do; WIC works in both.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninitialise {
        bool owned;
        ~Uninitialise()
        {
            if (owned)
                CoUninitialize();
        }
    } uninitialise { SUCCEEDED(initialised) };

    IconImage image;
    {
        Com<IWICImagingFactory> factory;
        Com<IWICStream> stream;
        Com<IWICBitmapDecoder> decoder;
        Com<IWICBitmapFrameDecode> frame;
        Com<IWICBitmapScaler> scaler;
        Com<IWICFormatConverter> converter;
        HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.out()));
        if (FAILED(result))
            return failed("no image decoder", result);
        if (FAILED(result = factory->CreateStream(stream.out()))
            || FAILED(result = stream->InitializeFromMemory(const_cast<BYTE*>(picture->bytes.data()), DWORD(picture->bytes.size())))
            || FAILED(result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()))
            || FAILED(result = decoder->GetFrame(0, frame.out())))
            return failed("the icon picture could not be decoded", result);
        if (FAILED(result = factory->CreateBitmapScaler(scaler.out()))
            || FAILED(result = scaler->Initialize(frame.get(), UINT(size_px), UINT(size_px), WICBitmapInterpolationModeFant))
            || FAILED(result = factory->CreateFormatConverter(converter.out()))
            || FAILED(result = converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom)))
            return failed("the icon picture could not be scaled", result);
        image.width = size_px;
        image.height = size_px;
        image.rgba.resize(std::size_t(size_px) * size_px * 4);
        if (FAILED(result = converter->CopyPixels(nullptr, UINT(size_px) * 4, UINT(image.rgba.size()), image.rgba.data())))
            return failed("the icon picture could not be read", result);
    }
    return image;
}

namespace windows {

Result<IconHandle> icon_handle(const IconImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < std::size_t(image.width) * image.height * 4)
        return Error("The icon picture is empty");
    BITMAPV5HEADER header {};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour)
        return last_error();
    // B, G, R, A, straight alpha, as icons take it.
    auto* to = static_cast<std::uint8_t*>(bits);
    const std::uint8_t* from = image.rgba.data();
    for (std::size_t pixel = 0, count = std::size_t(image.width) * image.height; pixel < count; ++pixel, to += 4, from += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    DWORD error = GetLastError();
    DeleteObject(colour);
    if (mask)
        DeleteObject(mask);
    if (!icon)
        return system_error(error);
    return IconHandle(icon);
}

}

}
