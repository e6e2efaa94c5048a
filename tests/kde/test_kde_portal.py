"""The real program on the real headless KWin (tests/kde/kde_session.sh) through the real
ScreenCast portal (xdg-desktop-portal with xdg-desktop-portal-kde) and PipeWire: two virtual
outputs of 1920x1080 side by side. KDE's chooser ("Screen Sharing — Portal") is answered
once with the pointer through KWin's fake-input protocol; the next start is restored with
the kept token and no chooser. KWin's virtual backend paints without a GPU but never hands
its screen casts a frame, so every due second ends in the failure text and nothing is
stored. Runs inside the session's namespace (the CTest command starts it around this)."""

import os
import stat
import unittest

from kwin_remote import KWinRemote
from portal_test import APP_ID, PortalTest, Program, read, wait_for

DIR = os.environ["QUENLORY_KDE_DIR"]
NO_PICTURE = "Failed to capture screens: The screen cast sent no picture of monitor 1"
# The chooser as KWin places it, centred on the first output (KDE Plasma 5.27, two outputs):
# its ticked "Allow restoring on future sessions" box, its maximise button; maximised, the
# tiles of the two outputs (after Full Workspace and New Virtual Output), a point of each
# tile away from the pointer, the box, and Share.
TICKED = (167, 202, 221)
SELECTED = (197, 231, 248)
CHOOSER_BOX = (649, 748)
MAXIMISE = (1250, 285)
MAXIMISED_BOX = (17, 1020)
OUTPUT_TILES = [(804, 234), (1116, 234)]
TILE_SPOTS = [(760, 200), (1060, 200)]
SHARE = (1780, 1054)


def near(a, b, tolerance=6):
    return all(abs(int(x) - int(y)) <= tolerance for x, y in zip(a, b))


class TickingProgram(Program):
    """The program, its due seconds told by its output."""

    def ticks(self):
        return read(self.out).count("Tick: capturing screen")

    def failures(self):
        return [line for line in read(self.err).splitlines() if line.startswith("Failed to capture screens")]


class KdeScreenCastTest(PortalTest):
    FOLDER = DIR
    PROGRAM = TickingProgram

    def setUp(self):
        self.remote = KWinRemote()
        super().setUp()

    def streams_started(self):
        return read(os.path.join(DIR, "log", "xdg-desktop-portal-kde.log")).count("start streaming")

    def stored(self):
        found = []
        for folder, _, files in os.walk(self.shots):
            found += [os.path.join(folder, name) for name in files]
        return found

    def shows(self, point, colour):
        return near(self.remote.pixel(*point), colour)

    def answer_chooser(self):
        """Picks both outputs and shares, as a user does: maximised, the chooser shows every
        tile without scrolling."""
        wait_for(lambda: self.starts() == 1, "the portal asking the desktop")
        wait_for(lambda: self.shows(CHOOSER_BOX, TICKED), "the chooser", timeout=60)
        self.remote.click(*MAXIMISE)
        wait_for(lambda: self.shows(MAXIMISED_BOX, TICKED), "the chooser maximised", timeout=30)
        for tile, spot in zip(OUTPUT_TILES, TILE_SPOTS):
            self.remote.click(*tile)
            wait_for(lambda: self.shows(spot, SELECTED), f"the output at {tile} picked", timeout=30)
        self.remote.click(*SHARE)

    def chooser_shown(self):
        shot = self.remote.screen()
        return any(near(self.remote.pixel(*point, shot), TICKED) for point in (CHOOSER_BOX, MAXIMISED_BOX))

    def test_chooser_once_then_no_picture_each_due_second(self):
        program = self.start_program()
        self.answer_chooser()
        token = os.path.join(os.environ["XDG_STATE_HOME"], APP_ID, "screencast-restore-token")
        wait_for(lambda: os.path.exists(token) and os.path.getsize(token) > 0, "the restore token")
        self.assertEqual(stat.S_IMODE(os.stat(token).st_mode), 0o600)
        wait_for(lambda: self.streams_started() == 2, "a stream of each output")

        # Each due second, the one the chooser was shown in and the next: the failure text.
        wait_for(lambda: len(program.failures()) >= 2, "the failure text of two due seconds")
        self.assertEqual(program.failures(), [NO_PICTURE] * 2)
        self.assertEqual(program.ticks(), len(program.failures()))
        self.assertEqual(self.stored(), [])
        self.assertEqual(self.starts(), 1)

        # Quit and started again: restored with the kept token, nobody clicking.
        program.stop()
        again = self.start_program()
        wait_for(lambda: again.failures() or (self.starts() == 2 and self.chooser_shown()),
                 "the next start's first due second")
        self.assertFalse(self.chooser_shown(), "the chooser asked again")
        self.assertEqual(again.failures(), [NO_PICTURE])
        self.assertEqual(self.starts(), 2)
        self.assertEqual(self.streams_started(), 4)
        self.assertEqual(self.stored(), [])
        self.assertEqual(stat.S_IMODE(os.stat(token).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
