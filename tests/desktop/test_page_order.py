"""What the page draws and in which order, in the real program: the start's layout before the
day's lists, the header together with the marks, the calendars of the statistics above every
dialog, the keyboard kept inside an open dialog, hover texts that go with their element, and a
start with a journal another program holds locked."""

import os
import shutil
import sqlite3
import subprocess
import threading
import unittest

import harness

SCHEMA = [
    "CREATE TABLE IF NOT EXISTS tags (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
    " parent_id INTEGER, color TEXT NOT NULL, FOREIGN KEY(parent_id) REFERENCES tags(id))",
    "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL,"
    " start_minute INTEGER NOT NULL, end_minute INTEGER NOT NULL, main_tag_id INTEGER NOT NULL,"
    " sub_tag_id INTEGER, content TEXT, FOREIGN KEY(main_tag_id) REFERENCES tags(id),"
    " FOREIGN KEY(sub_tag_id) REFERENCES tags(id))",
    "CREATE TABLE IF NOT EXISTS reminders (id INTEGER PRIMARY KEY AUTOINCREMENT, date TEXT NOT NULL,"
    " minute INTEGER NOT NULL, content TEXT NOT NULL, is_completed BOOLEAN NOT NULL DEFAULT 0)",
]


def write_journal(path, date, events):
    """A journal with one tag and the day's events, each (start, end) in logical minutes."""
    with sqlite3.connect(path) as db:
        for statement in SCHEMA:
            db.execute(statement)
        db.execute("INSERT INTO tags (name, parent_id, color) VALUES ('工作', NULL, '#34C759')")
        for start, end in events:
            db.execute("INSERT INTO events (date, start_minute, end_minute, main_tag_id, sub_tag_id, content)"
                       " VALUES (?, ?, ?, 1, NULL, '')", (date, start, end))
    os.sync()


def write_shots(folder, times, big=()):
    """One JPEG per clock time; those in big are large noisy images that take a while to read."""
    os.makedirs(folder, exist_ok=True)
    small = os.path.join(folder, "small.tmp")
    subprocess.run(["convert", "-size", "320x200", "xc:#2980b9", "-quality", "75", "jpg:" + small], check=True)
    for time in times:
        path = os.path.join(folder, time.replace(":", "-") + ".jpg")
        if time in big:
            subprocess.run(["convert", "-size", "2400x1500", "xc:gray", "+noise", "Random", "-quality", "95",
                            "jpg:" + path], check=True)
        else:
            shutil.copy(small, path)
    os.remove(small)


def window_box(desktop):
    """The main window's position and size on the screen, or None before it shows."""
    windows = desktop.windows(harness.TITLE)
    if not windows:
        return None
    info = dict(line.strip().split(": ", 1) for line in desktop.run(
        ["xwininfo", "-id", str(windows[0])]).stdout.splitlines() if ": " in line)
    return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
            int(info["Width"]), int(info["Height"]))


def screen_pixels(desktop, x, y, width, height):
    """The screen's pixels in a rectangle, as RGB bytes."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                          env=desktop.env, capture_output=True, check=True).stdout


def minute_of(time):
    hours, minutes, seconds = (int(part) for part in time.split(":"))
    minute = hours * 60 + minutes + seconds / 60 - 180
    return minute + 1440 if minute < 0 else minute


# Starts the page's script anew in the same window, after unmounting the page that runs, with a
# record of the page taken at every change of the document: the start as the program runs it,
# observed from its first step.
RESTART = """
const done = arguments[arguments.length - 1];
const root = document.querySelector('#app');
const script = document.querySelector('script[type="module"]').src;
root.__vue_app__.unmount();
document.documentElement.className = '';
const q = (css) => document.querySelectorAll(css).length;
window.__record = [];
const take = () => window.__record.push({
  setup: q('[data-testid="setup"]'), layout: q('[data-testid="main-layout"]'),
  marks: q('[data-testid="shot-mark"]'), blocks: q('[data-testid="event-block"]'),
  dark: document.documentElement.classList.contains('dark')});
window.__observer = new MutationObserver(take);
window.__observer.observe(document.documentElement, {subtree: true, childList: true, attributes: true,
                                                     attributeFilter: ['class']});
