"""The day timeline and planner in the real program: real shots in a real shot folder, a real
journal, the pointer driven through WebDriver's input actions.

Set QUENLORY_SCREENSHOT_DIR to keep screenshots of the timeline at two zoom levels and of the
event editor in both palettes for a person to look at."""

import base64
import datetime
import os
import subprocess
import time
import unittest

import harness

TIMELINE = '[data-testid="timeline"]'


def write_shot(path, colour, label):
    """A small JPEG of one colour with its clock time written on it."""
    font = subprocess.run(["fc-match", "-f", "%{file}", "sans"], capture_output=True, text=True).stdout
    text = ["-font", font, "-fill", "white", "-pointsize", "64", "-gravity", "center", "-annotate", "+0+0", label]
    subprocess.run(["convert", "-size", "480x300", f"xc:{colour}", *(text if font else []), "-quality", "75", path],
                   check=True)


def data_url(path):
    with open(path, "rb") as source:
        return "data:image/jpeg;base64," + base64.b64encode(source.read()).decode()


class TimelineJourneyTest(unittest.TestCase):
    """One journey, in order: hover, pin, drag, save, open, delete, zoom, quit."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.class_desktop(cls)
        root = cls.desktop.root
        cls.shots_dir = os.path.join(root, "shots")
        day = harness.logical_now(cls.desktop.env["TZ"])
        cls.date = day.strftime("%Y-%m-%d")
        next_date = (day + datetime.timedelta(days=1)).strftime("%Y-%m-%d")
        cls.shots = {}
        for folder, name, colour in [(cls.date, "08-00-00", "#c0392b"), (cls.date, "09-00-00", "#27ae60"),
                                     (cls.date, "10-00-00", "#2980b9"), (next_date, "01-30-30", "#8e44ad")]:
            os.makedirs(os.path.join(cls.shots_dir, folder), exist_ok=True)
            path = os.path.join(cls.shots_dir, folder, name + ".jpg")
            write_shot(path, colour, name.replace("-", ":"))
            cls.shots[name.replace("-", ":")] = path
        cls.db = os.path.join(root, "journal.db")
        cls.desktop.write_config({"savePath": cls.shots_dir, "dbPath": cls.db, "theme": "light"})
        cls.session = harness.class_session(cls, cls.desktop)
        # Recording would add shots of this very desktop next to the test's own; paused, it adds
        # none, and the pause outlives the page's restart below. Shots taken before it are dropped.
        if cls.check(cls.session.invoke("toggle_pause")) is not True:
            raise AssertionError("recording did not pause")
        for folder in os.listdir(cls.shots_dir):
            for name in os.listdir(os.path.join(cls.shots_dir, folder)):
                path = os.path.join(cls.shots_dir, folder, name)
                if path not in cls.shots.values():
                    os.remove(path)
        # The journal's tags come through the commands; the page then starts again to load them.
        cls.session.wait_for_journal()
        for args in ({"name": "工作", "color": "#34C759"}, {"name": "学习", "color": "#AF52DE"}):
            cls.check(cls.session.invoke("add_tag", args))
        cls.check(cls.session.invoke("add_tag", {"name": "编码", "parentId": 1, "color": "#34C759"}))
        cls.session.reload()
        harness.wait_for(lambda: cls.count('[data-testid="shot-mark"]') == 4, message="the day's shots")
        harness.wait_for(lambda: cls.session.execute("return document.documentElement.className") == "",
                         message="the light palette")

    @staticmethod
    def check(answer):
        if "error" in answer:
            raise AssertionError(answer["error"])
        return answer["ok"]

    @classmethod
    def count(cls, css):
        return cls.session.execute("return document.querySelectorAll(arguments[0]).length", css)

    # ---- the page ---------------------------------------------------------------------

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def text(self, testid):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
                       f'[data-testid="{testid}"]')

    def wait_text(self, testid, expected):
        harness.wait_for(lambda: self.text(testid) == expected, timeout=10,
                         message=f"{testid} to read {expected!r} (reads {self.text(testid)!r})")

    def preview_src(self):
        return self.js("const i = document.querySelector('[data-testid=\"preview-image\"]'); return i ? i.src : null")

    def wait_preview(self, clock):
        expected = data_url(self.shots[clock])
        harness.wait_for(lambda: self.preview_src() == expected, timeout=10, message=f"the shot of {clock}")

    def click_testid(self, testid):
        self.session.click(self.session.find(f'[data-testid="{testid}"]')[0])

    def scroll_to(self, minute):
        """Centres a logical minute in the timeline."""
        self.js("""
            const box = document.querySelector('[data-testid="day-box"]');
            const timeline = box.parentElement;
            timeline.scrollTop = arguments[0] * box.getBoundingClientRect().height / 1440 - timeline.clientHeight / 2;
        """, minute)

    def point_at(self, minute, across=0.75, scroll=True):
        """Viewport position of the middle of a logical minute on the timeline, scrolled into view
        unless told not to; across is the fraction of the day box's width (event blocks take its
        left 45%)."""
        if scroll and not self.js("""
                const box = document.querySelector('[data-testid="day-box"]');
                const timeline = box.parentElement;
                const y = arguments[0] * box.getBoundingClientRect().height / 1440 - timeline.scrollTop;
                return y > 20 && y < timeline.clientHeight - 20;""", minute):
            self.scroll_to(minute)
        return self.js("""
            const [minute, across] = arguments;
            const box = document.querySelector('[data-testid="day-box"]');
            const timeline = box.parentElement;
            const zoom = box.getBoundingClientRect().height / 1440;
            const rect = box.getBoundingClientRect();
            return [Math.round(rect.left + rect.width * across),
                    timeline.getBoundingClientRect().top + (minute + 0.5) * zoom - timeline.scrollTop];
        """, minute, across)

    def pointer(self, *steps):
        actions = []
        for step in steps:
            if step[0] == "move":
                x, y = step[1]
                actions.append({"type": "pointerMove", "origin": "viewport", "x": int(x), "y": int(round(y)),
                                "duration": 0})
                actions.append({"type": "pause", "duration": 50})
            else:
                actions.append({"type": "pointerDown" if step[0] == "down" else "pointerUp", "button": 0})
        self.session.call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})
        self.session.call("DELETE", "/actions")

    def minute_of(self, clock):
        hours, minutes = int(clock[:2]), int(clock[3:5])
        return (hours * 60 + minutes + (1440 if hours < 3 else 0)) - 180

    def keep_screenshot(self, name):
        folder = os.environ.get("QUENLORY_SCREENSHOT_DIR")
        if folder:
            time.sleep(0.4)  # colour transitions of the buttons finish
            self.session.execute_async("const done = arguments[0];"
                                       "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
            os.makedirs(folder, exist_ok=True)
            self.desktop.screenshot(os.path.join(folder, name + ".png"))

    def events(self):
        return self.check(self.session.invoke("get_events", {"date": self.date}))

    # ---- the journey ------------------------------------------------------------------

    def test_journey(self):
        self.click_testid("view-preview")
        self.wait_text("preview-placeholder", "在时间轴上滑动或拖拽以记录")

        # Hover: the nearest shot is previewed, the next-day shot lies at the end of the day.
        self.pointer(("move", self.point_at(self.minute_of("09:20"))))
        self.wait_preview("09:00:00")
        self.wait_text("main-title", "09:00:00")
        self.wait_text("shot-badge", "预览中")
        self.pointer(("move", self.point_at(self.minute_of("01:00"))))
        self.wait_preview("01:30:30")

        # A click pins the nearest shot; hovering elsewhere previews, leaving returns to the pin.
        self.pointer(("move", self.point_at(self.minute_of("08:10"))), ("down",), ("up",))
        self.wait_preview("08:00:00")
        self.wait_text("shot-badge", "已定格")
        self.pointer(("move", self.point_at(self.minute_of("10:05"))))
        self.wait_preview("10:00:00")
        self.wait_text("shot-badge", "预览中")
        self.pointer(("move", (1000, 500)))  # over the main area
        self.wait_preview("08:00:00")
        self.wait_text("shot-badge", "已定格")
        self.assertEqual(self.count('[data-testid="pinned-mark"]'), 1)
        self.assertIsNone(self.text("hover-line"))

        # A drag opens the editor for the span dragged over.
        self.scroll_to(self.minute_of("12:45"))
        start = self.point_at(self.minute_of("12:00"), scroll=False)
        end = self.point_at(self.minute_of("13:30"), scroll=False)
        self.pointer(("move", start), ("down",), ("move", ((start[0] + end[0]) / 2, (start[1] + end[1]) / 2)),
                     ("move", end), ("up",))
        harness.wait_for(lambda: self.text("editor-title") == "新增事件", timeout=10, message="the new event's editor")
        self.assertEqual([self.text("start-field"), self.text("end-field"), self.text("editor-duration")],
                         ["12:00", "13:30", "01:30"])
        self.assertEqual(self.js("return [...document.querySelectorAll('[data-testid=\"main-tag\"]')]"
                                 ".map(b => [b.textContent.trim(), b.dataset.chosen])"),
                         [["工作", "true"], ["学习", "false"]])
        self.click_testid("sub-tag")
        self.js("const note = document.querySelector('[data-testid=\"editor-note\"]');"
                "note.value = '写周报'; note.dispatchEvent(new Event('input'))")
        self.keep_screenshot("editor-light")
        self.click_testid("start-field")
        harness.wait_for(lambda: self.count('[data-testid="start-picker"] [data-selected="true"]') == 2,
                         message="the start time's picker")
        self.keep_screenshot("editor-picker-light")
        self.click_testid("editor-title")  # a press outside the field closes its picker
        harness.wait_for(lambda: self.count('[data-testid="start-picker"]') == 0, message="the picker to close")
        self.js("document.documentElement.classList.add('dark')")
        self.keep_screenshot("editor-dark")
        self.js("document.documentElement.classList.remove('dark')")

        # Saving stores the event, closes the editor, draws the block and says so.
        self.click_testid("editor-save")
        self.wait_text("toast", "✓事件已保存")
        self.assertEqual(self.count('[data-testid="event-editor"]'), 0)
        [stored] = self.events()
        self.assertEqual({key: stored[key] for key in ("date", "start_minute", "end_minute", "main_tag_id",
                                                         "sub_tag_id", "content")},
                         {"date": self.date, "start_minute": 540, "end_minute": 630, "main_tag_id": 1,
                          "sub_tag_id": 3, "content": "写周报"})
        harness.wait_for(lambda: self.count('[data-testid="event-block"]') == 1, message="the event's block")
        block = self.js("const r = document.querySelector('[data-testid=\"event-block\"]').getBoundingClientRect();"
                        "return [r.top, r.height, getComputedStyle(document.querySelector("
                        "'[data-testid=\"event-block\"]')).borderLeftColor]")
        zoom = self.js("return document.querySelector('[data-testid=\"day-box\"]').getBoundingClientRect().height"
                       " / 1440")
        self.assertAlmostEqual(block[1], 90 * zoom, delta=1)
        self.assertEqual(block[2], "rgb(52, 199, 89)")

        # The tooltip follows the pointer over the block; a click on it opens the stored event.
        on_block = self.point_at(self.minute_of("12:45"), across=0.2)
        self.pointer(("move", on_block))
        harness.wait_for(lambda: self.text("tooltip-times") == "12:00 - 13:30", timeout=10, message="the tooltip")
        self.assertEqual([self.text("tooltip-main"), self.text("tooltip-sub"), self.text("tooltip-duration"),
                          self.text("tooltip-content")], ["工作", "编码", "01:30", "写周报"])
        self.keep_screenshot("timeline-tooltip")
        self.pointer(("move", on_block), ("down",), ("up",))
        harness.wait_for(lambda: self.text("editor-title") == "编辑事件", timeout=10, message="the stored event's editor")
        self.assertEqual(self.count('[data-testid="selection-band"]'), 0)
        self.assertEqual(self.js("return document.querySelector('[data-testid=\"editor-note\"]').value"), "写周报")

        # Deleted meanwhile by another window on the journal: saving fails and says so, the
        # editor stays open and nothing is stored.
        self.check(self.session.invoke("delete_event", {"id": stored["id"]}))
        self.click_testid("editor-save")
        self.wait_text("toast", f"!保存失败: no event with id {stored['id']}")
        self.assertEqual(self.js("return document.querySelector('[data-testid=\"toast\"]').dataset.type"), "error")
        self.assertEqual(self.count('[data-testid="event-editor"]'), 1)
        self.assertEqual(self.events(), [])

        # Delete closes the editor at once, removes the block and says so.
        self.click_testid("editor-delete")
        self.wait_text("toast", "✓事件已删除")
        self.assertEqual(self.count('[data-testid="event-editor"]'), 0)
        harness.wait_for(lambda: self.count('[data-testid="event-block"]') == 0, message="the block to go")
        self.assertEqual(self.events(), [])

        # Ctrl+wheel zooms in about the pointer: the minute under it stays under it.
        self.keep_screenshot("timeline-zoom-1.5")
        x, y = self.point_at(self.minute_of("09:00"))
        before = self.js("const t = arguments[0]; return (arguments[1] - t.getBoundingClientRect().top + t.scrollTop)"
                         " / (t.firstElementChild.getBoundingClientRect().height / 1440)",
                         self.session.find(TIMELINE)[0], y)
        for _ in range(10):
            prevented = self.js("""
                const [x, y] = arguments;
                const wheel = new WheelEvent('wheel', { bubbles: true, cancelable: true, ctrlKey: true,
                                                        deltaY: -100, clientX: x, clientY: y });
                document.elementFromPoint(x, y).dispatchEvent(wheel);
                return wheel.defaultPrevented;
            """, x, y)
            self.assertTrue(prevented)
        harness.wait_for(lambda: abs(self.js("return document.querySelector('[data-testid=\"day-box\"]')"
                                             ".getBoundingClientRect().height") - 1440 * 3.5) < 0.5,
                         message="zoom 3.5")
        after = self.js("const t = arguments[0]; return (arguments[1] - t.getBoundingClientRect().top + t.scrollTop)"
                        " / (t.firstElementChild.getBoundingClientRect().height / 1440)",
                        self.session.find(TIMELINE)[0], y)
        self.assertAlmostEqual(before, after, delta=0.5)
        self.pointer(("move", (x, y)))
        self.keep_screenshot("timeline-zoom-3.5")

        # The tray's quit ends it with code 0, and in the sanitizer build with nothing reported.
        code, reports = self.session.quit_through_the_tray()
        self.assertEqual((code, reports), (0, []), self.desktop.program_output()[1][-6000:])


if __name__ == "__main__":
    unittest.main()
