#pragma once

// An owned file descriptor, closed at the end of its scope (-1: none).

#include <unistd.h>

#include <utility>

namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd < 0 ? -1 : fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1)
    {
        int old = std::exchange(m_fd, fd < 0 ? -1 : fd);
        if (old >= 0)
            ::close(old);
    }

private:
    int m_fd { -1 };
};

}
