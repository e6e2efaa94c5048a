#pragma once

// A private X server (Xvfb) for the tests of the real capture path, with monitors made by
// `xrandr --setmonitor` and a root window painted with known colours.

#include "support/x_server.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class Xvfb {
public:
    struct Rect {
        int x;
        int y;
        int width;
        int height;
        std::array<std::uint8_t, 3> colour;
    };

    // Starts a server of the given size on a free display; nothing when Xvfb cannot run.
    static std::unique_ptr<Xvfb> start(int width, int height, std::vector<std::string> options = {})
    {
        std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args { "Xvfb", "-displayfd", "{fd}", "-screen", "0", size, "-noreset", "-nolisten", "tcp" };
        args.insert(args.end(), options.begin(), options.end());
        auto [pid, display] = launch_x_server(args);
        if (pid < 0)
            return nullptr;
        auto server = std::unique_ptr<Xvfb>(new Xvfb(pid, width, height));
        if (display.empty())
            return nullptr;
        server->m_display = display;
        return server;
    }

    ~Xvfb()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }

    const std::string& display() const { return m_display; }

    // Runs a shell command against this display; true when it succeeded.
    bool run(const std::string& command) const
    {
        return std::system(("DISPLAY=" + m_display + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool set_monitor(const std::string& name, int width, int height, int x, int y, bool first) const
    {
        // The first monitor claims the output, which removes the automatic whole-screen one.
        std::string geometry = std::to_string(width) + "/100x" + std::to_string(height) + "/100+" + std::to_string(x)
            + "+" + std::to_string(y);
        return run("xrandr --setmonitor " + name + " " + geometry + (first ? " screen" : " none"));
    }

    // Switches the server's one output off, as when every monitor is turned off; true when
    // no monitor is left. (xrandr then fails to shrink the screen, which does not matter.)
    bool switch_output_off() const
    {
        run("xrandr --output screen --off");
        return run("xrandr --listmonitors | grep -q '^Monitors: 0$'");
    }

    // Fills the root window with the background colour and the rectangles on it.
    void paint(std::array<std::uint8_t, 3> background, const std::vector<Rect>& rects) const
    {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(std::size_t(m_width) * m_height * 3);
        for (int i = 0; i < m_width * m_height; ++i)
            pixels.insert(pixels.end(), background.begin(), background.end());
        for (const Rect& rect : rects) {
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x)
                    std::copy(rect.colour.begin(), rect.colour.end(), pixels.begin() + (std::ptrdiff_t(y) * m_width + x) * 3);
        }
        char pattern[] = "/tmp/quenlory-root-XXXXXX";
        int fd = mkstemp(pattern);
        close(fd);
        std::filesystem::path file = std::string(pattern) + ".ppm";
        std::filesystem::rename(pattern, file);
        {
            std::ofstream out(file, std::ios::binary);
            out << "P6\n" << m_width << " " << m_height << "\n255\n";
            out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        }
        // ImageMagick sets the picture as the root window's background and leaves.
        run("display -window root " + file.string());
        std::filesystem::remove(file);
    }

private:
    Xvfb(pid_t pid, int width, int height) : m_pid(pid), m_width(width), m_height(height) { }

    pid_t m_pid;
    int m_width;
    int m_height;
    std::string m_display;
};
