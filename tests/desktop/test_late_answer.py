"""A call that a dialog holds open past WebKit's idle drop of its script context (ten
seconds without use), then answered, then a minute of page work: the program keeps no
reference of its own to a script context (one that WebKit dropped would live on for it, take
the answer and end with the program's reference), and it goes on. Run with the normal and the
sanitizer build (QUENLORY_BINARY)."""

import base64
import os
import re
import time
import unittest

import harness

PROBE = os.environ.get("QUENLORY_JSC_PROBE") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "tests", "libquenlory_test_jsc_probe.so")

START_DIALOG = (
    "window.__chosen = undefined;"
    "window.__QUENLORY__.invoke('plugin:dialog|open', {options: arguments[0]})"
    ".then(v => window.__chosen = {ok: v}, e => window.__chosen = {error: e});")


# WebKit lets go of its script context after ten seconds without use.
IDLE_DROP_SECONDS = 10


class LateAnswerTest(unittest.TestCase):
    PAGE_WORK_SECONDS = 60

    def events(self):
        if not os.path.exists(self.report):
            return []
        with open(self.report) as lines:
            return lines.read().split("\n")[:-1]

    def wait_idle_past_the_context_drop(self):
        """Calls nothing for longer than WebKit keeps an idle script context; nothing outside
        the process shows the drop itself."""
        time.sleep(IDLE_DROP_SECONDS + 5)

    def open_dialog(self, title):
        self.session.execute(START_DIALOG, {"title": title, "directory": True, "defaultPath": self.folder})
        window = harness.wait_for(lambda: self.desktop.windows(title), message="the dialog")[0]
        # No window manager here: give the dialog the keyboard ourselves.
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
        return window

    def keys(self, *keys):
        self.desktop.run(["xdotool", "key", "--delay", "80", *keys])

    def chosen(self):
        return harness.wait_for(lambda: self.session.execute("return window.__chosen"), message="the dialog's answer")

    def assert_no_context_of_its_own(self):
        events = self.events()
        self.assertIn("answer", events)
        self.assertEqual([event for event in events if event.startswith("context")], [])

    def page_work(self):
        """A minute of calls, large answers, a reload, a dialog and another idle drop."""
        shot = os.path.join(self.folder, "shot.jpg")
        payload = os.urandom(1024 * 1024)
        with open(shot, "wb") as out:
            out.write(payload)
        expected = base64.b64encode(payload).decode()
        start = time.monotonic()
        rounds = 0
        while time.monotonic() - start < self.PAGE_WORK_SECONDS:
            rounds += 1
            self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})
            self.assertEqual(self.session.invoke("update_interval", {"seconds": 30}), {"ok": None})
            self.assertEqual(self.session.invoke("get_timeline", {"date": "2026-01-01", "baseDir": self.folder}),
                             {"ok": []})
            self.assertEqual(self.session.execute_async(
                "const done = arguments[arguments.length - 1];"
                "window.__QUENLORY__.invoke('get_image_base64', {path: arguments[0]})"
                ".then(v => done(v === arguments[1]), e => done(String(e)));", shot, expected), True)
            if rounds == 3:
                self.session.reload()
            if rounds == 5:
                self.open_dialog("cancelled")
                self.keys("Escape")
                self.assertEqual(self.chosen(), {"ok": None})
            if rounds == 8:
                self.wait_idle_past_the_context_drop()
        self.assertGreater(rounds, 8)

    def test_a_dialog_answered_after_the_idle_drop_and_a_minute_of_page_work(self):
        with harness.Desktop() as desktop:
            self.desktop = desktop
            self.report = os.path.join(desktop.root, "jsc-probe.txt")
            self.folder = os.path.join(desktop.root, "files")
            os.makedirs(os.path.join(self.folder, "shots"))
            sanitizer = os.environ.get("ASAN_OPTIONS")
            probe_env = {
                "LD_PRELOAD": os.path.abspath(PROBE),
                "QUENLORY_JSC_PROBE_REPORT": self.report,
                # The sanitizer's runtime refuses to run after a library preloaded before it.
                "ASAN_OPTIONS": (sanitizer + ":" if sanitizer else "") + "verify_asan_link_order=0",
                # Stacks tell a known report from a new one.
                "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "") + ":print_stacktrace=1",
            }
            self.session = harness.Session(desktop, extra_env=probe_env)
            try:
                self.session.wait_for_page()
                self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})
                self.assert_no_context_of_its_own()

                window = self.open_dialog("held open")
                self.wait_idle_past_the_context_drop()
                self.desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
                self.keys("ctrl+l")
                self.desktop.run(["xdotool", "type", "--delay", "20", os.path.join(self.folder, "shots") + "/"])
                # The location entry's completion takes Return for itself until it has caught up.
                time.sleep(1)
                self.keys("Return")
                self.assertEqual(self.chosen(), {"ok": os.path.join(self.folder, "shots")})
                self.assert_no_context_of_its_own()

                self.page_work()
                self.assert_no_context_of_its_own()
                self.assertFalse(os.path.exists(self.session.exit_file))
            finally:
                self.session.close()
            _, stderr = desktop.program_output()
            self.assertEqual(sanitizer_reports(stderr), [])


def sanitizer_reports(stderr):
    """The sanitizers' reports in the program's output, but one: UBSan's invalid vptr inside
    JavaScriptCore's VM teardown, where JavaScriptCore's own std::shared_ptr calls bind to the
    program's instrumented copy of that code, which cannot know JavaScriptCore's types."""
    reports = re.split(r"^(?=\S.*runtime error: |==\d+==ERROR: )", stderr, flags=re.M)
    return [report for report in reports
            if ("runtime error: " in report or "==ERROR: " in report) and "JSC::VM::~VM" not in report]


if __name__ == "__main__":
    unittest.main()
