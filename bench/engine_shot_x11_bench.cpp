// One whole shot (capture_screens: grab, compose, encode, write) on a real X server: Xvfb with
// a 3840 x 1080 desktop of two 1920 x 1080 monitors showing a gradient, noise and text. Beside
// it, in the same run, the floor: one XShm grab of the root and one TurboJPEG encode from the
// server's BGRX pixels. Prints CPU and wall milliseconds of both and their ratio, whether the
// shot's file holds the floor's bytes, and the private memory each leaves behind after its
// shots. Asserts nothing.
//
//     build/bench/engine_shot_x11_bench [shots]
//     build/bench/engine_shot_x11_bench --paint     (only the wallpaper, on $DISPLAY)

#include "engine/capture.h"
#include "platform/jpeg.h"
#include "shell/settings_store.h"

#include "support/temp_dir.h"
#include "support/xvfb.h"

#include "shm_image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int MONITOR_WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int WIDTH = 2 * MONITOR_WIDTH;

// A desktop-like wallpaper for the root of $DISPLAY: a diagonal gradient with noise, and
// panes of text drawn by the server. It is the root's background, so it stays under windows.
void paint_desktop()
{
    Display* display = XOpenDisplay(nullptr);
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    Pixmap wallpaper = XCreatePixmap(display, root, unsigned(width), unsigned(height), unsigned(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, wallpaper, 0, nullptr);
    XImage* band = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap,
        0, nullptr, unsigned(width), 1, 32, 0);
    band->data = static_cast<char*>(std::malloc(std::size_t(band->bytes_per_line)));
    std::uint32_t random = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            random = random * 1664525u + 1013904223u;
            int noise = int(random >> 27) - 16;
            unsigned long red = std::clamp(40 + x * 160 / width + noise, 0, 255);
            unsigned long green = std::clamp(90 + y * 120 / height + noise, 0, 255);
            unsigned long blue = std::clamp(200 - (x + y) * 120 / (width + height) + noise, 0, 255);
            XPutPixel(band, x, 0, red << 16 | green << 8 | blue);
        }
        XPutImage(display, wallpaper, gc, band, 0, 0, 0, y, unsigned(width), 1);
    }
    XDestroyImage(band);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (font)
        XSetFont(display, gc, font->fid);
    const std::string words[] = { "capture", "timeline", "journal", "reminder", "export", "12:30:45", "settings",
        "dashboard", "void main()", "{ return 0; }", "#include <turbojpeg.h>" };
    for (int column = 0; column < width / 640; ++column) {
        // Light and dark panes with text, like editor windows and terminals.
        int left = column * 640 + 24;
        XSetForeground(display, gc, column % 2 ? 0xf4f4f0 : 0x202428);
        XFillRectangle(display, wallpaper, gc, left, 60, 592, unsigned(std::max(0, height - 180)));
        XSetForeground(display, gc, column % 2 ? 0x1e1e1e : 0xd8dee9);
        for (int line = 0; 78 + line * 14 < height - 130; ++line) {
            std::string text;
            for (int word = 0; word < 8; ++word)
                text += words[std::size_t(column * 7 + line * 3 + word * 5) % std::size(words)] + " ";
            XDrawString(display, wallpaper, gc, left + 8 + (line % 5) * 12, 78 + line * 14, text.data(), int(text.size()));
        }
    }
    if (font)
        XFreeFont(display, font);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, wallpaper);
    XClearWindow(display, root);
    // The wallpaper outlives this connection.
    XSetCloseDownMode(display, RetainPermanent);
    XSync(display, False);
    XCloseDisplay(display);
}

double cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wall_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Private memory of this process (KiB), from smaps_rollup.
long private_kib()
{
    std::ifstream in("/proc/self/smaps_rollup");
    long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:"))
            total += std::atol(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// The floor: one shared-memory grab of the whole root and one TurboJPEG encode from BGRX.
class Floor {
public:
    Floor()
    {
        m_display = XOpenDisplay(nullptr);
        m_image = create_shm_image(m_display, m_segment, int(WIDTH), int(HEIGHT));
        m_encoder = tjInitCompress();
    }

    ~Floor()
    {
        tjDestroy(m_encoder);
        XShmDetach(m_display, &m_segment);
        XDestroyImage(m_image);
        shmdt(m_segment.shmaddr);
        XCloseDisplay(m_display);
    }

    std::vector<std::uint8_t> shot()
    {
        XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, 0, 0, AllPlanes);
        unsigned char* data = nullptr;
        unsigned long size = 0;
        tjCompress2(m_encoder, reinterpret_cast<unsigned char*>(m_image->data), WIDTH, m_image->bytes_per_line, HEIGHT,
            TJPF_BGRX, &data, &size, TJSAMP_444, platform::JPEG_QUALITY, 0);
        std::vector<std::uint8_t> bytes(data, data + size);
        tjFree(data);
        return bytes;
    }

private:
    Display* m_display;
    XImage* m_image;
    XShmSegmentInfo m_segment {};
    tjhandle m_encoder;
};

class RealShot {
public:
    RealShot()
        : m_store(std::make_shared<platform::SettingsStore>(m_temp / "config.json"))
        , m_screens(platform::desktop_screens())
        , m_services { [this]() -> Result<std::shared_ptr<platform::SettingsStore>> { return m_store; }, *m_screens,
            platform::real_clock() }
    {
        m_store->set("savePath", (m_temp / "shots").string());
    }

    bool shot()
    {
        auto outcome = engine::capture_screens(m_services);
        if (outcome.is_error()) {
            std::fprintf(stderr, "shot failed: %s\n", outcome.error().message().c_str());
            return false;
        }
        return true;
    }

    // The bytes of the one shot file, after forget() and one shot.
    std::vector<std::uint8_t> only_file() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_temp / "shots")) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                return { std::istreambuf_iterator<char>(in), {} };
            }
        }
        return {};
    }

    void forget() const { fs::remove_all(m_temp / "shots"); }

private:
    TempDir m_temp;
    std::shared_ptr<platform::SettingsStore> m_store;
    std::unique_ptr<platform::ScreenSource> m_screens;
    engine::CaptureServices m_services;
};

// Private memory a fresh process keeps after `shots` shots made by `shoot`, measured in a child.
template<typename Make>
long kept_after_shots(int shots, Make make)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto shooter = make();
        shooter->shot();
        long before = private_kib();
        for (int i = 1; i < shots; ++i)
            shooter->shot();
        long after = private_kib();
        long figures[2] = { before, after };
        (void)!write(fds[1], figures, sizeof figures);
        _exit(0);
    }
    close(fds[1]);
    long figures[2] = { -1, -1 };
    (void)!read(fds[0], figures, sizeof figures);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return figures[1];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--paint") {
        // Only the wallpaper, for the desktop of the page's figures.
        paint_desktop();
        return 0;
    }
    int shots = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    auto server = Xvfb::start(WIDTH, HEIGHT);
    if (!server) {
        std::fprintf(stderr, "Xvfb is not available\n");
        return 1;
    }
    server->set_monitor("left", MONITOR_WIDTH, HEIGHT, 0, 0, true);
    server->set_monitor("right", MONITOR_WIDTH, HEIGHT, MONITOR_WIDTH, 0, false);
    setenv("DISPLAY", server->display().c_str(), 1);
    paint_desktop();

    long shot_kib = kept_after_shots(10, [] { return std::make_unique<RealShot>(); });
    long floor_kib = kept_after_shots(10, [] { return std::make_unique<Floor>(); });

    RealShot real;
    Floor floor;
    real.shot();
    floor.shot();
    std::vector<double> real_cpu, real_wall, floor_cpu, floor_wall;
    bool same_bytes = true;
    real.forget();
    for (int i = 0; i < shots; ++i) {
        double cpu = cpu_ms();
        double wall = wall_ms();
        if (!real.shot())
            return 1;
        real_cpu.push_back(cpu_ms() - cpu);
        real_wall.push_back(wall_ms() - wall);
        cpu = cpu_ms();
        wall = wall_ms();
        auto bytes = floor.shot();
        floor_cpu.push_back(cpu_ms() - cpu);
        floor_wall.push_back(wall_ms() - wall);
        if (i == 0) {
            same_bytes = bytes == real.only_file();
        }
    }

    std::printf("one shot of a %dx%d desktop (two %dx%d monitors, Xvfb), median of %d\n", WIDTH, HEIGHT, MONITOR_WIDTH,
        HEIGHT, shots);
    std::printf("  capture_screens:        CPU %6.2f ms   wall %6.2f ms\n", median(real_cpu), median(real_wall));
    std::printf("  floor (XShm + encode):  CPU %6.2f ms   wall %6.2f ms\n", median(floor_cpu), median(floor_wall));
    std::printf("  shot file holds the floor's bytes: %s\n", same_bytes ? "yes" : "NO");
    std::printf("  private memory after 10 shots: capture_screens %.1f MB, floor %.1f MB\n", double(shot_kib) / 1024,
        double(floor_kib) / 1024);
    // One line for the driver: figure, floor, ratio.
    std::printf("ROW shot_cpu %.3f %.3f %.3f\n", median(real_cpu), median(floor_cpu), median(real_cpu) / median(floor_cpu));
    std::printf("ROW shot_memory %.3f %.3f %.3f\n", double(shot_kib) / 1024, double(floor_kib) / 1024,
        double(shot_kib) / double(std::max(1L, floor_kib)));
    return 0;
}
