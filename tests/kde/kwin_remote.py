"""Eyes and hands on the headless KWin: pictures of the whole desktop through KWin's
ScreenShot2 D-Bus API (the session lets it answer without asking), pointer clicks through
KWin's fake-input protocol (the helper named by KDE_INPUT). The tests answer the desktop's
dialog with them, as a user would with the pointer."""

import os
import subprocess
import threading

from gi.repository import Gio, GLib


class KWinRemote:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def screen(self):
        """(width, height, stride, BGRA bytes) of every output together."""
        read_end, write_end = os.pipe()
        chunks = []

        def drain():
            # KWin writes the picture after it answers; read as it comes, the pipe being small.
            with os.fdopen(read_end, "rb") as source:
                while True:
                    data = source.read(1 << 20)
                    if not data:
                        return
                    chunks.append(data)

        reader = threading.Thread(target=drain)
        reader.start()
        fds = Gio.UnixFDList.new()
        fds.append(write_end)
        os.close(write_end)
        try:
            reply, _ = self.bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
                GLib.Variant("(a{sv}h)", ({}, 0)), GLib.VariantType.new("(a{sv})"), Gio.DBusCallFlags.NONE, 30000,
                fds, None)
        finally:
            # The reader ends when every write end is closed: KWin's and the list's copy.
            for fd in fds.steal_fds():
                os.close(fd)
        reader.join()
        results = reply.unpack()[0]
        # QImage's 32-bit formats (RGB32, ARGB32, ARGB32 premultiplied): BGRA in memory.
        assert results["format"] in (4, 5, 6), results
        return results["width"], results["height"], results["stride"], b"".join(chunks)

    def pixel(self, x, y, shot=None):
        width, height, stride, data = shot or self.screen()
        at = y * stride + x * 4
        blue, green, red = data[at:at + 3]
        return red, green, blue

    def click(self, x, y):
        subprocess.run([os.environ["KDE_INPUT"], "click", str(x), str(y)], check=True)
