// Wayland capture on a headless sway of two 1920 x 1080 outputs side by side showing varied
// pictures (swaybg), CPU per shot, each figure beside its floor in the same run, shots taken
// in turn:
//  - the wlr-screencopy shot as the program composes it (list the outputs, draw each into the
//    kept canvas) against grim writing a PPM of the same outputs, at scale 1 and with the
//    first output at scale 2 (both then lay the shot out at scale 2);
//  - the whole shot with its JPEG encode against the floor of one screencopy per output into
//    buffers kept between shots and one TurboJPEG encode of a shot of the same size;
//  - one frame pull from each PipeWire stream of a ScreenCast portal session (the tests'
//    ScreenCast backend, real portal front end and PipeWire).
// Prints the figures and the ratios; asserts nothing.
//
//     build/bench/platform_wayland_capture_bench [shots]

#include "platform/jpeg.h"
#include "platform/linux/screens.h"
#include "platform/screen.h"

#include "support/wayland_session.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

double children_cpu_ms()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double own_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two 1920 x 1080 outputs side by side, each showing a picture of its own (ImageMagick's
// plasma: varied colours). The session's third output cannot be switched off (sway 1.7's
// headless backend fails to commit that): it shrinks to 8 x 8 inside the first.
bool set_up_outputs(const WaylandSession& session)
{
    if (!session.sway("output HEADLESS-3 resolution 8x8 position 0 0")
        || !session.sway("output HEADLESS-1 resolution 1920x1080 position 0 0")
        || !session.sway("output HEADLESS-2 resolution 1920x1080 position 1920 0"))
        return false;
    for (const char* name : { "HEADLESS-1", "HEADLESS-2" }) {
        auto picture = session.dir() / (std::string(name) + ".png");
        if (std::system(("convert -size 1920x1080 plasma:fractal -seed 7 " + picture.string() + " 2>/dev/null").c_str()) != 0)
            return false;
        if (!session.sway(std::string("output ") + name + " bg " + picture.string() + " fill"))
            return false;
    }
    return true;
}

// The program's shot of the desktop as it is: its size and whether the last draw went through.
struct ProgramShot {
    std::unique_ptr<platform::ScreenSource> screens;

    // Lists, begins, draws every output, finishes; the finished canvas, or nothing on failure.
    std::optional<platform::ImageView> take()
    {
        auto monitors = screens->monitors();
        if (monitors.is_error() || monitors.value().empty())
            return std::nullopt;
        std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (auto& m : monitors.value()) {
            left = std::min(left, m->x().value());
            top = std::min(top, m->y().value());
            right = std::max(right, m->x().value() + std::int32_t(m->width().value()));
            bottom = std::max(bottom, m->y().value() + std::int32_t(m->height().value()));
        }
        platform::ShotCanvas* canvas = screens->shot_canvas();
        if (!canvas)
            return std::nullopt;
        auto begun = canvas->begin(std::uint32_t(right - left), std::uint32_t(bottom - top));
        if (begun.is_error() || !begun.value())
            return std::nullopt;
        for (auto& m : monitors.value()) {
            if (canvas->draw(*m, m->x().value() - left, m->y().value() - top).is_error())
                return std::nullopt;
        }
        auto view = canvas->finish();
        canvas->release();
        if (view.is_error())
            return std::nullopt;
        // The canvas itself stays with the source: the view holds until the next shot.
        return view.value();
    }
};

// The floor's screencopy: every output copied by the compositor into a shared-memory buffer of
// its own, kept between shots; nothing else done with the pixels.
class FloorScreencopy {
public:
    bool connect()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return false;
        wl_registry* registry = wl_display_get_registry(m_display);
        static constexpr wl_registry_listener listener {
            [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
                auto* self = static_cast<FloorScreencopy*>(data);
                std::string kind(interface);
                if (kind == wl_output_interface.name)
                    self->m_outputs.push_back({ static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1)) });
                else if (kind == wl_shm_interface.name)
                    self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
                else if (kind == zwlr_screencopy_manager_v1_interface.name)
                    self->m_manager = static_cast<zwlr_screencopy_manager_v1*>(
                        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
            },
            [](void*, wl_registry*, std::uint32_t) { },
        };
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(m_display);
        return m_shm && m_manager && !m_outputs.empty();
    }

    ~FloorScreencopy()
    {
        for (auto& output : m_outputs) {
            if (output.buffer)
                wl_buffer_destroy(output.buffer);
            if (output.data)
                munmap(output.data, output.bytes);
        }
        if (m_display)
            wl_display_disconnect(m_display);
    }

    // One copy of every output; false when one fails.
    bool copy_all()
    {
        for (auto& output : m_outputs) {
            if (!copy(output))
                return false;
        }
        return true;
    }

    struct Output {
        wl_output* output;
        wl_buffer* buffer { nullptr };
        std::uint8_t* data { nullptr };
        std::size_t bytes { 0 };
        std::uint32_t format { 0 }, width { 0 }, height { 0 }, stride { 0 };
    };
    const std::vector<Output>& outputs() const { return m_outputs; }

