#pragma once

// A private headless Wayland desktop (tests/wayland/session.sh) for the tests of the real
// Wayland capture paths: sway with three outputs of known places and colours, Xwayland, and
// optionally PipeWire with the portal front end. The session's variables are set in this
// process's environment while it runs.

#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

class WaylandSession {
public:
    struct Output {
        std::string name;
        int x;
        int y;
        int width;
        int height;
        std::array<std::uint8_t, 3> colour;
    };

    // The outputs as the session's sway configuration places and paints them.
    static const std::vector<Output>& outputs()
    {
        static const std::vector<Output> list {
            { "HEADLESS-1", 0, 0, 1280, 720, { 0xc8, 0x32, 0x14 } },
            { "HEADLESS-2", 1280, 0, 1024, 768, { 0x1e, 0x96, 0x50 } },
            { "HEADLESS-3", -400, 768, 640, 480, { 0x28, 0x46, 0xc8 } },
        };
        return list;
    }

    enum class With { Compositor, ScreenCast };

    // Starts the session; nothing (with the script's message on standard error) when it
    // cannot come up.
    static std::unique_ptr<WaylandSession> start(With with = With::Compositor)
    {
        auto session = std::unique_ptr<WaylandSession>(new WaylandSession);
#ifdef QUENLORY_CAST_SOURCE
        // The tests' ScreenCast backend starts this PipeWire source for every monitor.
        setenv("QUENLORY_CAST_SOURCE", QUENLORY_CAST_SOURCE, 1);
#endif
        std::string command = script() + " start " + session->m_dir.path().string() + (with == With::ScreenCast ? " --cast" : "");
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return nullptr;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            if (text.rfind("export ", 0) != 0)
                continue;
            auto equals = text.find('=');
            std::string name = text.substr(7, equals - 7);
            std::string value = text.substr(equals + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            session->m_vars[name] = value;
        }
        if (pclose(pipe) != 0 || !session->m_vars.count("WAYLAND_DISPLAY"))
            return nullptr;
        session->m_started = true;
        for (const auto& [name, value] : session->m_vars) {
            if (name != "XWAYLAND_DISPLAY")
                setenv(name.c_str(), value.c_str(), 1);
        }
        return session;
    }

    ~WaylandSession()
    {
        if (m_started)
            std::system((script() + " stop " + m_dir.path().string()).c_str());
    }

    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    const std::string& var(const std::string& name) const { return m_vars.at(name); }
    const std::filesystem::path& dir() const { return m_dir.path(); }

    // Runs a sway command (swaymsg) in this session; true when sway accepted it.
    bool sway(const std::string& command) const
    {
        return std::system(("SWAYSOCK=" + var("SWAYSOCK") + " swaymsg '" + command + "' >/dev/null 2>&1").c_str()) == 0;
    }

    // Waits until every output shows its own colour in every pixel, as after start (swaybg
    // repaints an output some time after a change of its scale); true when they do.
    bool wait_painted() const { return std::system((script() + " painted " + m_dir.path().string()).c_str()) == 0; }

private:
    WaylandSession() = default;

    static std::string script() { return std::string(QUENLORY_SOURCE_DIR) + "/tests/wayland/session.sh"; }

    TempDir m_dir;
    std::map<std::string, std::string> m_vars;
    bool m_started { false };
};
