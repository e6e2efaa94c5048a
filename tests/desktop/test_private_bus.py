"""The tests' private session bus: it activates nothing of the machine's own, so a
notification daemon or portal installed here cannot answer in a test's stead."""

import unittest

import gi

import harness

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class PrivateBusTest(unittest.TestCase):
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


if __name__ == "__main__":
    unittest.main()
