"""Statistics and export in the real program: events saved in the day planner reach the
dashboard, the JSON export goes through the real save dialog to disk, and the preview table
reaches the X clipboard."""

import datetime
import os
import unittest

import harness

# The export file of the two events the journey saves, written out by hand; only the ids
# and the day come from the program.
EXPORT_FILE = """[
  {
    "id": %(first)d,
    "date": "%(day)s",
    "start_minute": 60,
    "end_minute": 135,
    "main_tag_id": %(work)d,
    "sub_tag_id": %(coding)d,
    "content": "评审 \\"导出\\"\\n第二行",
    "main_tag_name": "工作",
    "sub_tag_name": "编码",
    "start_time_str": "04:00",
    "end_time_str": "05:15"
  },
  {
    "id": %(second)d,
    "date": "%(day)s",
    "start_minute": 180,
    "end_minute": 210,
    "main_tag_id": %(study)d,
    "sub_tag_id": null,
    "content": "读\\t书",
    "main_tag_name": "学习",
    "sub_tag_name": "",
    "start_time_str": "06:00",
    "end_time_str": "06:30"
  }
]"""


class StatsJourneyTest(harness.ProgramTestCase):
    """One journey on one program: events saved in the planner, then exported and copied."""

    @classmethod
    def set_up_desktop(cls):
        cls.folder = os.path.join(cls.desktop.root, "files")
        os.makedirs(os.path.join(cls.folder, "shots"))
        cls.desktop.write_config({
            "savePath": os.path.join(cls.folder, "shots"),
            "dbPath": os.path.join(cls.folder, "journal.db"),
            "theme": "light",
        })

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.wait_testid("main-layout")
        cls.session.wait_for_journal()
        # The tags come first, straight through the commands; the page reads them when it starts.
        add = lambda name, parent, color: cls.session.invoke(
            "add_tag", {"name": name, "parentId": parent, "color": color})["ok"]
        cls.work = add("工作", None, "#FF9500")
        cls.coding = add("编码", cls.work, "#FF9500")
        cls.study = add("学习", None, "#34C759")
        cls.names = {cls.work: "工作", cls.coding: "编码", cls.study: "学习"}
        cls.session.execute("window.beforeReload = true; location.reload()")
        harness.wait_for(lambda: cls.session.execute("return !window.beforeReload"), message="the reload")
        cls.session.wait_for_page()
        cls.wait_testid("main-layout")
        cls.wait_testid("dashboard")

    # Page helpers.

    @classmethod
    def wait_testid(cls, testid, timeout=30):
        return harness.wait_for(lambda: cls.session.execute(
            "return !!document.querySelector(arguments[0])", f'[data-testid="{testid}"]'),
            timeout=timeout, message=testid)

    def click(self, css, text=None):
        """Clicks the first element that matches (and has the text, when given) like a user does."""
        harness.wait_for(lambda: self.session.execute(
            "const hit = [...document.querySelectorAll(arguments[0])]"
            "  .find(e => arguments[1] === null || e.textContent.trim() === arguments[1]);"
            "if (!hit) return false;"
            "hit.scrollIntoView({block: 'center'}); hit.setAttribute('data-journey', 'next'); return true",
            css, text), message=f"{css} {text or ''}")
        element = self.session.find('[data-journey="next"]')[0]
        self.session.execute("document.querySelector('[data-journey]').removeAttribute('data-journey')")
        self.session.click(element)

    def click_testid(self, testid, text=None):
        self.click(f'[data-testid="{testid}"]', text)

    def texts(self, testid, within=""):
        return self.session.execute(
            "return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.trim())",
            f'{within} [data-testid="{testid}"]')

    def export_range(self):
        modal = '[data-testid="export-modal"]'
        return self.texts("start-date", modal)[0], self.texts("end-date", modal)[0]

    def wait_toast(self, message):
        """The toast's message, without its mark."""
        shown = lambda: self.session.execute(
            "const toast = document.querySelector('[data-testid=\"toast\"]');"
            "return toast ? toast.lastElementChild.textContent.trim() : null")
        return harness.wait_for(lambda: shown() == message or None, message=f"the toast {message}")

    def events_of_today(self):
        today = self.session.execute(
            "return document.querySelector('[data-testid=\"date-button\"]').textContent.trim()")
        return today, self.session.invoke("get_events", {"date": today})["ok"]

    def keys(self, *keys):
        self.desktop.run(["xdotool", "key", "--delay", "80", *keys])

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])

    def named_windows(self):
        """Shown X windows that carry a title: the main window and any dialog."""
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "."]).stdout.split()
        return [w for w in found if self.desktop.run(["xdotool", "getwindowname", w]).stdout.strip()]

    def clipboard(self):
        return self.desktop.run(["xclip", "-o", "-selection", "clipboard"]).stdout

    def field_text(self):
        """The text of the field that has the keyboard, copied out through the clipboard."""
        self.keys("ctrl+a", "ctrl+c")
        return self.clipboard()

    # The journey.

    def pick_time(self, field, clock):
        """Opens the editor's start or end picker and presses the hour, then the minute."""
        hour, minute = clock.split(":")
        self.click_testid(f"{field}-field")
        self.click(f'[data-testid="{field}-picker"] [data-testid="hours"] button', hour)
        self.click(f'[data-testid="{field}-picker"] [data-testid="minutes"] button', minute)

    def save_in_planner(self, start, end, main, sub, note):
        """Quick add, then the editor: times, main tag, sub tag, note, save."""
        self.click_testid("quick-add")
        self.wait_testid("event-editor")
        self.pick_time("start", start)
        self.pick_time("end", end)
        self.click_testid("main-tag", self.names[main])
        if sub is not None:
            self.click_testid("sub-tag", self.names[sub])
        # The note field follows its input events, as it does for typing.
        self.session.execute(
            "const note = document.querySelector('[data-testid=\"editor-note\"]');"
            "note.value = arguments[0]; note.dispatchEvent(new Event('input', {bubbles: true}))", note)
        self.click_testid("editor-save")
        self.wait_toast("事件已保存")

    def events_saved_in_the_planner_show_in_the_dashboard(self):
        self.assertEqual(self.texts("total"), ["0m"])
        self.assertEqual(self.texts("empty"), ["该时间范围内没有记录数据"])

        self.save_in_planner("04:00", "05:15", self.work, self.coding, '评审 "导出"\n第二行')
        harness.wait_for(lambda: self.texts("total") == ["1h 15m"] or None, message="the first total")
        self.assertEqual(self.texts("detail-name"), ["工作"])
        self.assertEqual(self.texts("sub-name"), ["编码"])
        self.assertEqual(self.texts("empty"), [])

        self.save_in_planner("06:00", "06:30", self.study, None, "读\t书")
        harness.wait_for(lambda: self.texts("total") == ["1h 45m"] or None, message="the new total")
        self.assertEqual(self.texts("detail-name"), ["工作", "学习"])
        self.assertEqual(self.texts("legend-entry"), ["工作 71%", "学习 29%"])
        _, events = self.events_of_today()
        self.assertEqual([(e["start_minute"], e["end_minute"], e["content"]) for e in events],
                         [(60, 135, '评审 "导出"\n第二行'), (180, 210, "读\t书")])

    def export_through_the_save_dialog_writes_the_file(self):
        self.click_testid("export")
        self.wait_testid("export-modal")
        start, end = self.export_range()
        before = self.named_windows()
        self.click_testid("export-json")
        dialog = harness.wait_for(lambda: [w for w in self.named_windows() if w not in before] or None,
                                  message="the save dialog")[0]
        # No window manager here: give the dialog the keyboard ourselves. The name field holds
        # the default name; keys reach it once the dialog has settled, so it is copied out
        # through the clipboard until the copy holds it.
        self.desktop.run(["xdotool", "windowfocus", "--sync", dialog])
        harness.wait_for(lambda: self.field_text() == f"quen-lory-export-{start}-to-{end}.json" or None,
                         message="the default name")
        path = os.path.join(self.folder, "export.json")
        self.keys("ctrl+a")
        self.type(path)
        harness.wait_for(lambda: self.field_text() == path or None, message="the path in the name field")
        self.keys("Return")
        self.wait_toast("导出成功")
        day, events = self.events_of_today()
        expected = EXPORT_FILE % {"first": events[0]["id"], "second": events[1]["id"], "day": day,
                                  "work": self.work, "coding": self.coding, "study": self.study}
        with open(path, "rb") as exported:
            self.assertEqual(exported.read(), expected.encode("utf-8"))

    def whole_table_copy_reaches_the_clipboard(self):
        self.wait_testid("export-modal")
        # The page may write the clipboard only while focused; with no window manager here the
        # focus does not come back by itself when the save dialog closes.
        main = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "岚栖"]).stdout.split()[0]
        self.desktop.run(["xdotool", "windowfocus", "--sync", main])
        # The page learns of the focus after the X server has moved it.
        harness.wait_for(lambda: self.session.execute("return document.hasFocus()"), message="the page's focus")
        self.click_testid("generate-preview")
        self.wait_testid("preview-table")
        self.click_testid("copy-table")
        self.wait_toast("表格已复制，可直接粘贴到 Excel")
        today, _ = self.events_of_today()
        start, _ = self.export_range()
        rows = self.session.execute(
            "return [...document.querySelectorAll('[data-testid=\"preview-row\"]')]"
            ".map(r => r.cells[0].textContent.trim())")
        first = datetime.date.fromisoformat(start)
        days = (datetime.date.fromisoformat(today) - first).days
        self.assertEqual(rows, [str(first + datetime.timedelta(days=n)) for n in range(days, -1, -1)])
        # Newest day first; the cells with a line feed, a quote or a tab are quoted.
        expected = "日期\t工作\t学习\n" + f"{today}\t" + '"04:00-05:15 编码 评审 ""导出"" 第二行"\t"06:00-06:30 读\t书"\n'
        expected += "".join(f"{day}\t\t\n" for day in rows[1:])
        harness.wait_for(lambda: self.clipboard() == expected or None, message="the table on the clipboard")

    def test_events_from_the_planner_to_the_dashboard_the_file_and_the_clipboard(self):
        """The planner's events in the dashboard, then the export file and the table copy."""
        harness.run_journey(self, [
            self.events_saved_in_the_planner_show_in_the_dashboard,
            self.export_through_the_save_dialog_writes_the_file,
            self.whole_table_copy_reaches_the_clipboard,
        ])


if __name__ == "__main__":
    unittest.main()
