// One shot of two 1920 × 1080 monitors, phase by phase: capture (a stand-in screen that
// copies prepared frames: this machine has no monitors), compose, convert + encode, write,
// and the whole capture_screens; beside them a bare TurboJPEG encode of the finished frame.

#include "engine/canvas.h"
#include "engine/capture.h"
#include "platform/file.h"
#include "platform/jpeg.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;

// Desktop-like content: soft gradients with rows of small dark marks, like text.
platform::RgbaImage desktop_frame(std::uint32_t seed)
{
    platform::RgbaImage image { WIDTH, HEIGHT, std::vector<std::uint8_t>(std::size_t(WIDTH) * HEIGHT * 4) };
    std::uint32_t random = seed;
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
        bool text_row = (y / 18) % 3 != 0 && (y % 18) < 12;
        for (std::uint32_t x = 0; x < WIDTH; ++x) {
            std::uint8_t* p = image.pixels.data() + (std::size_t(y) * WIDTH + x) * 4;
            p[0] = std::uint8_t(200 + x * 40 / WIDTH);
            p[1] = std::uint8_t(210 + y * 30 / HEIGHT);
            p[2] = std::uint8_t(230 - x * 20 / WIDTH);
            p[3] = 255;
            random = random * 1664525u + 1013904223u;
            if (text_row && (x / 8) % 9 != 0 && (random >> 28) < 5) {
                p[0] = p[1] = p[2] = std::uint8_t(30 + (random >> 24 & 31));
            }
        }
    }
    return image;
}

class PreparedMonitor final : public platform::Monitor {
public:
    PreparedMonitor(const platform::RgbaImage& frame, std::int32_t x) : m_frame(frame), m_x(x) { }
    Result<std::int32_t> x() const override { return m_x; }
    Result<std::int32_t> y() const override { return 0; }
    Result<std::uint32_t> width() const override { return WIDTH; }
    Result<std::uint32_t> height() const override { return HEIGHT; }
    Result<platform::RgbaImage> capture() override { return m_frame; }

private:
    const platform::RgbaImage& m_frame;
    std::int32_t m_x;
};

class PreparedScreen final : public platform::ScreenSource {
public:
    PreparedScreen() : m_left(desktop_frame(1)), m_right(desktop_frame(2)) { }
    Result<std::vector<std::unique_ptr<platform::Monitor>>> monitors() override
    {
        std::vector<std::unique_ptr<platform::Monitor>> list;
        list.push_back(std::make_unique<PreparedMonitor>(m_left, 0));
        list.push_back(std::make_unique<PreparedMonitor>(m_right, std::int32_t(WIDTH)));
        return list;
    }

private:
    platform::RgbaImage m_left;
    platform::RgbaImage m_right;
};

PreparedScreen& screen()
{
    static PreparedScreen prepared;
    return prepared;
}

fs::path& shot_root()
{
    static fs::path root = [] {
        char pattern[] = "/tmp/quenlory-bench-XXXXXX";
        return fs::path(mkdtemp(pattern));
    }();
    return root;
}

void Capture(benchmark::State& state)
{
    for (auto _ : state) {
        auto monitors = screen().monitors().release_value();
        for (auto& monitor : monitors) {
            auto image = monitor->capture().release_value();
            benchmark::DoNotOptimize(image.pixels.data());
        }
    }
}

// The stand-in monitors' images, captured once.
std::vector<platform::RgbaImage> captured_monitors()
{
    std::vector<platform::RgbaImage> images;
    for (auto& monitor : screen().monitors().release_value())
        images.push_back(monitor->capture().release_value());
    return images;
}

// The two monitors side by side on a fresh canvas, as one shot draws them.
engine::Canvas compose(const std::vector<platform::RgbaImage>& images)
{
    auto canvas = engine::Canvas::create(WIDTH * 2, HEIGHT).release_value();
    canvas.draw(images[0], 0, 0);
    canvas.draw(images[1], WIDTH, 0);
    return canvas;
}

void Compose(benchmark::State& state)
{
    auto images = captured_monitors();
    for (auto _ : state) {
        auto canvas = compose(images);
        benchmark::DoNotOptimize(canvas.pixels());
    }
}

