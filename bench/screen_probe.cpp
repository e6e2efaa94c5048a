// What the screen shows, judged by its pixels: polls a region of the X root window with XShm
// as fast as the server gives it, and gives input through XTest. The same probe serves the
// program and its floors, so neither is judged by its own clock.
//
//   screen_probe settle X Y W H QUIET_MS TIMEOUT_MS
//       Polls the region until it has changed and then stayed the same for QUIET_MS. Prints
//       "frame <ns since the epoch> <share of the region's tiles equal to the last frame's>"
//       for each frame that differed from the one before, after "ready" once the first frame is in.
//   screen_probe react X Y W H move|click PX PY QUIET_MS TIMEOUT_MS
//       Moves the pointer to PX,PY (and clicks there), then polls the region. Prints
//       "changed <ms>" for its first change after the input and "settled <ms>" for its last
//       before QUIET_MS without change ("changed none" when nothing changed in time).
//   screen_probe move PX PY
//       Moves the pointer there and returns.
#include "shm_image.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int TILE = 16;

std::int64_t now_ns(clockid_t clock)
{
    timespec time;
    clock_gettime(clock, &time);
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

class ScreenRegion {
public:
    ScreenRegion(Display* display, int x, int y, int width, int height)
        : m_display(display), m_x(x), m_y(y), m_width(width), m_height(height)
    {
        m_image = create_shm_image(display, m_shm, width, height);
        if (!m_image) {
            std::fprintf(stderr, "screen_probe: no XShm image\n");
            std::exit(2);
        }
    }
    ~ScreenRegion()
    {
        XShmDetach(m_display, &m_shm);
        shmdt(m_shm.shmaddr);
        m_image->data = nullptr;
        XDestroyImage(m_image);
    }

    // One hash per tile of the region as it is on the screen now.
    std::vector<std::uint64_t> tiles()
    {
        XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, m_x, m_y, AllPlanes);
        int columns = (m_width + TILE - 1) / TILE;
        int rows = (m_height + TILE - 1) / TILE;
        std::vector<std::uint64_t> hashes(std::size_t(columns) * rows, 1469598103934665603ull);
        for (int y = 0; y < m_height; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(m_image->data + std::size_t(y) * m_image->bytes_per_line);
            std::uint64_t* row = hashes.data() + std::size_t(y / TILE) * columns;
            for (int x = 0; x < m_width; ++x)
                row[x / TILE] = (row[x / TILE] ^ (line[x] & 0xffffff)) * 1099511628211ull;
        }
        return hashes;
    }

private:
    Display* m_display;
    int m_x, m_y, m_width, m_height;
    XShmSegmentInfo m_shm {};
    XImage* m_image;
};

double share_equal(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b)
{
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    return a.empty() ? 1.0 : double(same) / double(a.size());
}

int settle(Display* display, ScreenRegion& region, int quiet_ms, int timeout_ms)
{
    struct Frame {
        std::int64_t at;
        std::vector<std::uint64_t> tiles;
    };
    std::vector<Frame> frames;
    frames.push_back({ now_ns(CLOCK_REALTIME), region.tiles() });
    // The caller may start what is watched from now on.
    std::printf("ready\n");
    std::fflush(stdout);
    std::int64_t start = now_ns(CLOCK_MONOTONIC);
    std::int64_t last_change = start;
    bool changed = false;
    for (;;) {
        std::int64_t now = now_ns(CLOCK_MONOTONIC);
        if (now - start > std::int64_t(timeout_ms) * 1'000'000)
            break;
        if (changed && now - last_change > std::int64_t(quiet_ms) * 1'000'000)
            break;
        auto tiles = region.tiles();
        if (tiles != frames.back().tiles) {
            frames.push_back({ now_ns(CLOCK_REALTIME), std::move(tiles) });
            last_change = now_ns(CLOCK_MONOTONIC);
            changed = true;
        }
    }
    (void)display;
    for (const Frame& frame : frames)
        std::printf("frame %lld %.4f\n", static_cast<long long>(frame.at), share_equal(frame.tiles, frames.back().tiles));
    return 0;
}

int react(Display* display, ScreenRegion& region, bool click, int px, int py, int quiet_ms, int timeout_ms)
{
    auto before = region.tiles();
    std::int64_t start = now_ns(CLOCK_MONOTONIC);
    XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
    if (click) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    XFlush(display);
    std::int64_t first = -1, last = -1;
    for (;;) {
        std::int64_t now = now_ns(CLOCK_MONOTONIC);
        if (now - start > std::int64_t(timeout_ms) * 1'000'000)
            break;
        if (last >= 0 && now - last > std::int64_t(quiet_ms) * 1'000'000)
            break;
        auto tiles = region.tiles();
        if (tiles != before) {
            last = now_ns(CLOCK_MONOTONIC);
            if (first < 0)
                first = last;
            before = std::move(tiles);
        }
    }
    if (first < 0) {
        std::printf("changed none\n");
        return 0;
    }
    std::printf("changed %.3f\nsettled %.3f\n", double(first - start) / 1e6, double(last - start) / 1e6);
    return 0;
}

}

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_probe: no display\n");
        return 2;
    }
    std::string mode = argc > 1 ? argv[1] : "";
    auto number = [&](int index) { return index < argc ? std::atoi(argv[index]) : 0; };
    if (mode == "move" && argc == 4) {
        XTestFakeMotionEvent(display, -1, number(2), number(3), CurrentTime);
        XSync(display, False);
        return 0;
    }
    if (mode == "settle" && argc == 8) {
        ScreenRegion region(display, number(2), number(3), number(4), number(5));
        return settle(display, region, number(6), number(7));
    }
    if (mode == "react" && argc == 11) {
        ScreenRegion region(display, number(2), number(3), number(4), number(5));
        return react(display, region, std::string(argv[6]) == "click", number(7), number(8), number(9), number(10));
    }
    std::fprintf(stderr, "usage: screen_probe settle X Y W H QUIET_MS TIMEOUT_MS | react X Y W H move|click PX PY QUIET_MS "
                         "TIMEOUT_MS | move PX PY\n");
    return 2;
}
