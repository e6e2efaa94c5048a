#!/usr/bin/env python3
"""Figures of the day timeline's hover in the real program (WebKitGTK under Xvfb) with a full
day of shots, 2,880 of them (one every 30 s): the cost of one hover frame (the frame's pointer
rules, the re-render and the layout that follows), and the time from a hover over a new shot
to its image decoded and painted. Prints figures, asserts nothing.

    QUENLORY_BINARY=build/quenlory python3 bench/timeline_hover.py [samples]

The shots are copies of a screenshot of the whole display with the program on it, with noise
added to reach a busy screen's file size, so the image figure includes reading, encoding and
decoding a realistic file."""

import datetime
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import harness  # noqa: E402

SHOTS_PER_DAY = 2880
VARIANTS = 4

# One frame: a callback of ours before the hover frame's, the move, then a callback after it
# that forces the layout; the difference is the hover frame with its re-render and layout.
FRAME_COST = """
const [minute, done] = [arguments[0], arguments[arguments.length - 1]];
const timeline = document.querySelector('[data-testid="timeline"]');
const box = timeline.firstElementChild;
const zoom = box.getBoundingClientRect().height / 1440;
timeline.scrollTop = Math.max(0, minute * zoom - timeline.clientHeight / 2);
// After a pause, so the image answer of the previous move has landed.
setTimeout(() => requestAnimationFrame(() => {
  requestAnimationFrame(() => {
    let before = 0;
    requestAnimationFrame(() => { before = performance.now(); });
    const y = timeline.getBoundingClientRect().top + (minute + 0.5) * zoom - timeline.scrollTop;
    timeline.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientY: y }));
    requestAnimationFrame(() => {
      document.body.offsetHeight;
      done(performance.now() - before);
    });
  });
}), 150);
"""

# From the move to the new image decoded, and to the frame that paints it. The image is
# noticed by a mutation observer (a microtask after the page sets it), not by polling. The
# move lands on another shot, so any new address is its image; the address itself is not
# read: each read of an image's address of MBs costs WebKit about 10 ms here. Decoding is
# awaited once the new image has loaded: asked before, WebKit answers for the image still
# on view, tens of ms before the new one can be painted.
HOVER_TO_IMAGE = """
const [minute, done] = [arguments[0], arguments[arguments.length - 1]];
const timeline = document.querySelector('[data-testid="timeline"]');
const preview = document.querySelector('[data-testid="preview"]');
const box = timeline.firstElementChild;
const zoom = box.getBoundingClientRect().height / 1440;
timeline.scrollTop = Math.max(0, minute * zoom - timeline.clientHeight / 2);
setTimeout(() => requestAnimationFrame(() => {
  const start = performance.now();
  const observer = new MutationObserver((records) => {
    const image = records.some((record) => record.type === 'attributes'
      || [...record.addedNodes].some((node) => node.nodeName === 'IMG'));
    if (!image) return;
    observer.disconnect();
    const seen = performance.now() - start;
    const img = preview.querySelector('img');
    new Promise((loaded, failed) => {
      img.addEventListener('load', loaded, { once: true });
      img.addEventListener('error', failed, { once: true });
    }).then(() => img.decode()).then(() => {
      const decoded = performance.now() - start;
      requestAnimationFrame(() => setTimeout(() => done([seen, decoded, performance.now() - start]), 0));
    }, () => done(null));
  });
  observer.observe(preview, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  setTimeout(() => { observer.disconnect(); done(null); }, 5000);
  const y = timeline.getBoundingClientRect().top + (minute + 0.5) * zoom - timeline.scrollTop;
  timeline.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientY: y }));
}), 150);
"""


