"""Eyes and hands on the headless GNOME Shell through Mutter's own D-Bus API, beside the
portal: one RemoteDesktop session whose ScreenCast records the primary monitor. The tests
answer the desktop's dialog with it, as a user would with the pointer."""

import os
import subprocess
import tempfile
import time

from gi.repository import Gio, GLib

BTN_LEFT = 0x110
KEYSYMS = {"Escape": 0xff1b, "Tab": 0xff09, "Return": 0xff0d, "space": 0x20, "Alt_L": 0xffe9, "F4": 0xffc1}


class MutterRemote:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        rd_path = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                            "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
        self.rd_path = rd_path
        session_id = self.call("org.gnome.Mutter.RemoteDesktop", rd_path, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session", "SessionId")), "(v)")[0]
        sc_path = self.call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                            "CreateSession", GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                            "(o)")[0]
        self.stream = self.call("org.gnome.Mutter.ScreenCast", sc_path, "org.gnome.Mutter.ScreenCast.Session",
                                "RecordMonitor", GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 1)})), "(o)")[0]
        self.node = None

        def on_added(_conn, _sender, _path, _iface, _signal, params):
            self.node = params.unpack()[0]
        self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                                  "PipeWireStreamAdded", self.stream, None, Gio.DBusSignalFlags.NONE, on_added)
        self.rd("Start")
        context = GLib.MainContext.default()
        while self.node is None:
            context.iteration(True)

    def call(self, name, path, interface, method, args=None, reply=None):
        result = self.bus.call_sync(name, path, interface, method, args,
                                    GLib.VariantType.new(reply) if reply else None, Gio.DBusCallFlags.NONE, 30000, None)
        return result.unpack() if result else None

    def rd(self, method, args=None):
        return self.call("org.gnome.Mutter.RemoteDesktop", self.rd_path, "org.gnome.Mutter.RemoteDesktop.Session",
                         method, args)

    def click(self, x, y):
        self.rd("NotifyPointerMotionAbsolute", GLib.Variant("(sdd)", (self.stream, float(x), float(y))))
        # A GTK 4 window loses a press that comes in the frame of the pointer's arrival: the
        # press waits for a frame drawn with the pointer there.
        time.sleep(0.3)
        self.rd("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, True)))
        self.rd("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, False)))

    def key(self, combination):
        """Presses the keys of a combination ("Alt_L+F4") in order and lets them go."""
        names = combination.split("+")
        for name in names:
            self.rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS[name], True)))
        for name in reversed(names):
            self.rd("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS[name], False)))

    def screen(self):
        """The primary monitor's pixels now: (width, height, RGB bytes)."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "frame.rgb")
            subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={self.node}", "num-buffers=1",
                                   "always-copy=true", "!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                                   "filesink", f"location={path}"], capture_output=True, check=True)
            with open(path, "rb") as source:
                data = source.read()
        return data
