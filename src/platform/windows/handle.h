#pragma once

// An owned kernel handle, closed at the end of its scope.

#include <utility>

#include <windows.h>

namespace platform::windows {

class Handle {
public:
    Handle() = default;
    // INVALID_HANDLE_VALUE and null both mean no handle (CreateFileW gives the one, most
    // other calls the other).
    explicit Handle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    // False when closing reported an error (a delayed write error shows here).
    bool close()
    {
        if (!m_handle)
            return true;
        return CloseHandle(std::exchange(m_handle, nullptr)) != 0;
    }

private:
    HANDLE m_handle { nullptr };
};

}
