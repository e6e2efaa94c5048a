#pragma once

// Where red, green and blue sit in the bytes of a 4-byte pixel, whichever protocol names its format.

namespace platform {

struct PixelOrder {
    int red;
    int green;
    int blue;

    // The fourth byte: padding, or alpha.
    constexpr int other() const { return 6 - red - green - blue; }
    constexpr bool operator==(const PixelOrder&) const = default;
};

// Byte orders in memory, first byte first.
inline constexpr PixelOrder BYTES_BGRX { 2, 1, 0 };
inline constexpr PixelOrder BYTES_RGBX { 0, 1, 2 };
inline constexpr PixelOrder BYTES_XRGB { 1, 2, 3 };
inline constexpr PixelOrder BYTES_XBGR { 3, 2, 1 };

}
