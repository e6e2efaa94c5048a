"""The real program on a headless Wayland desktop (sway, three outputs, an Xwayland DISPLAY
beside WAYLAND_DISPLAY): its window shows, the page works, and a due second stores a shot of
every output captured through Wayland."""

import os
import re
import unittest

import harness
import wayland_desktop
from test_capture import INTERVAL_SECS, jpeg_size, shots_under

TITLE = "岚栖 - 时间记录 v0.2.2"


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


if __name__ == "__main__":
    unittest.main()
