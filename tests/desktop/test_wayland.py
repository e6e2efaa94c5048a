"""The real program on a headless Wayland desktop (sway, three outputs, an Xwayland DISPLAY
beside WAYLAND_DISPLAY): its window shows, the page works, and a due second stores a shot of
every output captured through Wayland; shown again from the tray it is dark from its first frame."""

import json
import os
import re
import subprocess
import threading
import time
import unittest

import bus_services
import harness
import wayland_desktop
import wayland_filter
from test_capture import INTERVAL_SECS, jpeg_size, shots_under

TITLE = harness.TITLE


def x11_windows(desktop):
    """The program's windows on the session's Xwayland server."""
    return harness.Desktop.windows(desktop, TITLE)


class WaylandProgramTest(unittest.TestCase):
    def test_window_page_and_a_shot_of_every_output(self):
        with wayland_desktop.WaylandDesktop() as desktop:
            shots = os.path.join(desktop.root, "shots")
            desktop.write_config({"savePath": shots})
            session = harness.Session(desktop)
            try:
                session.wait_for_page()
                self.assertEqual(session.invoke("get_pause_state"), {"ok": False})
                # GTK takes WAYLAND_DISPLAY over DISPLAY: the window is a Wayland client's.
                harness.wait_for(lambda: (TITLE, "xdg_shell") in desktop.windows(), message="the window on sway")

                found = harness.wait_for(lambda: shots_under(shots), timeout=INTERVAL_SECS * 2 + 30,
                                         message="a stored shot")
            finally:
                session.close()

            stdout, stderr = desktop.program_output()
            self.assertNotIn("Failed to capture screens", stderr)
            self.assertRegex(stdout, re.compile(r"^Tick: capturing screen at \d{2}:\d{2}:\d{2}\.\.\.$", re.M))
            # The outputs' bounding box runs from (-400, 0) to (2304, 1248).
            self.assertEqual(jpeg_size(found[0]), (2704, 1248))
            image = wayland_desktop.read_jpeg_pixels(found[0])
            _, _, _, _, _, second = wayland_desktop.OUTPUTS[1]
            _, _, _, _, _, third = wayland_desktop.OUTPUTS[2]
            # The window fills the first output (sway tiles it); the other two show their colour.
            for x, y, colour in [(400 + 1300, 20, second), (400 + 2290, 750, second), (20, 790, third),
                                 (620, 1230, third), (200, 300, (0, 0, 0)), (1500, 1000, (0, 0, 0))]:
                self.assertTrue(wayland_desktop.near(wayland_desktop.pixel(image, x, y), colour),
                                (x, y, wayland_desktop.pixel(image, x, y)))
            window = [wayland_desktop.pixel(image, x, y) for x in range(420, 1660, 40) for y in range(20, 700, 40)]
            self.assertGreater(len(set(window)), 1, "the first output shows the program's window")


