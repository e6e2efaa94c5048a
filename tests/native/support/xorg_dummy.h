#pragma once

// A private Xorg server on the dummy video driver, for what Xvfb cannot do: its root grows and
// shrinks with the outputs xrandr switches on, sizes and places (DUMMY0 to DUMMY15). It runs
// as an unprivileged user in a user namespace of its own, so it takes no virtual terminal and
// no input device of the machine, with its own configuration only.

#include "support/temp_dir.h"
#include "support/x_server.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class XorgDummy {
public:
    // Starts a server on a free display; nothing when Xorg or its dummy driver is missing.
    static std::unique_ptr<XorgDummy> start(std::vector<std::string> options = {})
    {
        const char* xorg = "/usr/lib/xorg/Xorg";
        if (access(xorg, X_OK) != 0 || !std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so"))
            return nullptr;
        auto server = std::unique_ptr<XorgDummy>(new XorgDummy);
        write_text_file(server->m_dir / "xorg.conf", R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 4096
  EndSubSection
EndSection
)");
        std::filesystem::create_directories(server->m_dir / "xorg.conf.d");
        std::vector<std::string> args { "unshare", "--user", "--map-user=1000", "--map-group=1000", xorg, "-config",
            server->m_dir.file("xorg.conf"), "-configdir", server->m_dir.file("xorg.conf.d"), "-logfile",
            server->m_dir.file("xorg.log"), "-noreset", "-nolisten", "tcp", "-sharevts", "-novtswitch", "-displayfd", "{fd}" };
        args.insert(args.end(), options.begin(), options.end());
        // unshare without --fork becomes Xorg itself: the pid is the server's. Not the machine's
        // system bus either.
        auto [pid, display] = launch_x_server(args, { { "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent" } });
        server->m_pid = pid;
        if (pid < 0 || display.empty())
            return nullptr;
        server->m_display = display;
        return server;
    }

    ~XorgDummy()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    XorgDummy(const XorgDummy&) = delete;
    XorgDummy& operator=(const XorgDummy&) = delete;

    const std::string& display() const { return m_display; }

    // Runs an xrandr command line against this display; true when it succeeded. xrandr returns
    // once the server has made the change.
    bool xrandr(const std::string& arguments) const
    {
        return std::system(("DISPLAY=" + m_display + " xrandr " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

private:
    XorgDummy() = default;

    TempDir m_dir;
    pid_t m_pid { -1 };
    std::string m_display;
};
