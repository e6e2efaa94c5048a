// Writes the pattern's JPEG as this (Linux) build encodes it, for the Windows build's test
// under Wine to compare its own bytes with.

#include "platform/jpeg.h"

#include "support/jpeg_pattern.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.jpg>\n", argv[0]);
        return 2;
    }
    auto pixels = pattern_pixels(true);
    auto written = platform::write_jpeg(argv[1], pattern_view(pixels, true));
    if (written.is_error()) {
        std::fprintf(stderr, "%s\n", written.error().message().c_str());
        return 1;
    }
    return 0;
}
