"""Desktop notifications from the page: the test is the notification server on the bus."""

import unittest

import bus_services
import harness

START_NOTIFY = (
    "window.__notified = undefined;"
    "window.__QUENLORY__.invoke('plugin:notification|notify', arguments[0])"
    ".then(v => window.__notified = {ok: v}, e => window.__notified = {error: e});")


class NotificationTest(harness.ProgramTestCase):
    @classmethod
    def set_up_desktop(cls):
        cls.address = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]

    def notify(self, args):
        """Sends the call without waiting in WebDriver, so the server here can answer it."""
        self.session.execute(START_NOTIFY, args)
        return bus_services.wait_for(lambda: self.session.execute("return window.__notified"),
                                     message="the notify call's answer")

    def test_permission_is_always_granted(self):
        self.assertEqual(self.session.invoke("plugin:notification|is_permission_granted"), {"ok": True})
        self.assertEqual(self.session.invoke("plugin:notification|request_permission"), {"ok": "granted"})

    def test_the_server_receives_title_and_body(self):
        server = bus_services.NotificationServer(self.address)
        try:
            answer = self.notify({"title": "岚栖 提醒", "body": "喝水 \"now\"\nplease"})
            self.assertEqual(answer, {"ok": None})
            self.assertEqual(len(server.received), 1)
            sent = server.received[0]
            self.assertEqual((sent["summary"], sent["body"]), ("岚栖 提醒", "喝水 \"now\"\nplease"))
            self.assertEqual(sent["app_name"], "岚栖")
            self.assertEqual((sent["replaces_id"], sent["expire"]), (0, -1))

            # A body is optional; a title is not.
            self.assertEqual(self.notify({"title": "only a title"}), {"ok": None})
            self.assertEqual(server.received[1]["body"], "")
            self.assertEqual(self.notify({"body": "x"}),
                             {"error": "invalid args `title` for command `notify`: "
                                       "command notify missing required key title"})
            self.assertEqual(len(server.received), 2)
        finally:
            server.close()

    def test_the_icon_goes_by_name_and_as_pixels(self):
        # Run from the build folder the program is in no icon theme, so the name alone may
        # show a daemon's broken-image placeholder; the pixels let every daemon draw it.
        server = bus_services.NotificationServer(self.address)
        try:
            self.assertEqual(self.notify({"title": "t", "body": "b"}), {"ok": None})
            sent = server.received[0]
            self.assertEqual(sent["app_icon"], "quenlory")
            self.assertEqual(sent["hints"]["desktop-entry"], "quenlory")
            width, height, stride, has_alpha, bits, channels, data = sent["hints"]["image-data"]
            self.assertEqual((width, height, stride, has_alpha, bits, channels), (128, 128, 512, True, 8, 4))
            data = bytes(data)
            self.assertEqual(len(data), stride * height)

            def pixel(x, y):
                return tuple(data[y * stride + x * 4:y * stride + x * 4 + 4])
            # Outside the rounded tile: clear. The tile's blue beside the ring, opaque.
            self.assertLessEqual(pixel(0, 0)[3], 16)
            for x, y in ((14, 64), (113, 64), (64, 14)):
                red, green, blue, alpha = pixel(x, y)
                self.assertEqual(alpha, 255, (x, y))
                self.assertTrue(red <= 16 and 0x50 <= green <= 0x80 and blue >= 0xAE, (x, y, pixel(x, y)))
        finally:
            server.close()

    def test_without_a_server_the_call_fails(self):
        answer = self.notify({"title": "t", "body": "b"})
        self.assertIn("error", answer)
        self.assertTrue(answer["error"].startswith("Failed to show the notification: "), answer)

    def test_unknown_operation_is_not_found(self):
        self.assertEqual(self.session.invoke("plugin:notification|Notify", {"title": "t"}),
                         {"error": "Command plugin:notification|Notify not found"})


if __name__ == "__main__":
    unittest.main()
