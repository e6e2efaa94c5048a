"""The real program recording on the real headless GNOME Shell (tests/gnome/gnome_session.sh)
through the real ScreenCast portal (xdg-desktop-portal with xdg-desktop-portal-gnome) and
PipeWire: two virtual monitors side by side (1920x1080, 1280x1024) under a spanned wallpaper
of two colours, one per monitor. The desktop's "Screen Share" dialog is answered once with
the pointer through Mutter's RemoteDesktop API; after that neither a resume nor a restart
asks again. Runs inside the session's namespace (the CTest command starts it around this)."""

import json
import os
import stat
import subprocess
import time
import unittest

from gi.repository import Gio, GLib

from mutter_remote import MutterRemote
from portal_test import APP_ID, PortalTest, Program, read, wait_for

DIR = os.environ["QUENLORY_GNOME_DIR"]
LEFT, RIGHT = (0xc8, 0x32, 0x14), (0x1e, 0x96, 0x50)
# The monitors as the session makes them, in desktop coordinates.
MONITORS = [(0, 0, 1920, 1080, LEFT), (1920, 0, 1280, 1024, RIGHT)]
# The dialog, centred on the program's window on the primary monitor: its two monitor rows
# and its Share button (GNOME 43).
ROWS = [(790, 581), (790, 637)]
SHARE = (1172, 429)
SHARE_BUTTON = (1150, 429)


def log(name):
    return read(os.path.join(DIR, "log", name))


def near(a, b, tolerance=24):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


def jpeg_pixels(path):
    """(width, height, RGB bytes) of a stored shot, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True).stdout
    width, height = map(int, size.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, data


def pixel(image, x, y):
    width, _, data = image
    at = (y * width + x) * 3
    return tuple(data[at:at + 3])


class TrayProgram(Program):
    """The program with its tray item on the session bus (GNOME has no tray host; the test
    clicks the item's menu as a host would)."""

    def __init__(self, folder, run):
        super().__init__(folder, run)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(self, name, path, interface, method, args=None, reply=None):
        result = self.bus.call_sync(name, path, interface, method, args,
                                    GLib.VariantType.new(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result else None

    def tray(self):
        names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          None, "(as)")[0]
        return next((n for n in names if n.startswith(f"org.kde.StatusNotifierItem-{self.process.pid}-")), None)

    def click_menu(self, index):
        item = wait_for(self.tray, "the program's tray item")
        _, (_, _, children) = self.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                        GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        self.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (children[index][0], "clicked", GLib.Variant("i", 0), 0)))

    def errors(self):
        with open(self.err, encoding="utf-8", errors="replace") as source:
            return source.read()


def program_streams(pid):
    """The program's video streams in PipeWire (pw-dump): the negotiated format of each."""
    for _ in range(20):
        try:
            # A dump taken while objects come and go can come out cut short: taken again.
            dump = json.loads(subprocess.run(["pw-dump"], capture_output=True, text=True, check=True).stdout or "[]")
            break
        except ValueError:
            time.sleep(0.1)
    else:
        raise AssertionError("pw-dump gave no JSON")
    clients = {o["id"] for o in dump if o.get("type") == "PipeWire:Interface:Client"
               and int(o.get("info", {}).get("props", {}).get("application.process.id", 0) or 0) == pid}
    streams = []
    for o in dump:
        props = o.get("info", {}).get("props", {})
        if o.get("type") == "PipeWire:Interface:Node" and props.get("media.class") == "Stream/Input/Video" \
                and props.get("client.id") in clients:
            streams.append((o.get("info", {}).get("params", {}).get("Format") or [None])[0])
    return streams


def rate(fraction):
    return fraction["num"] / fraction["denom"] if fraction and fraction.get("denom") else None


