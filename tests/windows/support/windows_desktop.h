#pragma once

// Real windows on the Wine desktop of the test run, and the message pumping that serves them.

#include <string>

#include <windows.h>

// Serves every message waiting for the calling thread's windows.
inline void pump_messages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Pumps messages until the condition holds (each turn waits a little for new ones).
template<typename Condition>
void pump_until(Condition&& condition)
{
    while (!condition()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        pump_messages();
    }
}

// A topmost borderless window filled with one colour.
class ColouredWindow {
public:
    ColouredWindow(RECT place, COLORREF colour) : m_place(place), m_colour(colour)
    {
        m_brush = CreateSolidBrush(colour);
        WNDCLASSW window_class {};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hbrBackground = m_brush;
        window_class.lpszClassName = m_class.c_str();
        RegisterClassW(&window_class);
        m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, m_class.c_str(), L"", WS_POPUP | WS_VISIBLE, place.left, place.top,
            place.right - place.left, place.bottom - place.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(m_window);
    }
    ~ColouredWindow()
    {
        DestroyWindow(m_window);
        // The class goes with its brush: the next window of this colour registers it anew.
        UnregisterClassW(m_class.c_str(), GetModuleHandleW(nullptr));
        DeleteObject(m_brush);
        pump_messages();
    }
    ColouredWindow(const ColouredWindow&) = delete;
    ColouredWindow& operator=(const ColouredWindow&) = delete;

    const RECT& place() const { return m_place; }
    COLORREF colour() const { return m_colour; }

private:
    RECT m_place;
    COLORREF m_colour;
    std::wstring m_class { L"QuenloryTestColour" + std::to_wstring(m_colour) };
    HBRUSH m_brush;
    HWND m_window;
};

// Until the screen shows the window's colour at its centre (the X server draws it a little
// after the window is mapped).
inline void wait_until_shown(const ColouredWindow& window)
{
    int x = (window.place().left + window.place().right) / 2;
    int y = (window.place().top + window.place().bottom) / 2;
    pump_until([&] {
        HDC screen = GetDC(nullptr);
        COLORREF shown = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return shown == window.colour();
    });
}
