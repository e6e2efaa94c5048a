#include "platform/windows/screen_gdi.h"

#include "platform/windows/text.h"

#include <cstring>
#include <mutex>

#include <windows.h>

#include <shellscalingapi.h>

namespace platform {

namespace windows {

namespace {

// The screen's device context, released at the end of its scope.
class ScreenDc {
public:
    ScreenDc() : m_dc(GetDC(nullptr)) {}
    ~ScreenDc()
    {
        if (m_dc)
            ReleaseDC(nullptr, m_dc);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HDC m_dc;
};

// A 32-bit top-down DIB section selected into a memory device context: B, G, R, X per
// pixel, rows without padding.
class Bitmap {
public:
    static Result<std::unique_ptr<Bitmap>> create(std::uint32_t width, std::uint32_t height)
    {
        if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff || std::uint64_t(width) * height > (std::uint64_t(1) << 31) / 4)
            return Error("Cannot allocate an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        auto bitmap = std::unique_ptr<Bitmap>(new Bitmap(width, height));
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = LONG(width);
        info.bmiHeader.biHeight = -LONG(height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap->m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap->m_bitmap)
            return Error("Cannot allocate an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
        bitmap->m_bits = static_cast<std::uint8_t*>(bits);
        bitmap->m_dc = CreateCompatibleDC(nullptr);
        if (!bitmap->m_dc)
            return last_error();
        bitmap->m_previous = SelectObject(bitmap->m_dc, bitmap->m_bitmap);
        return bitmap;
    }
    ~Bitmap()
    {
        if (m_dc) {
            SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint8_t* bits() const { return m_bits; }
    std::size_t size() const { return std::size_t(m_width) * m_height * 4; }

    // Copies the screen's rectangle of the place to (left, top); GDI clips to the bitmap.
    Result<void> copy_screen(const MonitorPlace& place, int left, int top)
    {
        ScreenDc screen;
        if (!screen.get())
            return Error("Cannot read the screen: no device context for it");
        // CAPTUREBLT: layered windows are part of what the user sees.
        if (!BitBlt(m_dc, left, top, int(place.width), int(place.height), screen.get(), place.x, place.y, SRCCOPY | CAPTUREBLT))
            return last_error().prefixed("Cannot read the screen: ");
        GdiFlush();
        return {};
    }

private:
    Bitmap(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}

    std::uint32_t m_width;
    std::uint32_t m_height;
    HBITMAP m_bitmap { nullptr };
    HDC m_dc { nullptr };
    HGDIOBJ m_previous { nullptr };
    std::uint8_t* m_bits { nullptr };
};

class GdiMonitor final : public Monitor {
public:
    explicit GdiMonitor(MonitorPlace place) : m_place(place) {}

    Result<std::int32_t> x() const override { return m_place.x; }
    Result<std::int32_t> y() const override { return m_place.y; }
    Result<std::uint32_t> width() const override { return m_place.width; }
    Result<std::uint32_t> height() const override { return m_place.height; }

    Result<RgbaImage> capture() override
    {
        auto bitmap = TRY(Bitmap::create(m_place.width, m_place.height));
        TRY(bitmap->copy_screen(m_place, 0, 0));
        RgbaImage image = TRY(RgbaImage::allocate(m_place.width, m_place.height));
        const std::uint8_t* from = bitmap->bits();
        std::uint8_t* to = image.pixels.data();
        for (std::size_t pixel = 0, count = std::size_t(m_place.width) * m_place.height; pixel < count; ++pixel) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
            from += 4;
            to += 4;
        }
        return image;
    }

    const MonitorPlace& place() const { return m_place; }

private:
    MonitorPlace m_place;
};

// One DIB section for the whole shot, kept while the shot's size stays the same.
class GdiCanvas final : public ShotCanvas {
public:
    Result<bool> begin(std::uint32_t width, std::uint32_t height) override
    {
        if (!m_bitmap || m_bitmap->width() != width || m_bitmap->height() != height) {
            m_bitmap.reset();
            m_bitmap = TRY(Bitmap::create(width, height));
        }
        // The gaps between monitors stay black.
        std::memset(m_bitmap->bits(), 0, m_bitmap->size());
        return true;
    }

    Result<void> draw(const Monitor& monitor, std::int64_t left, std::int64_t top) override
    {
        const auto& place = static_cast<const GdiMonitor&>(monitor).place();
        // Wholly outside: nothing to copy (and no coordinate beyond GDI's range).
        if (left >= std::int64_t(m_bitmap->width()) || top >= std::int64_t(m_bitmap->height())
            || left + std::int64_t(place.width) <= 0 || top + std::int64_t(place.height) <= 0)
            return {};
        return m_bitmap->copy_screen(place, int(left), int(top));
    }

    Result<ImageView> finish() override
    {
        return ImageView { m_bitmap->bits(), m_bitmap->width(), m_bitmap->height(), PixelFormat::Bgrx };
    }

    // A large shot's memory goes back at once; one of the usual size is kept for the next.
    void release() override
    {
        if (m_bitmap && m_bitmap->size() > KEPT_BYTES)
            m_bitmap.reset();
    }

private:
    static constexpr std::size_t KEPT_BYTES = std::size_t(64) << 20;
    std::unique_ptr<Bitmap> m_bitmap;
};

class GdiScreens final : public ScreenSource {
public:
    explicit GdiScreens(MonitorLister list) : m_list(std::move(list)) {}

    Result<std::vector<std::unique_ptr<Monitor>>> monitors() override
    {
        auto places = TRY(m_list());
        std::vector<std::unique_ptr<Monitor>> monitors;
        monitors.reserve(places.size());
        for (const auto& place : places)
            monitors.push_back(std::make_unique<GdiMonitor>(place));
        return monitors;
    }

    ShotCanvas* shot_canvas() override { return &m_canvas; }

private:
    MonitorLister m_list;
    GdiCanvas m_canvas;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    auto& places = *reinterpret_cast<std::vector<MonitorPlace>*>(data);
    MONITORINFO info {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) && info.rcMonitor.right > info.rcMonitor.left && info.rcMonitor.bottom > info.rcMonitor.top) {
        places.push_back(MonitorPlace {
            info.rcMonitor.left,
            info.rcMonitor.top,
            std::uint32_t(info.rcMonitor.right - info.rcMonitor.left),
            std::uint32_t(info.rcMonitor.bottom - info.rcMonitor.top),
        });
    }
    return TRUE;
}

}

void become_dpi_aware()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Wine and older systems refuse version 2 (ERROR_INVALID_PARAMETER).
        if (SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
            || SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))
            return;
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return; // set already, by the manifest or an earlier call
        if (SUCCEEDED(SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE)))
            return;
        SetProcessDPIAware();
    });
}

Result<std::vector<MonitorPlace>> system_monitors()
{
    become_dpi_aware();
    std::vector<MonitorPlace> places;
    if (!EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&places)))
        return last_error().prefixed("Cannot list the monitors: ");
    return places;
}

std::unique_ptr<ScreenSource> gdi_screens(MonitorLister list_monitors)
{
    return std::make_unique<GdiScreens>(std::move(list_monitors));
}

}

std::unique_ptr<ScreenSource> desktop_screens()
{
    return windows::gdi_screens(windows::system_monitors);
}

}
