// Wayland capture on a headless sway whose three outputs show varied pictures (swaybg):
//  - the wlr-screencopy path (list the outputs, capture each into an RGBA image) against grim
//    writing a PPM of the same outputs, CPU time per shot, side by side in one run;
//  - one frame pull from each PipeWire stream of a ScreenCast portal session (the tests'
//    ScreenCast backend, real portal front end and PipeWire).
// Prints the figures and the ratio; asserts nothing.

#include "platform/linux/screens.h"
#include "platform/screen.h"

#include "support/wayland_session.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

namespace {

double children_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double own_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

WaylandSession* g_session = nullptr;
double g_wlr_cpu_per_shot = 0;
double g_grim_cpu_per_shot = 0;

// Every output shows a picture of its own size (ImageMagick's plasma: varied colours).
bool paint_outputs(const WaylandSession& session)
{
    for (const auto& output : WaylandSession::outputs()) {
        auto picture = session.dir() / (output.name + ".png");
        std::string size = std::to_string(output.width) + "x" + std::to_string(output.height);
        if (std::system(("convert -size " + size + " plasma:fractal -seed 7 " + picture.string() + " 2>/dev/null").c_str()) != 0)
            return false;
        if (!session.sway("output " + output.name + " bg " + picture.string() + " fill"))
            return false;
    }
    usleep(500'000); // swaybg draws once it has loaded the pictures
    return true;
}

void BM_WlrScreencopyShot(benchmark::State& state)
{
    auto screens = platform::wlr_screens();
    if (screens.is_error()) {
        state.SkipWithError(screens.error().message().c_str());
        return;
    }
    double cpu_before = own_cpu_seconds();
    std::size_t shots = 0;
    for (auto _ : state) {
        auto monitors = screens.value()->monitors();
        for (auto& monitor : monitors.value()) {
            auto image = monitor->capture();
            benchmark::DoNotOptimize(image.value().pixels.data());
        }
        ++shots;
    }
    g_wlr_cpu_per_shot = (own_cpu_seconds() - cpu_before) / double(shots);
    state.counters["cpu_ms_per_shot"] = g_wlr_cpu_per_shot * 1000;
}

void BM_GrimPpmShot(benchmark::State& state)
{
    std::string out = (g_session->dir() / "grim.ppm").string();
    double cpu_before = children_cpu_seconds();
    std::size_t shots = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("grim", "grim", "-t", "ppm", out.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("grim failed");
            return;
        }
        ++shots;
    }
    g_grim_cpu_per_shot = (children_cpu_seconds() - cpu_before) / double(shots);
    state.counters["cpu_ms_per_shot"] = g_grim_cpu_per_shot * 1000;
}

void BM_ScreenCastFramePull(benchmark::State& state)
{
    auto cast = WaylandSession::start(WaylandSession::With::ScreenCast);
    if (!cast) {
        state.SkipWithError("the session with PipeWire and the portal did not start");
        return;
    }
    auto screens = platform::portal_screens();
    screens->set_recording(true);
    auto monitors = screens->monitors();
    if (monitors.is_error()) {
        state.SkipWithError(monitors.error().message().c_str());
        return;
    }
    for (auto& monitor : monitors.value())
        benchmark::DoNotOptimize(monitor->capture()); // the first frames
    auto& monitor = monitors.value()[state.range(0)];
    for (auto _ : state) {
        auto image = monitor->capture();
        if (image.is_error()) {
            state.SkipWithError(image.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(image.value().pixels.data());
    }
    state.SetLabel(std::to_string(monitor->width().value()) + "x" + std::to_string(monitor->height().value()));
    screens->set_recording(false);
}

}

BENCHMARK(BM_WlrScreencopyShot)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GrimPpmShot)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ScreenCastFramePull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

int main(int argc, char** argv)
{
    setenv("QUENLORY_CAST_PATTERN", "1", 1);
    auto session = WaylandSession::start();
    if (!session || !paint_outputs(*session)) {
        std::fprintf(stderr, "the headless Wayland session did not start\n");
        return 1;
    }
    g_session = session.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_wlr_cpu_per_shot > 0 && g_grim_cpu_per_shot > 0)
        std::printf("wlr-screencopy shot: %.2f ms CPU; grim PPM shot (floor): %.2f ms CPU; ratio %.2fx (goal <= 1.0x)\n",
            g_wlr_cpu_per_shot * 1000, g_grim_cpu_per_shot * 1000, g_wlr_cpu_per_shot / g_grim_cpu_per_shot);
    return 0;
}