void ConvertAndEncode(benchmark::State& state)
{
    auto canvas = compose(captured_monitors());
    for (auto _ : state) {
        auto encoded = platform::encode_jpeg(canvas.rgb_view()).release_value();
        benchmark::DoNotOptimize(encoded.bytes().data());
        state.counters["jpeg_bytes"] = double(encoded.bytes().size());
    }
}

void Write(benchmark::State& state)
{
    auto canvas = compose(captured_monitors());
    auto encoded = platform::encode_jpeg(canvas.rgb_view()).release_value();
    fs::create_directories(shot_root() / "write");
    for (auto _ : state) {
        auto written = platform::write_file_atomically(shot_root() / "write" / "12-00-00.jpg", encoded.bytes());
        if (written.is_error())
            state.SkipWithError(written.error().message().c_str());
    }
}

void ComposeConvertEncode(benchmark::State& state)
{
    auto images = captured_monitors();
    for (auto _ : state) {
        auto canvas = compose(images);
        auto encoded = platform::encode_jpeg(canvas.rgb_view()).release_value();
        benchmark::DoNotOptimize(encoded.bytes().data());
    }
}

// TurboJPEG alone on the finished frame as packed RGB, with the same settings.
void BareTurboJpegEncode(benchmark::State& state)
{
    auto canvas = compose(captured_monitors());
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(canvas.width()) * canvas.height() * 3);
    for (std::size_t i = 0; i < std::size_t(canvas.width()) * canvas.height(); ++i)
        rgb.insert(rgb.end(), canvas.pixels() + i * 4, canvas.pixels() + i * 4 + 3);
    tjhandle handle = tjInitCompress();
    for (auto _ : state) {
        unsigned char* data = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, rgb.data(), int(canvas.width()), 0, int(canvas.height()), TJPF_RGB, &data, &size,
            TJSAMP_444, platform::JPEG_QUALITY, 0);
        benchmark::DoNotOptimize(data);
        tjFree(data);
    }
    tjDestroy(handle);
}

engine::CaptureServices shot_services()
{
    static auto store = [] {
        auto settings = std::make_shared<platform::SettingsStore>(shot_root() / "config.json");
        settings->set("savePath", (shot_root() / "shots").string());
        return settings;
    }();
    return { [] { return Result<std::shared_ptr<platform::SettingsStore>>(store); }, screen(), platform::real_clock() };
}

void WholeShot(benchmark::State& state)
{
    auto services = shot_services();
    for (auto _ : state) {
        auto outcome = engine::capture_screens(services);
        if (outcome.is_error())
            state.SkipWithError(outcome.error().message().c_str());
    }
}

BENCHMARK(Capture)->Unit(benchmark::kMillisecond);
BENCHMARK(Compose)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertAndEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(Write)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposeConvertEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BareTurboJpegEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(WholeShot)->Unit(benchmark::kMillisecond);

class CollectingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

long peak_rss_kib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}

int main(int argc, char** argv)
{
    // Peak memory of one shot, measured first, while the process's high-water mark is still
    // that of the prepared frames alone.
    screen();
    auto services = shot_services();
    long before = peak_rss_kib();
    auto outcome = engine::capture_screens(services);
    long after = peak_rss_kib();
    if (outcome.is_error()) {
        std::fprintf(stderr, "shot failed: %s\n", outcome.error().message().c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double canvas_mib = double(WIDTH) * 2 * HEIGHT * 4 / (1024 * 1024);
    std::printf("\nPeak memory growth of one shot: %.1f MiB (RGBA canvas %.1f MiB, one monitor image %.1f MiB)\n",
        double(after - before) / 1024, canvas_mib, canvas_mib / 2);
    auto& ms = reporter.milliseconds;
    if (ms.count("ComposeConvertEncode") && ms.count("BareTurboJpegEncode"))
        std::printf("Compose + convert + encode / bare TurboJPEG encode: %.3f (goal <= 1.25)\n",
            ms["ComposeConvertEncode"] / ms["BareTurboJpegEncode"]);
    if (ms.count("WholeShot"))
        std::printf("A due second's whole work: %.1f ms (goal well under 100 ms)\n", ms["WholeShot"]);
    std::error_code ignored;
    fs::remove_all(shot_root(), ignored);
    return 0;
}
