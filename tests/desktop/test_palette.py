"""Both palettes in the real page: the settings sliders show their track, the chosen colour
swatch and the chosen sub-tag chip stand out from the panel they lie on, and the accent blue
and the warning red are the same in both. Colours are
read as WebKit computes them; with QUENLORY_SCREENSHOTS set to a folder, each view is also
saved there as a screenshot to look at."""

import os
import re
import unittest

import harness

# The colours an element computes once its colour transitions have ended, with the nearest
# painted background behind it (the first ancestor whose background is not transparent).
COLOURS = """
const done = arguments[arguments.length - 1];
const element = document.querySelector(arguments[0]);
const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
Promise.all(finite.map((animation) => animation.finished)).then(() => requestAnimationFrame(() => {
  const style = getComputedStyle(element);
  let panel = element.parentElement;
  while (panel && /rgba\\(0, 0, 0, 0\\)|transparent/.test(getComputedStyle(panel).backgroundColor)) {
    panel = panel.parentElement;
  }
  done({
    colour: style.color,
    background: style.backgroundColor,
    border: style.borderTopColor,
    shadow: style.boxShadow,
    panel: panel ? getComputedStyle(panel).backgroundColor : 'rgb(255, 255, 255)',
  });
}));
"""


# How WebKit computes a colour written out (a mix, say), to compare with what an element shows.
COMPUTED = """
const probe = document.createElement('div');
probe.style.color = arguments[0];
document.body.append(probe);
const colour = getComputedStyle(probe).color;
probe.remove();
return colour;
"""

BLUE = "rgb(0, 122, 255)"
RED = "rgb(255, 59, 48)"


def rgb(text):
    match = re.fullmatch(r"rgba?\((\d+), (\d+), (\d+)(?:, ([\d.]+))?\)", text.strip())
    if not match:
        raise AssertionError(f"not an sRGB colour: {text!r}")
    alpha = float(match.group(4)) if match.group(4) is not None else 1.0
    return tuple(int(part) for part in match.groups()[:3]), alpha


def ring_colour(box_shadow, behind):
    """The colour the first ring (a shadow without offset or blur, with a spread) shows over
    the colour behind it."""
    for colour, spread in re.findall(r"(rgba?\([^)]*\)) 0px 0px 0px (\d+)px", box_shadow):
        value, alpha = rgb(colour)
        if int(spread) > 0 and alpha > 0:
            return tuple(round(alpha * v + (1 - alpha) * b) for v, b in zip(value, behind))
    raise AssertionError(f"no ring in {box_shadow!r}")


def contrast(first, second):
    """The WCAG contrast ratio of two sRGB colours."""
    def luminance(colour):
        channels = [c / 255 for c in colour]
        linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


# A part of the interface that has to be told from what is around it: WCAG's 3:1.
VISIBLE = 3.0


class PaletteTest(harness.ProgramTestCase):
    CONFIG = {"theme": "light"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.wait_for_journal()
        work = cls.session.invoke("add_tag", {"name": "工作", "parentId": None, "color": "#007AFF"})["ok"]
        for name in ("编码", "会议"):
            cls.session.invoke("add_tag", {"name": name, "parentId": work, "color": "#007AFF"})
        # The page reads the tags at start.
        cls.session.reload()
        cls.session.wait_shown('[data-testid="main-layout"]', "the main layout")

    def press(self, testid, index=0):
        self.session.execute(
            "document.querySelectorAll(`[data-testid=\"${arguments[0]}\"]`)[arguments[1]].click()", testid, index)

    def wait_shown(self, css):
        self.session.wait_shown(css)

    def colours(self, css):
        return self.session.execute_async(COLOURS, css)

    def screenshot(self, name):
        folder = os.environ.get("QUENLORY_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.desktop.screenshot(os.path.join(folder, name + ".png"))

    def use_palette(self, palette):
        """Chooses the palette in the settings dialog, as a user does, and leaves it open."""
        self.press("settings")
        self.wait_shown('[data-testid="settings-modal"]')
        self.press("theme-" + palette)
        harness.wait_for(lambda: self.session.execute(
            "return document.documentElement.classList.contains('dark')") == (palette == "dark"),
            message=f"the {palette} palette")

    def close(self, testid):
        self.press(testid)

    def test_accent_colours_in_each_palette(self):
        for palette in ("light", "dark"):
            with self.subTest(palette):
                self.use_palette(palette)
                self.assertEqual(self.colours('[data-testid="interval-label"]')["colour"], BLUE)
                self.close("settings-close")

                self.press("quick-add")
                self.wait_shown('[data-testid="editor-save"]')
                save = self.colours('[data-testid="editor-save"]')
                self.assertEqual(save["background"], BLUE)
                faint = self.session.execute(COMPUTED, "color-mix(in oklab, #007AFF 30%, transparent)")
                self.assertIn(faint, save["shadow"])
                self.close("editor-close")

                self.press("pause")
                self.wait_shown('[data-testid="pause"] svg.lucide-play')
                self.assertEqual(self.colours('[data-testid="pause"] svg')["colour"], RED)
                self.press("pause")
                self.wait_shown('[data-testid="pause"] svg.lucide-pause')

    def test_each_palette(self):
        hover = {"light": (229, 229, 231), "dark": (58, 58, 60)}
        for palette in ("light", "dark"):
            with self.subTest(palette):
                self.use_palette(palette)
                for slider in ("interval-slider", "retention-slider"):
                    found = self.colours(f'[data-testid="{slider}"]')
                    track, alpha = rgb(found["background"])
                    self.assertEqual((track, alpha), (hover[palette], 1.0), slider)
                    self.assertGreater(contrast(track, rgb(found["panel"])[0]), 1.2, slider)
                self.screenshot(f"{palette}-settings")
                self.close("settings-close")

                self.press("tags")
                self.wait_shown('[data-testid="tag-manager"]')
                self.press("swatch", 2)
                found = self.colours('[data-testid="swatch"][data-chosen="true"]')
                ring, panel = rgb(found["border"])[0], rgb(found["panel"])[0]
                self.assertGreaterEqual(contrast(ring, panel), VISIBLE, found)
                others = self.colours('[data-testid="swatch"][data-chosen="false"]')
                self.assertEqual(rgb(others["border"])[1], 0.0)
                if palette == "light":
                    self.assertEqual(ring, (0x1D, 0x1D, 0x1F))
                self.screenshot(f"{palette}-tags")
                self.close("tags-close")

                self.press("quick-add")
                self.wait_shown('[data-testid="event-editor"]')
                self.press("sub-tag", 1)
                self.wait_shown('[data-testid="sub-tag"][data-chosen="true"]')
                found = self.colours('[data-testid="sub-tag"][data-chosen="true"]')
                chip, card = rgb(found["background"])[0], rgb(found["panel"])[0]
                if palette == "dark":
                    # The chip itself is near the card's colour; its ring is what shows it.
                    self.assertGreaterEqual(contrast(ring_colour(found["shadow"], card), card), VISIBLE, found)
                else:
                    self.assertGreaterEqual(contrast(chip, card), VISIBLE, found)
                self.screenshot(f"{palette}-editor")
                self.close("editor-close")


if __name__ == "__main__":
    unittest.main()
