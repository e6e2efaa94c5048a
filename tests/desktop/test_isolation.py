"""The tests' private desktop holds nothing of the machine's: its session bus activates no
service of the machine's own (a notification daemon or portal installed here would answer in
a test's stead), and every process started on it ends with it, also one that left its parent."""

import os
import subprocess
import unittest

import gi

import harness

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class PrivateDesktopTest(unittest.TestCase):
    def test_only_the_bus_itself_can_be_activated(self):
        with harness.Desktop() as desktop:
            connection = Gio.DBusConnection.new_for_address_sync(
                desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            try:
                names = connection.call_sync(
                    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "ListActivatableNames", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE,
                    10000, None).unpack()[0]
            finally:
                connection.close_sync(None)
            self.assertEqual(names, ["org.freedesktop.DBus"])

    def test_a_process_that_left_its_parent_ends_with_the_desktop(self):
        with harness.Desktop() as desktop:
            # A daemon's way: a new session, and the parent gone at once.
            started = subprocess.run(["setsid", "sh", "-c", "sleep 3600 >/dev/null 2>&1 & echo $!"],
                                     env=desktop.env, capture_output=True, text=True, check=True)
            pid = int(started.stdout)
            self.addCleanup(lambda: os.path.exists(f"/proc/{pid}") and os.kill(pid, 9))
            self.assertTrue(os.path.exists(f"/proc/{pid}"))
        harness.wait_for(lambda: not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split()[2] == "Z",
                         message="the process to end")


if __name__ == "__main__":
    unittest.main()