import(script + '?again').then(() => done(true), (error) => done(String(error)));
"""

# The previewed and pinned marks' positions, the header's title and badge, and the length of
# the image on view, taken at every change of the document: every state a frame can show.
CHANGES = """
window.__changes = [];
const text = (css) => document.querySelector(css)?.textContent.trim() ?? null;
const top = (css) => document.querySelector(css)?.style.top ?? null;
const take = () => window.__changes.push({
  previewed: top('[data-testid="previewed-mark"]'), pinned: top('[data-testid="pinned-mark"]'),
  title: text('[data-testid="main-title"]'), badge: text('[data-testid="shot-badge"]'),
  image: document.querySelector('[data-testid="preview-image"]')?.src.length ?? 0});
take();
window.__observer = new MutationObserver(take);
window.__observer.observe(document.documentElement, {subtree: true, childList: true, characterData: true,
                                                     attributes: true});
"""

# The element hit at the middle of the open custom-range calendar, with the page's inert parts
# counted as they are drawn: whether the calendar lies on top there.
CALENDAR_ON_TOP = """
const calendar = document.querySelector('[data-testid="start-calendar"]');
if (!calendar) return null;
const r = calendar.getBoundingClientRect();
const inert = [...document.querySelectorAll('[inert]')];
for (const element of inert) element.inert = false;
const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
for (const element of inert) element.inert = true;
return calendar.contains(hit);
"""


class PageOrderTest(unittest.TestCase):
    """One program on a day with shots and events; each test leaves the page as it found it."""

    SHOTS = ["08:00:07", "08:10:07", "09:00:00"]

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.class_desktop(cls)
        day = harness.logical_now(cls.desktop.env["TZ"]).strftime("%Y-%m-%d")
        cls.shots_dir = os.path.join(cls.desktop.root, "shots")
        write_shots(os.path.join(cls.shots_dir, day), cls.SHOTS, big={"08:10:07"})
        cls.journal = os.path.join(cls.desktop.root, "journal.db")
        write_journal(cls.journal, day, [(400, 460), (500, 530)])
        cls.desktop.write_config({"savePath": cls.shots_dir, "dbPath": cls.journal, "theme": "dark"})
        cls.session = harness.class_session(cls, cls.desktop)
        # Recording would add shots of this desktop beside the test's own.
        assert cls.session.invoke("toggle_pause") == {"ok": True}
        for name in os.listdir(os.path.join(cls.shots_dir, day)):
            if name[:-4].replace("-", ":") not in cls.SHOTS:
                os.remove(os.path.join(cls.shots_dir, day, name))
        cls.session.reload()
        cls.wait_for_day()

    @classmethod
    def wait_for_day(cls):
        harness.wait_for(lambda: cls.count('[data-testid="shot-mark"]') == len(cls.SHOTS)
                         and cls.count('[data-testid="event-block"]') == 2, message="the day's shots and events")

    @classmethod
    def count(cls, css):
        return cls.session.execute("return document.querySelectorAll(arguments[0]).length", css)

    def press(self, testid):
        self.session.execute("document.querySelector(`[data-testid=\"${arguments[0]}\"]`).click()", testid)

    def keys(self, *values):
        actions = []
        for value in values:
            chord = value if isinstance(value, tuple) else (value,)
            actions += [{"type": "keyDown", "value": key} for key in chord]
            actions += [{"type": "keyUp", "value": key} for key in reversed(chord)]
        self.session.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def pointer(self, *moves):
        """Pointer actions: (x, y) moves, "down" and "up"."""
        actions = []
        for move in moves:
            if move in ("down", "up"):
                actions.append({"type": "pointerDown" if move == "down" else "pointerUp", "button": 0})
            else:
                actions.append({"type": "pointerMove", "origin": "viewport", "x": move[0], "y": move[1],
                                "duration": 0})
        self.session.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    def timeline_point(self, time):
        """Scrolls the timeline so that the shot's minute is on view; its window position."""
        return self.session.execute("""
            const timeline = document.querySelector('[data-testid="timeline"]');
            const box = document.querySelector('[data-testid="day-box"]');
            const zoom = box.offsetHeight / 1440;
            timeline.scrollTop = Math.max(0, arguments[0] * zoom - 200);
            const r = box.getBoundingClientRect();
            return [Math.round(r.left + r.width * 0.75), Math.round(r.top + arguments[0] * zoom)];""",
                                    minute_of(time))

    def test_a_start_draws_the_layout_in_its_palette_before_the_day_arrives(self):
        self.addCleanup(self.wait_for_day)
        self.assertIs(self.session.execute_async(RESTART), True)
        self.wait_for_day()
        record = self.session.execute("window.__observer.disconnect(); return window.__record")
        self.assertFalse([entry for entry in record if entry["setup"]], "the first-run screen was drawn")
        with_layout = [entry for entry in record if entry["layout"]]
        self.assertTrue(with_layout)
        # The layout comes first, empty; the shots and the events follow into it.
        self.assertEqual((with_layout[0]["marks"], with_layout[0]["blocks"]), (0, 0))
        self.assertEqual([entry for entry in with_layout if not entry["dark"]], [], "a light layout was drawn")

    def test_the_header_follows_the_marks_in_every_state_drawn(self):
        self.press("view-preview")
        first, second = self.SHOTS[0], self.SHOTS[1]
        # Pin the first shot and wait for its image.
        point = self.timeline_point(first)
        self.pointer(point, "down", "up")
        harness.wait_for(lambda: self.session.execute(
            "return document.querySelector('[data-testid=\"main-title\"]').textContent.trim()") == first
            and self.count('[data-testid="pinned-mark"]') == 1 and self.session.execute(
            "return (document.querySelector('[data-testid=\"preview-image\"]')?.src.length ?? 0) > 0"), message="the pinned shot")
        point = self.timeline_point(second)
        self.session.execute(CHANGES)
        # Hover the second, a large shot whose image takes a while to come.
        self.pointer(point)
        harness.wait_for(lambda: self.session.execute(
            "const c = window.__changes; return c.at(-1).image !== c[0].image"), message="the second shot's image")
        frames = self.session.execute("window.__observer.disconnect(); return window.__changes")
        self.pointer((5, 5))
        zoom = self.session.execute(
            "return document.querySelector('[data-testid=\"day-box\"]').offsetHeight / 1440")
        second_top = f"{minute_of(second) * zoom}px"
        moved = [frame for frame in frames if frame["previewed"] is not None]
        self.assertTrue(moved, "the previewed mark never moved")
        self.assertEqual(moved[0]["previewed"], second_top)
        # From the change that moves the mark on, the header names the hovered shot.
        self.assertEqual({(frame["title"], frame["badge"]) for frame in moved}, {(second, "预览中")})
        self.assertEqual({frame["pinned"] for frame in frames}, {frames[0]["pinned"]})

    def test_the_statistics_calendar_lies_above_every_dialog_opened_from_the_keyboard(self):
        self.press("view-dashboard")
        self.press("range-custom")
        self.addCleanup(self.press, "range-today")
        self.press("start-date")
        harness.wait_for(lambda: self.session.execute(CALENDAR_ON_TOP) is True, message="the calendar")
        for opener, dialog, close in (("tags", "tag-manager", "tags-close"),
                                      ("export", "export-modal", "export-close"),
                                      ("settings", "settings-modal", "settings-close"),
                                      ("bell", "reminder-manager", "reminders-close"),
                                      ("quick-add", "event-editor", "editor-close")):
            with self.subTest(dialog=dialog):
                self.session.execute(f"document.querySelector('[data-testid=\"{opener}\"]').focus()")
                self.keys("\ue007")
                harness.wait_for(lambda: self.count(f'[data-testid="{dialog}"]') == 1, message=dialog)
                try:
                    self.assertTrue(self.count('[data-testid="start-calendar"]'), "the calendar closed")
                    self.assertIs(self.session.execute(CALENDAR_ON_TOP), True)
                finally:
                    self.press(close)
                    harness.wait_for(lambda: self.count(f'[data-testid="{dialog}"]') == 0, message="closed")
        self.press("start-date")

    def test_the_keyboard_stays_inside_an_open_dialog(self):
        self.press("view-dashboard")
        self.press("range-custom")
        self.addCleanup(self.press, "range-today")
        self.press("export")
        harness.wait_for(lambda: self.count('[data-testid="export-modal"]') == 1, message="the export dialog")
        self.addCleanup(self.press, "export-close")
        outside = ("const a = document.activeElement;"
                   "return document.querySelector('[data-testid=\"main-layout\"]').contains(a) ? a.outerHTML.slice(0, 80) : null")
        for chord, presses in ((("\ue008", "\ue004"), 12), (("\ue004",), 40)):
            for _ in range(presses):
                self.keys(chord)
                self.assertIsNone(self.session.execute(outside))
        self.assertEqual(self.count('[data-testid="settings-modal"]'), 0)


    def tooltips_on_view(self):
        """The web view's own tooltip windows on the screen, and the page's hover text."""
        listing = self.desktop.run(["xwininfo", "-root", "-children"]).stdout
        windows = [line.split()[0] for line in listing.splitlines() if line.strip().startswith("0x")]
        native = [window for window in windows
                  if "TOOLTIP" in self.desktop.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"]).stdout
                  and "IsViewable" in self.desktop.run(["xwininfo", "-id", window]).stdout]
        return native, self.count('[data-testid="hover-text"]')

    def centre(self, testid):
        return self.session.execute(
            "const r = document.querySelector(`[data-testid=\"${arguments[0]}\"]`).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", testid)

    def test_no_hover_text_outlives_what_it_named(self):
        # The enlarge button needs a shot on view.
        self.press("view-preview")
        self.pointer(self.timeline_point(self.SHOTS[2]), "down", "up")
        harness.wait_for(lambda: self.count('[data-testid="enlarge"]') == 1, message="the enlarge button")
        for hovered, shown, gone, close in (("settings", "settings-modal", None, "settings-close"),
                                            ("settings-close", None, "settings-modal", None),
                                            ("enlarge", "image-viewer", None, "image-viewer-close")):
            with self.subTest(hovered=hovered):
                if gone:
                    self.press(hovered.replace("-close", ""))
                    harness.wait_for(lambda: self.count(f'[data-testid="{gone}"]') == 1, message=gone)
                x, y = self.centre(hovered)
                self.pointer((x - 20, y), (x, y))
                harness.wait_for(lambda: any(self.tooltips_on_view()), message="the hover text")
                self.pointer("down", "up")
                harness.wait_for(lambda: self.count(f'[data-testid="{shown or gone}"]') == (1 if shown else 0),
                                 message="the dialog")
                self.session.execute_async("const done = arguments[0];"
                                           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
                try:
                    self.assertEqual(self.tooltips_on_view(), ([], 0))
                finally:
                    self.pointer((5, 5))
                    if close:
                        self.press(close)

    def test_a_press_on_an_event_block_stops_there(self):
        self.press("date-button")
        harness.wait_for(lambda: self.count('[data-testid="month-calendar"]') == 1, message="the calendar")
        block = self.session.execute("""
            const timeline = document.querySelector('[data-testid="timeline"]');
            const block = document.querySelectorAll('[data-testid="event-block"]')[0];
            timeline.scrollTop = block.offsetTop - timeline.clientHeight + 80;
            const r = block.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + 10)];""")
        self.pointer(block, "down", "up", (5, 5))
        harness.wait_for(lambda: self.count('[data-testid="event-editor"]') == 1, message="the editor")
        self.press("editor-close")
        self.assertEqual(self.count('[data-testid="month-calendar"]'), 1, "the press closed the calendar")
        self.press("date-button")

    def test_a_slider_focused_from_the_keyboard_shows_it(self):
        self.press("settings")
        harness.wait_for(lambda: self.count('[data-testid="settings-modal"]') == 1, message="the settings")
        self.addCleanup(self.press, "settings-close")
        left, top, _, _ = window_box(self.desktop)
        x, y, width, height = self.session.execute(
            "const r = document.querySelector('[data-testid=\"interval-slider\"]').getBoundingClientRect();"
            "return [Math.floor(r.left) - 4, Math.floor(r.top) - 8, Math.ceil(r.width) + 8, Math.ceil(r.height) + 16]")

        def picture():
            self.session.execute_async("const done = arguments[0];"
                                       "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
            return screen_pixels(self.desktop, left + x, top + y, width, height)

        self.session.execute("document.activeElement?.blur()")
        unfocused = picture()
        for _ in range(30):
            if self.session.execute("return document.activeElement?.dataset.testid") == "interval-slider":
                break
            self.keys("\ue004")
        self.assertEqual(self.session.execute("return document.activeElement?.dataset.testid"), "interval-slider")
        self.assertTrue(picture() != unfocused, "the focused slider looks as before")


class LockedJournalStartTest(unittest.TestCase):
    """A configured start while another program holds the journal locked, then released."""

    SHOTS = [f"{hour:02d}:00:00" for hour in range(8, 16)]

    def setUp(self):
        if shutil.which("convert") is None or shutil.which("import") is None:
            raise unittest.SkipTest("ImageMagick makes the shots and reads the screen")
        self.desktop = harness.Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        day = harness.logical_now(self.desktop.env["TZ"]).strftime("%Y-%m-%d")
        shots_dir = os.path.join(self.desktop.root, "shots")
        write_shots(os.path.join(shots_dir, day), self.SHOTS)
        self.journal = os.path.join(self.desktop.root, "journal.db")
        write_journal(self.journal, day, [(300, 330), (340, 370), (400, 430), (500, 560), (600, 610)])
        self.desktop.write_config({"savePath": shots_dir, "dbPath": self.journal, "theme": "dark",
                                   "captureInterval": 600})

    def lock_journal(self):
        """Another program's exclusive transaction on the journal, held until it is ended."""
        locker = subprocess.Popen(["sqlite3", self.journal], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.desktop.processes.append(locker)
        locker.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n")
        locker.stdin.flush()
        self.assertEqual(locker.stdout.readline().strip(), "locked")
        return locker

    def window_brightness(self):
        """Mean brightness (0 to 1) of the main area's middle, or None before the window shows."""
        box = window_box(self.desktop)
        if box is None:
            return None
        x, y, width, height = box
        try:
            pixels = screen_pixels(self.desktop, x + width * 3 // 4, y + height // 2, 40, 40)
        except subprocess.CalledProcessError:
            return None
        return sum(pixels) / (255 * len(pixels)) if pixels else None

    def layout_and_toast_drawn(self):
        """Whether the dark sidebar and the red error toast are on the screen, or None."""
        box = window_box(self.desktop)
        if box is None:
            return None
        x, y, width, height = box
        try:
            sidebar = screen_pixels(self.desktop, x + 100, y + height // 2, 1, 1)
            toast = screen_pixels(self.desktop, x + width // 2, y + height - 60, 1, 1)
        except subprocess.CalledProcessError:
            return None
        return sidebar != b"\0\0\0", toast[0] > 200 and toast[1] < 100

    def toast(self, session):
        return session.execute("const t = document.querySelector('[data-testid=\"toast\"]');"
                               "return t ? [t.dataset.type, t.textContent.trim()] : null")

    def test_the_failure_is_shown_the_settings_hold_and_the_refresh_button_recovers(self):
        locker = self.lock_journal()
        # Until the page shows the failure, every look at the window finds it dark (the stored
        # theme's background from the first frame on), and the layout shows before the failure.
        # The screen is looked at from a thread of its own: the page does not answer while the
        # program waits for the journal.
        brightness, first_layout = [], []
        looking = threading.Event()
        looking.set()

        def look():
            while looking.is_set():
                brightness.append(self.window_brightness())
                drawn = self.layout_and_toast_drawn()
                if not first_layout and drawn and drawn[0]:
                    first_layout.append(drawn)

        looker = threading.Thread(target=look)
        looker.start()
        self.addCleanup(looker.join)
        self.addCleanup(looking.clear)
        session = harness.Session(self.desktop)
        self.addCleanup(session.close)

        def failure_shown():
            try:
                return self.toast(session) if session.execute("return !!window.__QUENLORY__") else None
            except harness.WebDriverError:
                return None

        toast = harness.wait_for(failure_shown, timeout=120, message="the failure toast")
        looking.clear()
        looker.join()
        self.assertEqual(toast[0], "error")
        self.assertIn("database is locked", toast[1])
        seen = [value for value in brightness if value is not None]
        self.assertTrue(seen)
        self.assertLess(max(seen), 0.2, f"a light frame: {brightness}")
        self.assertIn("dark", session.execute("return document.documentElement.className"))
        # The layout was on the screen before the journal step gave up.
        self.assertEqual(first_layout, [(True, False)])
        # The shots need no journal (the program may have added one of its own meanwhile).
        self.assertGreaterEqual(
            session.execute("return document.querySelectorAll('[data-testid=\"shot-mark\"]').length"), len(self.SHOTS))

        locker.stdin.write("COMMIT;\n.quit\n")
        locker.stdin.close()
        locker.wait(30)
        session.execute("document.querySelector('[data-testid=\"refresh\"]').click()")
        harness.wait_for(lambda: session.execute(
            "return document.querySelectorAll('[data-testid=\"event-block\"]').length") == 5, message="the events")
        session.execute("document.querySelector('[data-testid=\"tags\"]').click()")
        harness.wait_for(lambda: "工作" in session.execute(
            "return document.querySelector('[data-testid=\"tag-manager\"]')?.textContent ?? ''"), message="the tags")
        session.execute("document.querySelector('[data-testid=\"tags-close\"]').click()")
        session.execute("document.querySelector('[data-testid=\"quick-add\"]').click()")
        harness.wait_for(lambda: session.execute("return !!document.querySelector('[data-testid=\"event-editor\"]')"),
                         message="the editor")
        session.execute("document.querySelector('[data-testid=\"editor-save\"]').click()")
        harness.wait_for(lambda: session.execute(
            "return document.querySelectorAll('[data-testid=\"event-block\"]').length") == 6, message="the saved event")
        self.assertEqual(self.toast(session), ["success", "✓事件已保存"])


if __name__ == "__main__":
    unittest.main()