class PortalProgramTest(unittest.TestCase):
    """The real program where the compositor offers no screencopy (GNOME, KDE): the capture
    goes through the real ScreenCast portal front end and PipeWire, with the tests' ScreenCast
    backend standing in for the desktop's (this machine has no GPU for the real ones). Here the
    program cannot reach the compositor at all (WAYLAND_DISPLAY names no socket), so its window
    opens on Xwayland and only the portal can show the screen."""

    def run_program(self, positions):
        with wayland_desktop.WaylandDesktop(cast=True) as desktop:
            desktop.env["WAYLAND_DISPLAY"] = "wayland-absent"
            cast = os.path.join(desktop.session_dir, "cast")
            os.makedirs(cast, exist_ok=True)
            with open(os.path.join(cast, "positions"), "w") as out:
                out.write(positions)
            shots = os.path.join(desktop.root, "shots")
            desktop.write_config({"savePath": shots})

            def calls():
                with open(os.path.join(cast, "calls")) as source:
                    return [json.loads(line) for line in source]
            # A tray host, so that a close request hides the window rather than minimising it.
            host = bus_services.TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            session = harness.Session(desktop)
            try:
                session.wait_for_page()
                found = harness.wait_for(lambda: shots_under(shots), timeout=INTERVAL_SECS * 2 + 30,
                                         message="a stored shot")
                # Asked once, at the start of recording, for every monitor, kept until revoked;
                # the dialog belongs to the program's shown window.
                starts = [c for c in calls() if c["method"] == "Start"]
                self.assertEqual([c["prompted"] for c in starts], [True])
                self.assertEqual([starts[0]["parent_window"]], ["x11:%x" % w for w in x11_windows(desktop)])
                self.assertIn({"method": "SelectSources", "types": 1, "multiple": True, "persist_mode": 2,
                               "restore_data": False}, calls())
                token = os.path.join(desktop.env["XDG_STATE_HOME"], harness.APP_ID, "screencast-restore-token")
                self.assertEqual(os.stat(token).st_mode & 0o777, 0o600)

                # Paused: the session is closed. Resumed with the window hidden: opened again with
                # the kept token, no dialog, and no window to belong to.
                window = x11_windows(desktop)[0]
                desktop.send_close_request(window)
                bus_services.wait_for(lambda: not desktop.window_is_viewable(window), message="the window hidden")
                self.assertEqual(session.invoke("toggle_pause"), {"ok": True})
                harness.wait_for(lambda: {"method": "Close"} in calls(), message="the session closed on pause")
                self.assertEqual(session.invoke("toggle_pause"), {"ok": False})
                # At the next due second.
                harness.wait_for(lambda: len([c for c in calls() if c["method"] == "Start"]) == 2,
                                 timeout=INTERVAL_SECS * 2 + 30, message="the session opened again on resume")
                self.assertEqual([c["prompted"] for c in calls() if c["method"] == "Start"], [True, False])
                self.assertEqual([c for c in calls() if c["method"] == "Start"][1]["parent_window"], "")
            finally:
                session.close()
                host.close()

            stdout, stderr = desktop.program_output()
            self.assertNotIn("Failed to capture screens", stderr)
            self.assert_every_output_at_its_place(found[0])

    def assert_every_output_at_its_place(self, shot):
        self.assertEqual(jpeg_size(shot), (2704, 1248))
        image = wayland_desktop.read_jpeg_pixels(shot)
        for name, x, y, width, height, colour in wayland_desktop.OUTPUTS:
            for px, py in [(x + 400 + 5, y + 5), (x + 400 + width - 6, y + height - 6)]:
                self.assertTrue(wayland_desktop.near(wayland_desktop.pixel(image, px, py), colour),
                                (name, px, py, wayland_desktop.pixel(image, px, py)))
        for px, py in [(200, 300), (1500, 1000)]:
            self.assertTrue(wayland_desktop.near(wayland_desktop.pixel(image, px, py), (0, 0, 0)))

    def test_streams_placed_where_the_portal_says(self):
        self.run_program("")

    def test_streams_all_at_the_origin_placed_by_the_monitors_gdk_sees(self):
        self.run_program("origin")

    def test_streams_in_the_choosers_order_placed_by_the_monitors_their_nodes_name(self):
        """As on KDE: the program a Wayland client of a compositor without screencopy, and the
        streams without positions, in the order the user picked the monitors (not theirs),
        each node named after its output as KWin names them."""
        with wayland_desktop.WaylandDesktop(cast=True) as desktop:
            cast = os.path.join(desktop.session_dir, "cast")
            os.makedirs(cast, exist_ok=True)
            with open(os.path.join(cast, "positions"), "w") as out:
                out.write("picked")
            shots = os.path.join(desktop.root, "shots")
            desktop.write_config({"savePath": shots})
            filtered = wayland_filter.WaylandFilter(desktop.env["XDG_RUNTIME_DIR"], desktop.env["WAYLAND_DISPLAY"])
            try:
                desktop.env["WAYLAND_DISPLAY"] = filtered.name
                session = harness.Session(desktop)
                try:
                    session.wait_for_page()
                    harness.wait_for(lambda: (TITLE, "xdg_shell") in desktop.windows(), message="the window on sway")
                    found = harness.wait_for(lambda: shots_under(shots), timeout=INTERVAL_SECS * 2 + 30,
                                             message="a stored shot")
                finally:
                    session.close()
            finally:
                filtered.close()
            stdout, stderr = desktop.program_output()
            self.assertNotIn("Failed to capture screens", stderr)
            with open(os.path.join(cast, "calls")) as source:
                self.assertIn("Start", [json.loads(line)["method"] for line in source], "captured through the portal")
            self.assert_every_output_at_its_place(found[0])


