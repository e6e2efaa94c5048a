#pragma once

// An icon handle made from the program's icon picture.

#include "core/result.h"
#include "platform/icon.h"

#include <utility>

#include <windows.h>

namespace platform::windows {

class IconHandle {
public:
    IconHandle() = default;
    explicit IconHandle(HICON icon) : m_icon(icon) {}
    IconHandle(IconHandle&& other) noexcept : m_icon(std::exchange(other.m_icon, nullptr)) {}
    IconHandle& operator=(IconHandle&& other) noexcept
    {
        std::swap(m_icon, other.m_icon);
        return *this;
    }
    ~IconHandle()
    {
        if (m_icon)
            DestroyIcon(m_icon);
    }
    HICON get() const { return m_icon; }

private:
    HICON m_icon { nullptr };
};

// A 32-bit icon with its alpha channel from the RGBA picture.
Result<IconHandle> icon_handle(const IconImage& image);

}
