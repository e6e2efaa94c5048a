"""The page's main window in the real program: first-run screen, main layout, palette.

Set QUENLORY_SCREENSHOT_DIR to keep a screenshot of each window for a person to look at."""

import os
import unittest

import harness


def keep_screenshot(desktop, session, name):
    folder = os.environ.get("QUENLORY_SCREENSHOT_DIR")
    if folder:
        # Two animation frames: the last change is painted.
        session.execute_async("const done = arguments[0];"
                              "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        os.makedirs(folder, exist_ok=True)
        desktop.screenshot(os.path.join(folder, name + ".png"))


class MainWindowTest(unittest.TestCase):
    def start(self, settings):
        desktop = harness.Desktop().__enter__()
        self.addCleanup(desktop.__exit__, None, None, None)
        if settings is not None:
            os.makedirs(os.path.join(desktop.root, "shots"))
            desktop.write_config({
                "savePath": os.path.join(desktop.root, "shots"),
                "dbPath": os.path.join(desktop.root, "journal.db"),
                **settings,
            })
        session = harness.Session(desktop)
        self.addCleanup(session.close)
        session.wait_for_page()
        return desktop, session

    def has(self, session, testid):
        return session.execute("return !!document.querySelector(arguments[0])", f'[data-testid="{testid}"]')

    def test_without_settings_the_first_run_screen_is_shown_in_the_light_palette(self):
        desktop, session = self.start(None)
        harness.wait_for(lambda: self.has(session, "setup"), message="the first-run screen")
        self.assertFalse(self.has(session, "main-layout"))
        self.assertEqual(session.execute("return document.documentElement.className"), "")
        keep_screenshot(desktop, session, "setup")

    def test_with_both_paths_the_main_layout_shows_the_logical_today(self):
        desktop, session = self.start({"theme": "light"})
        harness.wait_for(lambda: self.has(session, "main-layout"), message="the main layout")
        self.assertEqual(session.execute("return document.querySelector('aside h1').textContent"), "岚栖 - 时间记录")
        self.assertEqual(
            session.execute("return document.querySelector('[data-testid=\"date-button\"]').textContent.trim()"),
            harness.logical_now(desktop.env["TZ"]).strftime("%Y-%m-%d"))
        self.assertEqual(session.execute("return document.querySelectorAll('footer button').length"), 5)
        self.assertEqual(session.execute("return document.querySelector('[data-testid=\"main-title\"]').textContent"),
                         "时间分析")
        # The body's font list begins with the system fonts, in their order.
        families = session.execute("return getComputedStyle(document.body).fontFamily")
        self.assertEqual([family.strip().strip('"') for family in families.split(",")][:7],
                         ["-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "Helvetica", "Arial",
                          "sans-serif"])
        # The palette reaches the surfaces: the main background of the light palette.
        self.assertEqual(session.execute("return getComputedStyle(document.querySelector('main')).backgroundColor"),
                         "rgb(251, 251, 253)")
        session.execute("document.querySelector('[data-testid=\"date-button\"]').click()")
        harness.wait_for(lambda: self.has(session, "month-calendar"), message="the calendar")
        keep_screenshot(desktop, session, "main-light")

    def test_the_statistics_draw_no_blurred_shadow_but_the_raised_basis_button(self):
        desktop, session = self.start({"theme": "light"})
        harness.wait_for(lambda: self.has(session, "dashboard"), message="the statistics")
        session.execute("document.querySelector('[data-testid=\"range-7days\"]').click()")
        harness.wait_for(lambda: self.has(session, "basis-natural"), message="the basis switch")
        # Per element, the blur radii of the shadows it shows, as WebKit computes them.
        blurs = lambda css: session.execute("""
            return [...document.querySelectorAll(arguments[0])].map((element) => {
              const shadow = getComputedStyle(element).boxShadow;
              if (shadow === 'none') return [];
              return shadow.split(/,(?![^(]*\\))/).filter((one) => !/rgba\\([^)]*, 0\\)/.test(one))
                .map((one) => parseFloat(one.replace(/rgba?\\([^)]*\\)/, '').trim().split(/\\s+/)[2] || '0'));
            })""", css)
        cards = '[data-testid="dashboard"] .rounded-2xl'
        self.assertGreaterEqual(len(blurs(cards)), 3)
        for css in (cards, '[data-testid^="range-"]', '[data-testid="basis-recorded"]'):
            self.assertEqual([b for b in blurs(css) if any(b)], [], css)
        self.assertTrue(any(blurs('[data-testid="basis-natural"]')[0]), "the active basis button stands raised")

    def test_a_stored_dark_theme_puts_the_dark_palette_on(self):
        desktop, session = self.start({"theme": "dark"})
        harness.wait_for(lambda: self.has(session, "main-layout"), message="the main layout")
        if "not found" in str(session.invoke("get_pause_state").get("error", "")):
            self.skipTest("the program has no command table yet, so the start-up stops before the theme")
        harness.wait_for(lambda: session.execute("return document.documentElement.classList.contains('dark')"),
                         message="the dark palette")
        self.assertEqual(session.execute("return getComputedStyle(document.querySelector('main')).backgroundColor"),
                         "rgb(0, 0, 0)")
        keep_screenshot(desktop, session, "main-dark")


if __name__ == "__main__":
    unittest.main()