private:
    struct Frame {
        std::uint32_t format { 0 }, width { 0 }, height { 0 }, stride { 0 };
        bool buffer_done { false }, ready { false }, failed { false };
    };

    bool copy(Output& output)
    {
        Frame frame;
        static constexpr zwlr_screencopy_frame_v1_listener listener {
            [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                std::uint32_t stride) {
                auto* f = static_cast<Frame*>(data);
                if (f->width == 0)
                    *f = { format, width, height, stride };
            },
            [](void*, zwlr_screencopy_frame_v1*, std::uint32_t) { },
            [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) { static_cast<Frame*>(data)->ready = true; },
            [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
            [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { },
            [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) { },
            [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->buffer_done = true; },
        };
        zwlr_screencopy_frame_v1* handle = zwlr_screencopy_manager_v1_capture_output(m_manager, 0, output.output);
        zwlr_screencopy_frame_v1_add_listener(handle, &listener, &frame);
        while (!frame.buffer_done && !frame.failed && wl_display_dispatch(m_display) >= 0) { }
        if (!frame.failed && (!output.buffer || output.width != frame.width || output.height != frame.height
                || output.stride != frame.stride || output.format != frame.format)) {
            if (output.buffer) {
                wl_buffer_destroy(output.buffer);
                munmap(output.data, output.bytes);
            }
            output.format = frame.format;
            output.width = frame.width;
            output.height = frame.height;
            output.stride = frame.stride;
            output.bytes = std::size_t(frame.stride) * frame.height;
            int fd = memfd_create("floor-screencopy", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, off_t(output.bytes)) != 0)
                return false;
            output.data = static_cast<std::uint8_t*>(mmap(nullptr, output.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, std::int32_t(output.bytes));
            output.buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(frame.width), std::int32_t(frame.height),
                std::int32_t(frame.stride), frame.format);
            wl_shm_pool_destroy(pool);
            close(fd);
        }
        if (!frame.failed) {
            zwlr_screencopy_frame_v1_copy(handle, output.buffer);
            while (!frame.ready && !frame.failed && wl_display_dispatch(m_display) >= 0) { }
        }
        zwlr_screencopy_frame_v1_destroy(handle);
        return frame.ready && !frame.failed;
    }

    wl_display* m_display { nullptr };
    wl_shm* m_shm { nullptr };
    zwlr_screencopy_manager_v1* m_manager { nullptr };
    std::vector<Output> m_outputs;
};

// The floor's encode: TurboJPEG alone, at the program's settings, from B, G, R, X pixels.
class FloorEncoder {
public:
    FloorEncoder() : m_handle(tjInitCompress()) { }
    ~FloorEncoder() { tjDestroy(m_handle); }

    bool encode(const std::uint8_t* pixels, int width, int height)
    {
        unsigned char* data = nullptr;
        unsigned long size = 0;
        bool ok = tjCompress2(m_handle, pixels, width, 0, height, TJPF_BGRX, &data, &size, TJSAMP_444, platform::JPEG_QUALITY, 0) == 0;
        tjFree(data);
        return ok;
    }

private:
    tjhandle m_handle;
};

