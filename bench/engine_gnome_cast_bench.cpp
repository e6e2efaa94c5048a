// Recording a busy screen (a window redrawing 800x600 thirty times a second) through a
// screen cast on the real headless GNOME Shell (tests/gnome/gnome_session.sh, started around
// this program): gnome-shell's CPU per second, and the capture's (this process: the
// program's PipeWire stream code and one shot a second stored as the capture task stores
// it), with the stream taking every frame mutter sends (as before the cap) and at most one a
// second, side by side in one run; and the capture's CPU per shot. Mutter's own ScreenCast
// API (tests/gnome/mutter_remote.py) gives the stream here: the portal hands the program the
// same one, after a dialog a benchmark cannot answer. Prints the figures; asserts nothing.

#include "engine/capture.h"
#include "platform/linux/pipewire_cast.h"
#include "shell/settings_store.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string SOURCE = QUENLORY_SOURCE_DIR;
constexpr auto MEASURED = 20s;

// A helper program whose first output line is read; ended by its pid.
class Helper {
public:
    explicit Helper(const std::string& command)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[256] = {};
        if (m_out && std::fgets(line, sizeof line, m_out))
            m_line = line;
    }
    ~Helper()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
    }
    const std::string& line() const { return m_line; }

private:
    pid_t m_pid { -1 };
    FILE* m_out { nullptr };
    std::string m_line;
};

double own_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// utime + stime of a process of the session, in seconds.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

