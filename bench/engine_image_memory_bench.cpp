// Peak memory of get_image_base64 on a large shot, against the file's size, beside the reading
// it replaced (a growing buffer filled by fread). Each reading runs in a child process of its
// own whose high-water mark is reset just before the call.

#include "engine/base64.h"
#include "engine/commands.h"
#include "platform/jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A desktop-like picture: soft gradients under rows of small dark marks, like text, with a
// photo-like noisy band; large enough that its shot is about 5 MB.
std::vector<std::uint8_t> desktop_picture(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    std::uint32_t random = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        bool text_row = (y / 18) % 3 != 0 && (y % 18) < 12;
        bool photo = y > height / 2 && y < height / 2 + height / 9;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 3;
            random = random * 1664525u + 1013904223u;
            p[0] = std::uint8_t(200 + x * 40 / width);
            p[1] = std::uint8_t(210 + y * 30 / height);
            p[2] = std::uint8_t(230 - x * 20 / width);
            if (photo) {
                p[0] = std::uint8_t((x + (random >> 26)) & 255);
                p[1] = std::uint8_t((y * 3 + (random >> 27)) & 255);
                p[2] = std::uint8_t(((x ^ y) + (random >> 25)) & 255);
            } else if (text_row && (x / 8) % 9 != 0 && (random >> 28) < 5) {
                p[0] = p[1] = p[2] = std::uint8_t(30 + (random >> 24 & 31));
            }
        }
    }
    return pixels;
}

// The reading get_image_base64 did before: fread into a vector grown chunk by chunk.
std::string earlier_reading(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t count = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + count);
        if (count < sizeof chunk)
            break;
    }
    std::fclose(file);
    return engine::base64_encode(bytes);
}

long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// The growth of the resident set over its level before the call, in bytes.
long peak_growth(const std::function<std::size_t()>& call)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        long before = status_kib("VmRSS:");
        // Resets VmHWM to the present resident set.
        std::ofstream("/proc/self/clear_refs") << "5";
        std::size_t size = call();
        long peak = status_kib("VmHWM:");
        long growth = size > 0 ? (peak - before) * 1024 : -1;
        if (write(fds[1], &growth, sizeof growth) != sizeof growth)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return growth;
}

}

int main()
{
    fs::path folder = fs::temp_directory_path() / ("quenlory-image-memory-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path shot = folder / "12-00-00.jpg";
    constexpr std::uint32_t WIDTH = 5120;
    constexpr std::uint32_t HEIGHT = 2560;
    {
        auto pixels = desktop_picture(WIDTH, HEIGHT);
        auto written = platform::write_jpeg(shot, { pixels.data(), WIDTH, HEIGHT, platform::PixelFormat::Rgb });
        if (written.is_error()) {
            std::fprintf(stderr, "%s\n", written.error().message().c_str());
            return 1;
        }
    }
    double file_bytes = double(fs::file_size(shot));
    std::string path = shot.string();
    long before = peak_growth([&] { return earlier_reading(path).size(); });
    long after = peak_growth([&] {
        auto encoded = engine::get_image_base64(path);
        return encoded.is_error() ? 0 : encoded.value().size();
    });
    std::printf("get_image_base64 on a %.1f MB shot (%u x %u): peak memory growth over the file size\n",
        file_bytes / 1e6, WIDTH, HEIGHT);
    std::printf("  floor (the file itself)     %8.1f MB  1.00x\n", file_bytes / 1e6);
    std::printf("  earlier reading (fread)     %8.1f MB  %.2fx\n", before / 1e6, before / file_bytes);
    std::printf("  get_image_base64            %8.1f MB  %.2fx  (goal: under 4x)\n", after / 1e6, after / file_bytes);
    fs::remove_all(folder);
    return 0;
}