bool run_grim(const std::string& out)
{
    pid_t pid = fork();
    if (pid == 0) {
        execlp("grim", "grim", "-t", "ppm", out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lists the outputs until the program sees the shot at this size: sway applies a change in
// its own time.
bool wait_for_shot_size(ProgramShot& shot, std::uint32_t width, std::uint32_t height)
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        auto view = shot.take();
        if (view && view->width == width && view->height == height)
            return true;
        usleep(50'000);
    }
    return false;
}

// The median CPU milliseconds of each of the two, taken in turn.
std::pair<double, double> in_turn(int shots, const std::function<bool()>& first, double (*first_clock)(),
    const std::function<bool()>& second, double (*second_clock)())
{
    std::vector<double> a, b;
    for (int i = 0; i < shots; ++i) {
        double before = first_clock();
        if (!first())
            return { -1, -1 };
        a.push_back(first_clock() - before);
        before = second_clock();
        if (!second())
            return { -1, -1 };
        b.push_back(second_clock() - before);
    }
    return { median(a), median(b) };
}

void print_row(const char* name, const char* what, std::pair<double, double> figures, const char* floor, double goal)
{
    if (figures.first < 0) {
        std::printf("%s: failed\n", what);
        return;
    }
    std::printf("%-52s CPU %7.2f ms   %s: %7.2f ms   ratio %.2fx (goal <= %.1fx)\n", what, figures.first, floor, figures.second,
        figures.first / figures.second, goal);
    std::printf("ROW %s %.3f %.3f %.3f\n", name, figures.first, figures.second, figures.first / figures.second);
}

void screencast_frame_pulls(int shots)
{
    auto cast = WaylandSession::start(WaylandSession::With::ScreenCast);
    if (!cast) {
        std::printf("ScreenCast frame pull: the session with PipeWire and the portal did not start\n");
        return;
    }
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    auto monitors = screens->monitors();
    if (monitors.is_error()) {
        std::printf("ScreenCast frame pull: %s\n", monitors.error().message().c_str());
        return;
    }
    for (auto& monitor : monitors.value()) {
        if (monitor->capture().is_error()) // the first frame
            continue;
        std::vector<double> cpu;
        for (int i = 0; i < shots; ++i) {
            double before = own_cpu_ms();
            auto image = monitor->capture();
            if (image.is_error())
                break;
            cpu.push_back(own_cpu_ms() - before);
        }
        std::printf("ScreenCast frame pull of %ux%u: CPU %.2f ms\n", monitor->width().value(), monitor->height().value(), median(cpu));
    }
    screens->set_recording(false);
}

}

int main(int argc, char** argv)
{
    int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    setenv("QUENLORY_CAST_PATTERN", "1", 1);
    auto session = WaylandSession::start();
    if (!session || !set_up_outputs(*session)) {
        std::fprintf(stderr, "the headless Wayland session did not start\n");
        return 1;
    }
    auto wlr = platform::wlr_screens();
    if (wlr.is_error()) {
        std::fprintf(stderr, "%s\n", wlr.error().message().c_str());
        return 1;
    }
    ProgramShot program { std::move(wlr.value()) };
    std::string grim_file = (session->dir() / "grim.ppm").string();
    auto program_shot = [&] { return program.take().has_value(); };
    auto grim_shot = [&] { return run_grim(grim_file); };

    std::printf("wlr-screencopy shots of two 1920x1080 outputs (headless sway, pixman), median of %d, in turn\n", shots);
    if (!wait_for_shot_size(program, 3840, 1080)) {
        std::fprintf(stderr, "the outputs did not come to 3840x1080\n");
        return 1;
    }
    // Let swaybg draw its pictures before anything is measured.
    usleep(500'000);
    print_row("wlr_shot_scale1", "shot composed, scale 1 (3840x1080)", in_turn(shots, program_shot, own_cpu_ms, grim_shot, children_cpu_ms),
        "grim PPM", 1.0);

    // The whole shot with its encode against one screencopy per output and one encode.
    FloorScreencopy floor;
    FloorEncoder encoder;
    auto encoded_shot = [&] {
        auto view = program.take();
        return view && platform::encode_jpeg(*view).is_error() == false;
    };
    std::vector<std::uint8_t> floor_picture;
    if (floor.connect() && floor.copy_all()) {
        // The floor encodes a picture of the shot's size and content: the outputs side by side.
        floor_picture.assign(std::size_t(3840) * 1080 * 4, 0);
        int x = 0;
        for (const auto& output : floor.outputs()) {
            if (output.width < 1920)
                continue;
            for (std::uint32_t row = 0; row < output.height && row < 1080; ++row)
                std::memcpy(floor_picture.data() + (std::size_t(row) * 3840 + x) * 4, output.data + std::size_t(row) * output.stride,
                    std::min<std::size_t>(output.width, 3840 - x) * 4);
            x += int(output.width);
        }
        auto floor_shot = [&] { return floor.copy_all() && encoder.encode(floor_picture.data(), 3840, 1080); };
        print_row("wlr_shot_encoded", "shot composed and encoded, scale 1", in_turn(shots, encoded_shot, own_cpu_ms, floor_shot, own_cpu_ms),
            "screencopy + encode", 1.2);
    } else {
        std::printf("floor screencopy client: failed\n");
    }

    // HEADLESS-1 at scale 2 is logically 960x540: HEADLESS-2 moves next to it, and the shot is
    // laid out at scale 2.
    if (!session->sway("output HEADLESS-1 scale 2") || !session->sway("output HEADLESS-2 position 960 0")
        || !session->sway("output HEADLESS-3 scale 2")
        || !wait_for_shot_size(program, 5760, 2160)) {
        std::fprintf(stderr, "the outputs did not come to scale 2\n");
        return 1;
    }
    usleep(500'000);
    print_row("wlr_shot_scale2", "shot composed, scale 2 (5760x2160)", in_turn(shots, program_shot, own_cpu_ms, grim_shot, children_cpu_ms),
        "grim PPM", 1.0);

    screencast_frame_pulls(shots);
    return 0;
}