platform::UniqueFd pipewire_socket()
{
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/pipewire-0", std::getenv("XDG_RUNTIME_DIR"));
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

// The cast's one monitor as the capture task sees it.
class CastScreens final : public platform::ScreenSource {
public:
    CastScreens(platform::PipeWireCast& cast, std::uint32_t width, std::uint32_t height)
        : m_cast(cast), m_width(width), m_height(height) { }

    Result<std::vector<std::unique_ptr<platform::Monitor>>> monitors() override
    {
        std::vector<std::unique_ptr<platform::Monitor>> list;
        list.push_back(std::make_unique<CastMonitor>(*this));
        return list;
    }

private:
    class CastMonitor final : public platform::Monitor {
    public:
        explicit CastMonitor(CastScreens& screens) : m_screens(screens) { }
        Result<std::int32_t> x() const override { return 0; }
        Result<std::int32_t> y() const override { return 0; }
        Result<std::uint32_t> width() const override { return m_screens.m_width; }
        Result<std::uint32_t> height() const override { return m_screens.m_height; }
        Result<platform::RgbaImage> capture() override { return m_screens.m_cast.frame(0, m_screens.m_width, m_screens.m_height, 5s); }

    private:
        CastScreens& m_screens;
    };

    platform::PipeWireCast& m_cast;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

struct Figures {
    double shell_ms_per_second { 0 };
    double capture_ms_per_second { 0 };
    double capture_ms_per_shot { 0 };
    double stream_ms_per_second { 0 }; // the capture's CPU outside the shots
    bool ok { false };
};

Figures fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return {};
}

Figures measure_idle(pid_t shell)
{
    std::this_thread::sleep_for(2s);
    double start = process_cpu_seconds(shell);
    std::this_thread::sleep_for(MEASURED);
    return { (process_cpu_seconds(shell) - start) * 1000 / double(MEASURED.count()), 0, 0, 0, true };
}

Figures measure_recording(pid_t shell, platform::PipeWireCast::Frames frames, const std::filesystem::path& folder)
{
    Helper remote("/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" + SOURCE + "/tests/gnome\"); "
        "from mutter_remote import MutterRemote; import signal; print(MutterRemote().node, flush=True); signal.pause()'");
    if (remote.line().empty())
        return fail("no stream from mutter");
    std::uint32_t node = std::uint32_t(std::stoul(remote.line()));
    auto cast = platform::PipeWireCast::open(pipewire_socket(), { node }, frames);
    if (cast.is_error())
        return fail(cast.error().message());
    auto size = cast.value()->frame_size(0, 10s);
    if (size.is_error())
        return fail(size.error().message());
    CastScreens screens(*cast.value(), size.value().first, size.value().second);
    auto store = std::make_shared<platform::SettingsStore>(folder / "config.json");
    store->set("savePath", (folder / "shots").string());
    engine::CaptureServices services { [store]() -> Result<std::shared_ptr<platform::SettingsStore>> { return store; },
        screens, platform::real_clock() };
    std::this_thread::sleep_for(2s);

    double shell_start = process_cpu_seconds(shell);
    double own_start = own_cpu_seconds();
    double shots_cpu = 0;
    int shots = 0;
    auto begin = std::chrono::steady_clock::now();
    // One shot a second, and the stream's own work between.
    for (auto next = begin; next < begin + MEASURED; next += 1s) {
        std::this_thread::sleep_until(next);
        double before = own_cpu_seconds();
        if (auto shot = engine::capture_screens(services); shot.is_error())
            return fail(shot.error().message());
        shots_cpu += own_cpu_seconds() - before;
        ++shots;
    }
    std::this_thread::sleep_until(begin + MEASURED);
    double seconds = double(MEASURED.count());
    double own = own_cpu_seconds() - own_start;
    return { (process_cpu_seconds(shell) - shell_start) * 1000 / seconds, own * 1000 / seconds, shots_cpu * 1000 / shots,
        (own - shots_cpu) * 1000 / seconds, true };
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QUENLORY_GNOME_DIR")) {
        // Around this program: the desktop, in a namespace that ends with it.
        setenv("GNOME_MONITORS", "1920x1080", 1);
        std::string script = SOURCE + "/tests/gnome/gnome_session.sh";
        execl(script.c_str(), script.c_str(), "", argv[0], nullptr);
        std::perror("gnome_session.sh");
        return 1;
    }
    (void)argc;
    std::filesystem::path dir = std::getenv("QUENLORY_GNOME_DIR");
    pid_t shell = 0;
    std::ifstream(dir / "gnome-shell.pid") >> shell;
    Helper busy("/usr/bin/python3 " + SOURCE + "/bench/busy_window.py");
    if (busy.line().rfind("shown", 0) != 0) {
        std::fprintf(stderr, "the busy window did not show\n");
        return 1;
    }
    Figures idle = measure_idle(shell);
    Figures every = measure_recording(shell, platform::PipeWireCast::Frames::Every, dir / "every");
    Figures capped = measure_recording(shell, platform::PipeWireCast::Frames::OneASecond, dir / "capped");
    if (!every.ok || !capped.ok) {
        std::fprintf(stderr, "the screen cast did not run\n");
        return 1;
    }
    std::printf("gnome-shell CPU, busy screen recorded: %.0f ms/s at one frame a second; %.0f ms/s taking every frame "
                "(floor, as before); ratio %.2fx; %.0f ms/s with no cast\n",
        capped.shell_ms_per_second, every.shell_ms_per_second, capped.shell_ms_per_second / every.shell_ms_per_second,
        idle.shell_ms_per_second);
    std::printf("capture CPU (stream and one shot a second): %.2f ms/s at one frame a second; %.2f ms/s taking every "
                "frame (floor, as before); ratio %.2fx; per shot %.2f ms at one frame a second, %.2f ms taking every frame\n",
        capped.capture_ms_per_second, every.capture_ms_per_second, capped.capture_ms_per_second / every.capture_ms_per_second,
        capped.capture_ms_per_shot, every.capture_ms_per_shot);
    std::printf("stream CPU outside the shots: %.2f ms/s at one frame a second; %.2f ms/s taking every frame (floor, as "
                "before); ratio %.2fx\n",
        capped.stream_ms_per_second, every.stream_ms_per_second, capped.stream_ms_per_second / every.stream_ms_per_second);
    return 0;
}