def clock_of(index, count=SHOTS_PER_DAY):
    seconds = (3 * 3600 + index * (86400 // count)) % 86400
    return seconds // 3600, seconds // 60 % 60, seconds % 60


def make_shots(desktop, shots_dir, date, count=SHOTS_PER_DAY):
    """A screenshot of the display made into VARIANTS JPEG files, hard-linked as a whole day."""
    source = desktop.screenshot(os.path.join(desktop.root, "screen.png"))
    variants = []
    for k in range(VARIANTS):
        path = os.path.join(desktop.root, f"variant-{k}.jpg")
        # Noise gives the file the size of a busy screen's shot (about 300 KiB at 1920x1200).
        subprocess.run(["convert", source, "-modulate", f"100,100,{100 + 25 * k}", "-attenuate", "0.5",
                        "+noise", "Gaussian", "-sampling-factor", "1x1", "-quality", "75", path], check=True)
        variants.append(path)
    link_day(shots_dir, date, variants, count)
    return os.path.getsize(variants[0])


def shot_path(shots_dir, date, index, count=SHOTS_PER_DAY):
    """Where shot index of a day of count shots at even steps from 03:00 lies."""
    hours, minutes, seconds = clock_of(index, count)
    day = date + datetime.timedelta(days=1) if hours < 3 else date
    return os.path.join(shots_dir, day.strftime("%Y-%m-%d"), f"{hours:02}-{minutes:02}-{seconds:02}.jpg")


def link_day(shots_dir, date, variants, count=SHOTS_PER_DAY, leave=0):
    """The logical day's two folders made to hold count shots at even steps, links of the variants;
    the last `leave` of them are left out, for a capture to add."""
    next_date = (date + datetime.timedelta(days=1)).strftime("%Y-%m-%d")
    for name in (date.strftime("%Y-%m-%d"), next_date):
        folder = os.path.join(shots_dir, name)
        if os.path.isdir(folder):
            for entry in os.listdir(folder):
                os.remove(os.path.join(folder, entry))
    for name in (date.strftime("%Y-%m-%d"), next_date):
        os.makedirs(os.path.join(shots_dir, name), exist_ok=True)
    for index in range(count - leave):
        os.link(variants[index % len(variants)], shot_path(shots_dir, date, index, count))


def make_new_to_webkit(shots_dir, date, minute):
    """The shot nearest to the logical minute rewritten with a few bytes after its end of image:
    the same picture and decoding work, but an address WebKit has not cached. The day's shots
    are copies of a few files, and WebKit keeps the decoded image of an address it has seen."""
    index = int(minute * 2)
    hours, minutes, seconds = clock_of(index)
    day = date + datetime.timedelta(days=1) if hours < 3 else date
    path = os.path.join(shots_dir, day.strftime("%Y-%m-%d"), f"{hours:02}-{minutes:02}-{seconds:02}.jpg")
    with open(path, "rb") as source:
        data = source.read()
    os.unlink(path)
    with open(path, "wb") as out:
        out.write(data + f"new-{index}-{time.time_ns()}".encode())


def logical_date(tz):
    os.environ["TZ"] = tz
    time.tzset()
    return (datetime.datetime.now() - datetime.timedelta(hours=3)).date()


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return f"mean {statistics.mean(values):6.2f} ms, median {statistics.median(values):6.2f} ms, p95 {p95:6.2f} ms, max {values[-1]:6.2f} ms ({len(values)} samples)"


def main():
    samples = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    with harness.Desktop() as desktop:
        shots_dir = os.path.join(desktop.root, "shots")
        os.makedirs(shots_dir)
        desktop.write_config({"savePath": shots_dir, "dbPath": os.path.join(desktop.root, "journal.db"),
                              "theme": "light"})
        session = harness.Session(desktop)
        try:
            session.wait_for_page()
            harness.wait_for(lambda: session.execute("return !!document.querySelector('[data-testid=\"timeline\"]')"),
                             message="the main layout")
            session.invoke("toggle_pause")  # no captures, and so no reloads of the list, meanwhile
            size = make_shots(desktop, shots_dir, logical_date(desktop.env["TZ"]))
            session.execute("location.reload()")
            session.wait_for_page()
            harness.wait_for(lambda: session.execute(
                "return document.querySelectorAll('[data-testid=\"shot-mark\"]').length") == SHOTS_PER_DAY,
                timeout=60, message="the day's shots")
            session.execute("document.querySelector('[data-testid=\"view-preview\"]').click()")

            # Shot k lies at minute k / 2; a minute keeps the shot on view, the next one moves on.
            same, new = [], []
            for i in range(samples):
                minute = 200 + 2 * i
                new.append(session.execute_async(FRAME_COST, minute))
                same.append(session.execute_async(FRAME_COST, minute + 0.2))
            images = [session.execute_async(HOVER_TO_IMAGE, 300 + (37 * i) % 1100 + 0.25) for i in range(samples)]
            images = [times for times in images if times]
        finally:
            session.close()

    print(f"timeline hover with {SHOTS_PER_DAY} shots of {size / 1024:.0f} KiB each (WebKitGTK, Xvfb)")
    print(f"  hover frame, same shot on view:        {summary(same)}")
    print(f"  hover frame, new shot (marks change):  {summary(new)}")
    print(f"  hover to new image set on the page:    {summary([times[0] for times in images])}")
    print(f"  hover to new image decoded:            {summary([times[1] for times in images])}")
    print(f"  hover to new image painted:            {summary([times[2] for times in images])}")


if __name__ == "__main__":
    main()
