"""The capture task of the real program: a shot of all monitors at a due second once the
settings hold savePath, its tick line, and "refresh-timeline" reaching the page."""

import calendar
import os
import re
import struct
import subprocess
import time
import unittest

import harness

INTERVAL_SECS = 30  # the program's interval until the page sends one
SHOT_NAME = re.compile(r"^(\d{2})-(\d{2})-(\d{2})\.jpg$")


def jpeg_size(path):
    """(width, height) from the frame header."""
    with open(path, "rb") as source:
        data = source.read()
    at = 2
    while at + 4 <= len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xC3:
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise AssertionError("no frame header in " + path)


def shots_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.join(folder, name) for name in names if SHOT_NAME.match(name)]
    return found


def unix_second(path):
    """The shot's time in the desktop's time zone (UTC) as Unix seconds."""
    day = os.path.basename(os.path.dirname(path))
    hours, minutes, seconds = SHOT_NAME.match(os.path.basename(path)).groups()
    parsed = time.strptime(f"{day} {hours}:{minutes}:{seconds}", "%Y-%m-%d %H:%M:%S")
    return calendar.timegm(parsed)


class CaptureTest(unittest.TestCase):
    def test_shot_of_all_monitors_is_stored_at_a_due_second(self):
        with harness.Desktop(width=2200, height=1200) as desktop:
            # Two monitors with a gap: the shot spans their bounding box, 2100 x 1100.
            desktop.run(["xrandr", "--setmonitor", "A", "1000/264x800/211+0+0", "screen"], check=True)
            desktop.run(["xrandr", "--setmonitor", "B", "800/211x600/158+1300+500", "none"], check=True)
            shots = os.path.join(desktop.root, "shots", "not", "there", "yet")
            desktop.write_config({"savePath": shots})

            session = harness.Session(desktop)
            try:
                session.wait_for_page()
                session.execute(
                    "window.__refreshes = [];"
                    "window.__QUENLORY__.listen('refresh-timeline', e => window.__refreshes.push(e.payload));")

                found = harness.wait_for(lambda: shots_under(shots), timeout=INTERVAL_SECS * 2 + 30,
                                         message="a stored shot")
                shot = found[0]
                self.assertEqual(jpeg_size(shot), (2100, 1100))
                # Nothing half-written or temporary beside the shots.
                for folder, _, names in os.walk(shots):
                    for name in names:
                        self.assertRegex(name, SHOT_NAME)

                refreshes = harness.wait_for(lambda: session.execute("return window.__refreshes"),
                                             timeout=INTERVAL_SECS + 10, message="refresh-timeline")
                self.assertIsNone(refreshes[0])
            finally:
                session.close()

            stdout, stderr = desktop.program_output()
            ticks = re.findall(r"^Tick: capturing screen at (\d{2}):(\d{2}):(\d{2})\.\.\.$", stdout, re.M)
            self.assertTrue(ticks, stdout)
            self.assertNotIn("Failed to capture screens", stderr)
            # The shot is named by the clock read after the monitor listing: the due second
            # itself or a moment later.
            second = unix_second(shot)
            due = second - second % INTERVAL_SECS
            self.assertLessEqual(second - due, 2)
            day_seconds = due % 86400
            self.assertIn((f"{day_seconds // 3600:02d}", f"{day_seconds // 60 % 60:02d}", f"{day_seconds % 60:02d}"),
                          ticks)

    def test_nothing_of_the_record_is_readable_by_another_user(self):
        if os.geteuid() != 0 or not os.path.exists("/usr/bin/setpriv"):
            self.skipTest("reading as another user needs root and setpriv")

        def nobody_reads(path):
            reader = "/bin/ls" if os.path.isdir(path) else "/bin/cat"
            return subprocess.run(["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                   reader, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

        with harness.Desktop() as desktop:
            # The folders above the record are open to all, as a home folder often is.
            os.chmod(desktop.root, 0o755)
            shots = os.path.join(desktop.root, "shots")
            journal = os.path.join(desktop.root, "journal.db")
            desktop.write_config({"savePath": shots})
            previous = os.umask(0o022)
            try:
                session = harness.Session(desktop)
            finally:
                os.umask(previous)
            try:
                session.wait_for_page()
                self.assertEqual(session.invoke("update_db_path", {"path": journal}), {"ok": None})
                self.assertEqual(session.invoke("save_reminder", {"reminder": {
                    "id": 0, "date": "2026-12-21", "minute": 60, "content": "私人", "is_completed": False}}),
                    {"ok": 1})
                shot = harness.wait_for(lambda: shots_under(shots), timeout=INTERVAL_SECS * 2 + 30,
                                        message="a stored shot")[0]
            finally:
                session.close()
            day = os.path.dirname(shot)
            for path, mode in ((shots, 0o700), (day, 0o700), (shot, 0o600), (journal, 0o600)):
                self.assertEqual(os.stat(path).st_mode & 0o777, mode, path)
            self.assertTrue(nobody_reads(desktop.root), "the check reads what is open to all")
            for path in (shots, day, shot, journal):
                self.assertFalse(nobody_reads(path), path)


if __name__ == "__main__":
    unittest.main()
