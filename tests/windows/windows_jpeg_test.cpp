// The Windows build's JPEG against the Linux build's for the same pixels: the same encoder,
// built from the same Debian source, gives the same bytes. The Linux reference comes from the
// test run (scripts/windows-wine-tests.sh), as QUENLORY_JPEG_REFERENCE.

#include "platform/jpeg.h"

#include "support/jpeg_pattern.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsJpeg, TheSameBytesAsTheLinuxBuildForTheSamePixels)
{
    const char* reference_path = std::getenv("QUENLORY_JPEG_REFERENCE");
    ASSERT_NE(reference_path, nullptr) << "QUENLORY_JPEG_REFERENCE names the Linux build's JPEG of the pattern";
    std::string reference = read_text_file(std::filesystem::u8path(reference_path));
    ASSERT_FALSE(reference.empty());
    for (bool red_first : { true, false }) {
        SCOPED_TRACE(red_first ? "R, G, B, X" : "B, G, R, X (the capture canvas)");
        auto pixels = pattern_pixels(red_first);
        auto encoded = platform::encode_jpeg(pattern_view(pixels, red_first));
        ASSERT_FALSE(encoded.is_error()) << encoded.error().message();
        auto bytes = encoded.value().bytes();
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == reference)
            << bytes.size() << " bytes against " << reference.size();
    }
}

}