def light_and_bare(ppm):
    """On a grid over a binary PPM of the first output: the share of light pixels (every
    channel 0xd0 or more) and the share showing the output's own colour (no window there)."""
    _, size, _, data = ppm.split(b"\n", 3)
    width, height = (int(field) for field in size.split())
    _, _, _, _, _, background = wayland_desktop.OUTPUTS[0]
    light = bare = total = 0
    for y in range(2, height, 8):
        for x in range(2, width, 8):
            at = (y * width + x) * 3
            pixel = tuple(data[at:at + 3])
            total += 1
            if min(pixel) >= 0xd0:
                light += 1
            elif wayland_desktop.near(pixel, background):
                bare += 1
    return light / total, bare / total


class WaylandReshowTest(unittest.TestCase):
    """The window hidden by a close request (a tray host is there) and shown again with the
    tray item's Activate, the dark palette chosen after a light start: every look at the
    first output, which sway gives the window, finds it dark from the map on. Hidden long
    enough that WebKit has let its last frame go, with the page busy as the window comes
    back: until the page paints, what shows is what the program paints."""

    LOOKERS = 3
    # WebKit lets a hidden view's last frame go some 10 s after it was hidden.
    HIDDEN_SECS = 20

    def test_the_window_shown_again_from_the_tray_is_dark_at_every_look(self):
        with wayland_desktop.WaylandDesktop() as desktop:
            desktop.write_config({"savePath": os.path.join(desktop.root, "shots"),
                                  "dbPath": os.path.join(desktop.root, "journal.db"), "theme": "light"})
            host = bus_services.TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            session = harness.Session(desktop)
            try:
                service = host.wait_for_item()
                session.wait_for_page()

                def press(testid):
                    harness.wait_for(lambda: session.execute(
                        "const e = document.querySelector(`[data-testid=\"${arguments[0]}\"]`);"
                        "if (e) e.click(); return !!e", testid), message=testid)
                press("settings")
                press("theme-dark")
                harness.wait_for(lambda: desktop.read_config().get("theme") == "dark", message="the dark theme stored")
                press("settings-close")
                harness.wait_for(lambda: (TITLE, "xdg_shell") in desktop.windows(), message="the window on sway")

                desktop.sway(f"[title=\"^{re.escape(TITLE)}$\"]", "kill")
                bus_services.wait_for(lambda: (TITLE, "xdg_shell") not in desktop.windows(), message="the window hidden")
                time.sleep(self.HIDDEN_SECS)

                _, _, _, width, height, _ = wayland_desktop.OUTPUTS[0]
                looks = []
                looking = threading.Event()
                looking.set()

                def look():
                    while looking.is_set():
                        shot = subprocess.run(["grim", "-g", f"0,0 {width}x{height}", "-t", "ppm", "-"],
                                              env=desktop.env, capture_output=True, check=True)
                        looks.append(light_and_bare(shot.stdout))

                # Several lookers side by side: a look every few milliseconds.
                lookers = [threading.Thread(target=look) for _ in range(self.LOOKERS)]
                for looker in lookers:
                    looker.start()
                # The page busy for 2 s, the window shown again while it is.
                busy = threading.Thread(target=session.execute, args=(
                    "const end = performance.now() + arguments[0]; while (performance.now() < end);", 2000))
                busy.start()
                try:
                    time.sleep(0.3)  # for the script to reach the web process
                    host.item_method(service, "Activate", 10, 10)
                    bus_services.wait_for(lambda: (TITLE, "xdg_shell") in desktop.windows(), message="the window back")
                    session.execute_async("const done = arguments[0];"
                                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
                    # The page has painted; some looks more at what stays.
                    painted = len(looks)
                    harness.wait_for(lambda: len(looks) >= painted + 2 * self.LOOKERS, message="looks after the paint")
                finally:
                    looking.clear()
                    for looker in lookers + [busy]:
                        looker.join()
            finally:
                session.close()
                host.close()

            shown = [light for light, bare in looks if bare < 0.99]
            self.assertTrue(shown, "no look found the window")
            # The dark page's light text is well under 1 %; a light frame is nearly all light.
            self.assertLess(max(shown), 0.02, f"a light look at the window: {looks}")
            self.assertEqual(looks[-1][1], 0, "the window fills the output")


if __name__ == "__main__":
    unittest.main()
