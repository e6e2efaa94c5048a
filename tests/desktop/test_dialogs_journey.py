"""A first day with the real program on a fresh home folder: the first-run setup through the
real file dialogs, the settings dialog, the tag manager and a reminder that falls due.

The steps build on one another and run as one journey on one program. The test plays the desktop's
notification server on the private bus. Set QUENLORY_SCREENSHOT_DIR to keep a screenshot of
each step for a person to look at."""

import calendar
import datetime
import os
import sqlite3
import time
import unittest

import bus_services
import harness

TITLE = harness.TITLE
ENTER = "\ue007"
TOAST_RECORDER = """
window.__toasts = [];
new MutationObserver(() => {
  const toast = document.querySelector('[data-testid="toast"]');
  const text = toast ? toast.textContent.trim() : null;
  if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
}).observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def shot_time(name_in_day_folder, day_folder):
    """Unix time of a screenshot from its day folder and file name (the program runs in UTC)."""
    stamp = datetime.datetime.strptime(day_folder + " " + name_in_day_folder[:-4], "%Y-%m-%d %H-%M-%S")
    return calendar.timegm(stamp.timetuple())


class DialogsJourneyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().__enter__()
        cls.notifications = bus_services.NotificationServer(cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.session = harness.Session(cls.desktop)
        cls.session.wait_for_page()
        cls.session.execute(TOAST_RECORDER)
        cls.shots = os.path.join(cls.desktop.root, "shots")
        cls.journal = os.path.join(cls.desktop.root, "journal.db")
        os.makedirs(cls.shots)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.notifications.close()
        cls.desktop.__exit__(None, None, None)

    # The page.

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def element(self, testid, index=0):
        found = harness.wait_for(lambda: self.session.find(f'[data-testid="{testid}"]'), message=testid)
        return found[index]

    def has(self, testid):
        return self.js("return !!document.querySelector(arguments[0])", f'[data-testid="{testid}"]')

    def value(self, testid):
        return self.js("return document.querySelector(arguments[0]).value", f'[data-testid="{testid}"]')

    def text(self, testid):
        return self.js("return document.querySelector(arguments[0]).textContent.trim()", f'[data-testid="{testid}"]')

    def texts(self, testid):
        return self.js("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.trim())",
                       f'[data-testid="{testid}"]')

    def press(self, testid, index=0):
        self.session.click(self.element(testid, index))

    def type_into(self, testid, text):
        element = self.element(testid)
        self.session.call("POST", f"/element/{harness.element_id(element)}/value", {"text": text})

    def hover(self, element):
        """Moves the pointer over an element, so that its hover-only buttons show."""
        self.session.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0}]}]})

    def toasts(self):
        return self.js("return window.__toasts")

    def wait_toast(self, text):
        # A toast reads its mark ("✓" or "!") and then the message.
        harness.wait_for(lambda: any(toast.endswith(text) for toast in self.toasts()), message=f"the toast {text}")

    def keep_screenshot(self, name):
        folder = os.environ.get("QUENLORY_SCREENSHOT_DIR")
        if folder:
            self.session.execute_async("const done = arguments[0];"
                                       "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
            os.makedirs(folder, exist_ok=True)
            self.desktop.screenshot(os.path.join(folder, name + ".png"))

    # The real file dialogs, driven with the keyboard: no window manager runs here.

    def visible_windows(self):
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "."])
        return {int(line) for line in found.stdout.split()}

    def keys(self, keys):
        self.desktop.run(["xdotool", "key", "--delay", "80", *keys])

    def field_text(self):
        """The text of the field that has the keyboard, copied out through the clipboard."""
        self.keys(["ctrl+a", "ctrl+c"])
        return self.desktop.run(["xclip", "-o", "-selection", "clipboard"]).stdout

    def through_dialog(self, testid, closing, before=(), text=None):
        """Presses the button, waits for the dialog's window and gives it the keyboard. With a
        text, plays the keys before and types the text into the field they reach, again until
        the field holds it (the chooser takes keys only once it has settled after mapping);
        then the closing keys, until the dialog is gone."""
        windows = self.visible_windows()
        self.press(testid)
        dialog = harness.wait_for(lambda: sorted(self.visible_windows() - windows), message="the file dialog")[0]

        def focus():
            self.desktop.run(["xdotool", "windowfocus", "--sync", str(dialog)])

        def typed():
            focus()
            self.keys([*before, "ctrl+a"])
            self.desktop.run(["xdotool", "type", "--delay", "20", text])
            return self.field_text() == text
        if text is not None:
            harness.wait_for(typed, timeout=120, interval=0.5, message=f"{text} in the dialog's field")

        def closed():
            if dialog not in self.visible_windows():
                return True
            focus()
            self.keys(closing)
            return harness.wait_for(lambda: dialog not in self.visible_windows(), timeout=10,
                                    message="the dialog to close")
        try:
            harness.wait_for(closed, timeout=120, interval=0, message="the dialog to close")
        except AssertionError:
            self.keep_screenshot("journey-dialog-left-open")
            raise

    @staticmethod
    def typed_location(path):
        """An open dialog starts on its recent files, where a typed location cannot be chosen:
        go to the home folder first, then type the path."""
        return {"closing": ["Return"], "before": ["alt+Home", "ctrl+l"], "text": path}

    # The steps of the journey, run in order by the one test at the end.

    def first_run_setup_through_the_file_dialogs(self):
        harness.wait_for(lambda: self.has("setup"), message="the first-run screen")
        self.assertFalse(self.js("return document.documentElement.classList.contains('dark')"))

        self.through_dialog("setup-pick-folder", **self.typed_location(self.shots + "/"))
        harness.wait_for(lambda: self.value("setup-save-path") == self.shots, message="the folder")
        # A cancelled open-file dialog changes nothing.
        self.through_dialog("setup-open-db", ["Escape"])
        self.assertEqual(self.value("setup-db-path"), "")
        self.assertTrue(self.js("return document.querySelector('[data-testid=\"setup-start\"]').disabled"))
        self.through_dialog("setup-new-db", ["Return"], text=self.journal)
        harness.wait_for(lambda: self.value("setup-db-path") == self.journal, message="the database path")
        # The dialog only names the file; the start button creates it.
        self.assertFalse(os.path.exists(self.journal))
        self.keep_screenshot("journey-1-setup")

        self.press("setup-start")
        harness.wait_for(lambda: self.has("main-layout"), message="the main layout")
        self.assertEqual(self.desktop.read_config(), {"savePath": self.shots, "dbPath": self.journal})
        with sqlite3.connect(self.journal) as db:
            tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        self.assertTrue({"tags", "events", "reminders"} <= tables)

    def tags_are_created_and_a_used_one_is_kept(self):
        self.press("tags")
        self.element("tag-manager")

        def create(name, parent=None, swatch=None):
            self.type_into("tag-name", name)
            if parent is not None:
                self.press("parent-button")
                self.press("parent-entry", self.texts("parent-entry").index(parent))
            if swatch is not None:
                self.press("swatch", swatch)
            self.js("window.__toasts.length = 0")
            self.press("create-tag")
            self.wait_toast("标签添加成功")

        create("工作", swatch=1)
        create("会议", parent="工作")
        create("学习")
        self.assertEqual(self.texts("main-tag-row"), ["工作", "学习"])
        self.press("main-tag-row", 0)
        self.assertEqual(self.texts("sub-tag-row"), ["会议"])
        tags = {tag["name"]: tag for tag in self.session.invoke("get_tags")["ok"]}
        self.assertEqual(tags["工作"]["color"], "#34C759")
        self.assertEqual((tags["会议"]["parent_id"], tags["会议"]["color"]), (tags["工作"]["id"], "#007AFF"))

        # An unused main tag goes; one that an event uses is refused with the notice.
        rows = self.session.find('[data-testid="main-tag-row"]')
        self.hover(rows[1])
        self.session.click(self.session.find('[data-testid="main-tag"]:nth-child(2) [data-testid="delete-tag"]')[0])
        self.wait_toast("标签已删除")
        harness.wait_for(lambda: self.texts("main-tag-row") == ["工作"], message="the tree without 学习")

        today = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=3)).strftime("%Y-%m-%d")
        event = {"id": 0, "date": today, "start_minute": 60, "end_minute": 120,
                 "main_tag_id": tags["工作"]["id"], "sub_tag_id": None, "content": "周会"}
        self.assertIn("ok", self.session.invoke("save_event", {"event": event}))
        self.hover(self.element("main-tag-row"))
        self.press("delete-tag", 0)
        self.wait_toast("该标签正在被使用，无法删除")
        self.assertIn("工作", [tag["name"] for tag in self.session.invoke("get_tags")["ok"]])
        self.keep_screenshot("journey-2-tags")
        self.press("tags-close")

    def settings_change_the_theme_and_the_interval(self):
        self.press("settings")
        self.element("settings-modal")
        self.press("theme-dark")
        harness.wait_for(lambda: self.js("return document.documentElement.classList.contains('dark')"),
                         message="the dark palette")
        harness.wait_for(lambda: self.desktop.read_config().get("theme") == "dark", message="the theme saved")
        self.assertEqual(sorted(self.desktop.read_config()),
                         ["captureInterval", "dbPath", "retainDays", "savePath", "theme"])

        # A press on the slider commits the value under the pointer; Home then commits 60.
        main_window = harness.wait_for(lambda: self.desktop.windows(TITLE), message="the main window")[0]
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(main_window)])
        self.press("interval-slider")
        shown = harness.wait_for(lambda: self.text("interval-label") != "60s" and self.text("interval-label"),
                                 message="the slider to move")
        harness.wait_for(lambda: f"{self.desktop.read_config()['captureInterval']}s" == shown,
                         message="the interval saved")
        self.desktop.run(["xdotool", "key", "Home"])
        harness.wait_for(lambda: self.desktop.read_config()["captureInterval"] == 60, message="60 saved")
        self.assertEqual(self.text("interval-label"), "60s")
        type(self).interval_set_at = time.time()
        self.keep_screenshot("journey-3-settings")
        self.press("settings-close")

    def a_reminder_falls_due_with_its_toast_and_notification(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        due = (now + datetime.timedelta(minutes=1 if now.second < 45 else 2)).replace(second=0, microsecond=0)
        if (due - datetime.timedelta(hours=3)).date() != (now - datetime.timedelta(hours=3)).date():
            self.skipTest("the reminder would fall on the next logical day")
        self.press("bell")
        self.element("reminder-manager")
        self.press("reminder-time")
        hours = self.session.find('[data-testid="hours"] button')
        self.session.click(hours[[f"{(i + 3) % 24:02d}" for i in range(24)].index(f"{due.hour:02d}")])
        self.session.click(self.session.find('[data-testid="minutes"] button')[due.minute])
        self.assertEqual(self.text("reminder-time"), due.strftime("%H:%M"))
        self.type_into("reminder-text", "喝杯水" + ENTER)
        self.wait_toast("提醒已添加")
        self.assertEqual(self.texts("reminder-content"), ["喝杯水"])
        self.keep_screenshot("journey-4-reminder")
        self.press("reminders-close")

        bus_services.wait_for(lambda: self.notifications.received, timeout=150, message="the notification")
        self.assertEqual([(n["summary"], n["body"]) for n in self.notifications.received], [("岚栖 提醒", "喝杯水")])
        self.assertGreaterEqual(time.time(), due.timestamp())
        self.wait_toast("⏰ 提醒: 喝杯水")

    def the_engine_follows_the_interval(self):
        # From the change on, screenshots are taken on whole minutes only; wait until a half
        # minute has passed since then, on which the start-up interval of 30 s would have taken one.
        since = self.interval_set_at + 1

        def shots_after():
            found = []
            for day in os.listdir(self.shots):
                for name in os.listdir(os.path.join(self.shots, day)):
                    stamp = shot_time(name, day)
                    if stamp > since:
                        found.append(stamp)
            return sorted(found)

        harness.wait_for(lambda: any(stamp >= since + 30 for stamp in shots_after()), timeout=150,
                         interval=0.5, message="a screenshot a half minute after the change")
        self.assertEqual([stamp % 60 for stamp in shots_after()], [0] * len(shots_after()))

    def an_existing_database_through_the_open_file_dialog(self):
        other = os.path.join(self.desktop.root, "other.db")
        with sqlite3.connect(other) as db:
            db.execute("CREATE TABLE notes (text TEXT)")
        self.press("settings")
        self.through_dialog("settings-open-db", **self.typed_location(other))
        harness.wait_for(lambda: self.desktop.read_config()["dbPath"] == other, message="the new database saved")
        self.assertEqual(self.value("settings-db-path"), other)
        # The native half works on the other file from now on; its tables were made there.
        self.assertEqual(self.session.invoke("get_tags"), {"ok": []})
        with sqlite3.connect(other) as db:
            tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        self.assertTrue({"notes", "tags", "events", "reminders"} <= tables)
        self.press("settings-close")

    def quitting_through_the_tray_ends_cleanly(self):
        code, reports = self.session.quit_through_the_tray()
        self.assertEqual((code, reports), (0, []), self.desktop.program_output()[1][-6000:])

    def test_first_day_from_setup_to_another_database(self):
        """Setup, tags, settings, a reminder, the capture interval and another database, in this order."""
        harness.run_journey(self, [
            self.first_run_setup_through_the_file_dialogs,
            self.tags_are_created_and_a_used_one_is_kept,
            self.settings_change_the_theme_and_the_interval,
            self.a_reminder_falls_due_with_its_toast_and_notification,
            self.the_engine_follows_the_interval,
            self.an_existing_database_through_the_open_file_dialog,
            self.quitting_through_the_tray_ends_cleanly,
        ])


if __name__ == "__main__":
    unittest.main()
