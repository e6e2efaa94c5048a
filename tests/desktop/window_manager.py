"""A real window manager (openbox) on the test's Xvfb display: the close request's minimise
needs one, since Xvfb alone has nobody to iconify a window."""

import os
import subprocess

import harness


def start(desktop):
    """Starts openbox on the desktop's display with a configuration of its own and waits
    until it manages the screen; the desktop ends it with its other processes."""
    config = os.path.join(desktop.root, "openbox-rc.xml")
    with open(config, "w") as out:
        out.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                  "<focus><focusNew>yes</focusNew></focus></openbox_config>\n")
    process = subprocess.Popen(["openbox", "--config-file", config], env=desktop.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.append(process)
    harness.wait_for(lambda: "window id" in desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                     message="openbox to manage the screen")
    return process


def wm_state(desktop, window):
    """'Normal', 'Iconic' or 'Withdrawn' (also when the window manager removed the property)."""
    out = desktop.run(["xprop", "-id", str(window), "WM_STATE"]).stdout
    for state in ("Normal", "Iconic"):
        if f"window state: {state}" in out:
            return state
    return "Withdrawn"


def restore(desktop, window):
    """What the taskbar or Alt+Tab does with a minimised window: activates it."""
    desktop.run(["xdotool", "windowactivate", str(window)])
