"""The event tooltip as WebKit lays it out: below the pointer where it fits, above it for a
block low in the window, and wholly inside the window even with a note longer than the
window is tall."""

import unittest

import harness

RECT = """
const r = document.querySelector('[data-testid="event-tooltip"]')?.getBoundingClientRect();
return r ? [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight] : null;
"""


class TooltipTest(harness.ProgramTestCase):
    CONFIG = {"theme": "light", "timelineZoom": 1.5}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        session = cls.session
        session.wait_for_journal()
        tag = session.invoke("add_tag", {"name": "工作", "parentId": None, "color": "#34C759"})["ok"]
        # The page is mounted before its main layout is drawn: wait for the day it shows.
        day = harness.wait_for(lambda: session.execute(
            "return document.querySelector('[data-testid=\"date-button\"]')?.textContent.trim()"),
            message="the date button")
        notes = {
            (60, 120): "上午\n第二行",
            (1300, 1370): "一\n二\n三\n四\n五",
            (1380, 1439): "\n".join(f"第 {n} 行，一段很长的笔记" for n in range(200)),
        }
        for (start, end), note in notes.items():
            answer = session.invoke("save_event", {"event": {
                "id": 0, "date": day, "start_minute": start, "end_minute": end,
                "main_tag_id": tag, "sub_tag_id": None, "content": note}})
            assert "ok" in answer, answer
        session.reload()
        harness.wait_for(lambda: session.execute(
            "return document.querySelectorAll('[data-testid=\"event-block\"]').length") == 3, message="the blocks")

    def hover_block(self, index, fraction):
        """Moves the pointer onto a block, fraction of the way down it, scrolled into view."""
        x, y = self.session.execute("""
            const block = document.querySelectorAll('[data-testid="event-block"]')[arguments[0]];
            block.scrollIntoView({block: 'nearest'});
            const r = block.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * arguments[1])];""", index, fraction)
        self.session.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": "viewport", "x": 900, "y": 20, "duration": 0},
                        {"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": 50}]}]})
        return x, y

    def test_stays_inside_the_window(self):
        for index, fraction, placed in ((0, 0.5, "below"), (1, 0.9, "above"), (2, 0.9, "filling")):
            with self.subTest(block=index):
                x, y = self.hover_block(index, fraction)
                harness.wait_for(lambda: self.session.execute(RECT), message="the tooltip")
                # The card is measured once drawn and placed in the frame after.
                self.session.execute_async("const done = arguments[0];"
                                           "requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
                left, top, right, bottom, width, height = self.session.execute(RECT)
                self.assertGreaterEqual(left, 0)
                self.assertGreaterEqual(top, 0)
                self.assertLessEqual(right, width)
                self.assertLessEqual(bottom, height)
                if placed == "below":
                    self.assertEqual((left, top), (x + 15, y + 15))
                elif placed == "above":
                    self.assertGreater(y + 15 + (bottom - top), height)
                    self.assertEqual((left, bottom), (x + 15, y - 15))
                else:
                    # The long note is cut to the window's height, so the card fills it.
                    self.assertEqual((left, top, bottom), (x + 15, 0, height))


if __name__ == "__main__":
    unittest.main()