class GnomeScreenCastTest(PortalTest):
    FOLDER = DIR
    PROGRAM = TrayProgram

    def setUp(self):
        self.remote = MutterRemote()
        # The shell opens on the overview; Escape shows the desktop.
        self.remote.key("Escape")
        super().setUp()

    def stored(self):
        found = []
        for folder, _, files in os.walk(self.shots):
            found += [os.path.join(folder, name) for name in files if name.endswith(".jpg")]
        return sorted(found)

    def screen_pixel(self, point):
        width = 1920
        data = self.remote.screen()
        at = (point[1] * width + point[0]) * 3
        return tuple(data[at:at + 3])

    def answer_dialog(self):
        """Picks both monitors and shares, as a user does: Share can be clicked once every
        row was picked."""
        wait_for(lambda: self.starts() == 1, "the portal asking the desktop")
        wait_for(lambda: near(self.screen_pixel(SHARE_BUTTON), (144, 183, 231), 40), "the Screen Share dialog",
                 timeout=60)
        for row in ROWS:
            self.remote.click(*row)
        wait_for(lambda: not near(self.screen_pixel(SHARE_BUTTON), (144, 183, 231), 10), "Share enabled", timeout=30)
        self.remote.click(*SHARE)

    def test_recording_on_gnome(self):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.background", "picture-options", "spanned"], check=True)
        wallpaper = os.path.join(DIR, "wallpaper.png")
        subprocess.run(["convert", "-size", "1920x1080", "xc:#%02x%02x%02x" % LEFT, "-size", "1280x1080",
                        "xc:#%02x%02x%02x" % RIGHT, "+append", wallpaper], check=True)
        for key in ("picture-uri", "picture-uri-dark"):
            subprocess.run(["gsettings", "set", "org.gnome.desktop.background", key, "file://" + wallpaper], check=True)

        program = self.start_program()
        self.answer_dialog()
        first = wait_for(self.stored, "a shot after the dialog was answered")
        token = os.path.join(os.environ["XDG_STATE_HOME"], APP_ID, "screencast-restore-token")
        self.assertEqual(stat.S_IMODE(os.stat(token).st_mode), 0o600)
        # The dialog belonged to the program's window.
        self.assertFalse("Failed to associate portal window with parent window" in log("xdg-desktop-portal-gnome.log"),
                         "xdg-desktop-portal-gnome could not tie the dialog to the program's window")

        # One frame a second at most, as agreed with mutter (which offers up to 60).
        streams = wait_for(lambda: [s for s in program_streams(program.process.pid) if s] or None, "the program's streams")
        self.assertEqual(len(streams), 2, streams)
        for stream in streams:
            self.assertLessEqual(rate(stream["framerate"]), 1, stream)
            self.assertIsNotNone(rate(stream.get("maxFramerate")), stream)
            self.assertLessEqual(rate(stream["maxFramerate"]), 1, stream)

        # The window closed (it hides): the next shot shows the wallpaper on both monitors.
        self.remote.key("Alt_L+F4")
        shots = wait_for(lambda: self.stored() if len(self.stored()) > len(first) else None, "a shot after the window hid")
        image = jpeg_pixels(shots[-1])
        self.assertEqual(image[:2], (3200, 1080))
        for x, y, width, height, colour in MONITORS:
            for px, py in [(x + 4, y + height - 5), (x + width - 5, y + height - 5), (x + width // 2, y + height * 3 // 4),
                           (x + width - 5, y + 60)]:
                self.assertTrue(near(pixel(image, px, py), colour), (px, py, pixel(image, px, py)))
        for px, py in [(1924, 1028), (3195, 1075), (2560, 1050)]:
            self.assertTrue(near(pixel(image, px, py), (0, 0, 0)), (px, py, pixel(image, px, py)))

        # Paused: the cast is closed, no stream of the program is left.
        program.click_menu(1)
        wait_for(lambda: not program_streams(program.process.pid), "the cast closed on pause")
        # Resumed: at the next due second, with the kept token and no dialog (nobody clicks).
        program.click_menu(1)
        wait_for(lambda: len(program_streams(program.process.pid)) == 2, "the cast restored on resume")
        self.assertEqual(self.starts(), 2)

        # Quit and started again: restored without a dialog.
        program.click_menu(2)
        program.process.wait()
        again = self.start_program()
        wait_for(lambda: len(program_streams(again.process.pid)) == 2, "the cast restored on the next start")
        self.assertEqual(self.starts(), 3)
        self.assertEqual(stat.S_IMODE(os.stat(token).st_mode), 0o600)
        for run in self.programs:
            self.assertNotIn("Failed to capture screens", run.errors())


if __name__ == "__main__":
    unittest.main()
