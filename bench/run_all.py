#!/usr/bin/env python3
"""Every speed and memory figure of the program beside its floor, measured in one run on a
3840x1080 Xvfb desktop of two 1920x1080 monitors showing a gradient with noise and text.
Prints one row per figure: the figure, the floor (a program doing only the unavoidable part
of the same work, run side by side) and their ratio. Asserts nothing.

    python3 bench/run_all.py [--build build] [--record-minutes 10] [--samples 20] [--binary other/quenlory]

Rows:
  shot          one shot's CPU (capture_screens) / one XShm grab of the root + one TurboJPEG
                encode from BGRX (bench/engine_shot_x11_bench)
  start         configured start to the main view, judged by the screen: program and floor
                started without WebDriver at the program's window size, the end at the first
                frame that shows what the window settles on (bench/screen_probe) / the floor
                window serving one page from its own scheme; beside it the older row the page
                stamps itself under WebDriver
  page          hover over a new shot to its image on screen / a page swapping a data: URL of
                the same size on the same event; click on a range button to the new total on
                screen / a click changing one text: input through XTest, the floor beside the
                program on the right monitor, samples by turns; beside them the rows the page
                stamps itself under WebDriver
  reload        page timeline reload per "refresh-timeline" on days of 720, 2,880 and 17,280
                shots, each new shot added after the day's others: CPU of every process of the
                program, and the time to the new mark; measured after as many reloads again,
                which warm the page's compiled code
  memory        paused and hidden, then recording at 30 s hidden: CPU and wake-ups per second;
                private memory of every process after recording at 5 s; all beside the floor
                window at the program's size, both hidden over the same minutes
  --long        resident and private memory of every process per 10 minutes, shown and recording
                at 1 s for 2 hours; the row: hour 2's growth against hour 1's end
"""

import argparse
import datetime
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import timeline_hover  # noqa: E402
from shell_startup import hide_window, process_tree  # noqa: E402

WIDTH, HEIGHT = 3840, 1080
TITLE = harness.TITLE
SHOTS = timeline_hover.SHOTS_PER_DAY

# The configured start's goal: the main view painted with its shot marks and event blocks.
# Polled from the first moment the page answers; the setup card is watched meanwhile.
START_PROBE = """
const done = arguments[arguments.length - 1];
const setupNow = !!document.querySelector('[data-testid="setup"]');
window.__benchSetupSeen = window.__benchSetupSeen || setupNow;
if (!window.__benchObserver) {
  window.__benchObserver = new MutationObserver(() => {
    if (document.querySelector('[data-testid="setup"]')) window.__benchSetupSeen = true;
  });
  window.__benchObserver.observe(document, { subtree: true, childList: true });
}
const ready = document.querySelectorAll('[data-testid="shot-mark"]').length > 0
  && document.querySelectorAll('[data-testid="event-block"]').length > 0;
if (!ready) { done(null); return; }
requestAnimationFrame(() => setTimeout(() => done({
  painted: performance.timeOrigin + performance.now(), setup: window.__benchSetupSeen }), 0));
"""

# From a click on a range button to the frame that shows the new range's figures. The click
# only starts get_events_range; the total changes when its answer is drawn, and the frame after
# that is the one measured. Also gives when the answer was drawn into the page.
RANGE_FRAME = """
const [mode, done] = [arguments[0], arguments[arguments.length - 1]];
const button = document.querySelector(`[data-testid="range-${mode}"]`);
const total = document.querySelector('[data-testid="total"]');
const before = total.textContent;
setTimeout(() => requestAnimationFrame(() => {
  const start = performance.now();
  const timeout = setTimeout(() => { observer.disconnect(); done(null); }, 5000);
  const observer = new MutationObserver(() => {
    if (total.textContent === before) return;
    observer.disconnect();
    clearTimeout(timeout);
    const drawn = performance.now() - start;
    requestAnimationFrame(() => setTimeout(() => done([performance.now() - start, drawn]), 0));
  });
  observer.observe(document.querySelector('[data-testid="dashboard"]'),
                   { subtree: true, childList: true, characterData: true });
  button.click();
}), 100);
"""

# A frame that only changes one text on the same page: what a frame of it costs at least.
TEXT_FRAME = """
const done = arguments[arguments.length - 1];
const total = document.querySelector('[data-testid="total"]');
setTimeout(() => requestAnimationFrame(() => {
  const start = performance.now();
  total.textContent = total.textContent + ' ';
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
}), 100);
"""

NO_SHADOWS = """
// The page's content security policy refuses a <style> element; a constructed sheet is allowed.
if (!window.benchNoShadows) {
  window.benchNoShadows = new CSSStyleSheet();
  window.benchNoShadows.replaceSync('*, *::before, *::after { box-shadow: none !important; }');
}
const sheets = document.adoptedStyleSheets.filter((sheet) => sheet !== window.benchNoShadows);
document.adoptedStyleSheets = arguments[0] ? [...sheets, window.benchNoShadows] : sheets;
"""

# One reload as a capture causes it: "refresh-timeline" with one more shot in the folder, until
# its mark is painted. The new mark is looked for among the added nodes: counting the day's
# marks after every change would be the driver's cost, not the program's.
RELOAD = """
const done = arguments[arguments.length - 1];
const timeline = document.querySelector('[data-testid="timeline"]');
const isMark = (node) => node.nodeType === 1 && (node.matches('[data-testid="shot-mark"]')
  || !!node.querySelector('[data-testid="shot-mark"]'));
const start = performance.now();
const observer = new MutationObserver((records) => {
  if (!records.some((record) => [...record.addedNodes].some(isMark))) return;
  observer.disconnect();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
});
observer.observe(timeline, { subtree: true, childList: true });
setTimeout(() => { observer.disconnect(); done(null); }, 10000);
window.__QUENLORY__.emit('refresh-timeline', null);
"""

# The same round trip with no reload: what the driver itself costs.
NO_RELOAD = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => setTimeout(() => done(0), 0));
"""


def wait_for_marks(session, count, timeout=60):
    """Until the page shows at least count shot marks."""
    harness.wait_for(lambda: session.execute(
        "return document.querySelectorAll('[data-testid=\"shot-mark\"]').length") >= count,
        timeout=timeout, message="the day's shots")


def set_paused(session, paused):
    if session.invoke("get_pause_state")["ok"] != paused:
        session.invoke("toggle_pause")


def ratio(figure, floor):
    return figure / floor if floor else float("nan")


def median(values):
    return statistics.median(values) if values else float("nan")


class Rows:
    def __init__(self):
        self.rows = []

    def add(self, name, figure, floor, unit, goal, note=""):
        self.rows.append((name, figure, floor, unit, goal, note))
        floor_text = f"{floor:10.1f}" if floor is not None else f"{'—':>10}"
        ratio_text = f"{ratio(figure, floor):6.2f}x" if floor is not None else f"{'—':>7}"
        print(f"  {name:<44}{figure:10.1f}{floor_text}{ratio_text}  {unit:<4} goal {goal}  {note}", flush=True)


def end_session(session):
    """Closes the WebDriver session and ends the program it started: closing its window only hides
    it, and the program, no longer under the driver, would stay until the desktop ends."""
    programs = program_pids()[:1]
    session.close()
    for pid in programs:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
        harness.wait_for(lambda: not os.path.exists(f"/proc/{pid}") or comm(pid) != os.path.basename(harness.BINARY)[:15]
                         or open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] == "Z",
                         message="the program's end")


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as source:
            return source.read().strip()
    except OSError:
        return ""


def program_pids():
    """The program and its web processes (not the driver, not the X server)."""
    name = os.path.basename(harness.BINARY)[:15]
    program = next((pid for pid in process_tree(os.getpid()) if comm(pid) == name), None)
    return process_tree(program) if program else []


def cpu_ms(pids):
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total * 1000 / tick


def private_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as source:
                for line in source:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def two_monitor_desktop(build):
    desktop = harness.Desktop(width=WIDTH, height=HEIGHT).__enter__()
    desktop.build = build
    desktop.run(["xrandr", "--setmonitor", "left", f"1920/100x{HEIGHT}/100+0+0", "screen"], check=True)
    desktop.run(["xrandr", "--setmonitor", "right", f"1920/100x{HEIGHT}/100+1920+0", "none"], check=True)
    # A wallpaper of a gradient with noise and panes of text; windows go on top of it.
    subprocess.run([os.path.join(desktop.build, "bench", "engine_shot_x11_bench"), "--paint"], env=desktop.env,
                   check=True)
    return desktop


def prepare_day(desktop, with_shots=True):
    """The program's folders with a day of 2,880 shots and a journal of 30 days of events."""
    shots_dir = os.path.join(desktop.root, "shots")
    os.makedirs(shots_dir, exist_ok=True)
    db = os.path.join(desktop.root, "journal.db")
    desktop.write_config({"savePath": shots_dir, "dbPath": db, "theme": "light", "captureInterval": 60})
    session = harness.Session(desktop)
    try:
        session.wait_for_page()
        harness.wait_for(lambda: session.execute("return !!document.querySelector('[data-testid=\"timeline\"]')"),
                         message="the main layout")
        # The layout shows before the journal is open.
        session.wait_for_journal()
        session.invoke("toggle_pause")
        tags = []
        for name, colour in (("工作", "#3b82f6"), ("学习", "#10b981"), ("运动", "#f59e0b"), ("休息", "#8b5cf6")):
            main = session.invoke("add_tag", {"name": name, "parentId": None, "color": colour})["ok"]
            subs = [session.invoke("add_tag", {"name": f"{name} {k}", "parentId": main, "color": colour})["ok"]
                    for k in range(3)]
            tags.append((main, subs))
        today = timeline_hover.logical_date(desktop.env["TZ"])
        for back in range(30):
            day = (today - datetime.timedelta(days=back)).strftime("%Y-%m-%d")
            for slot in range(8):
                main, subs = tags[(back + slot) % len(tags)]
                start = 60 + slot * 150 + (back * 7) % 40
                event = [0, day, start, start + 45 + (slot * 13) % 70, main, subs[slot % 3] if slot % 2 else None,
                         f"事项 {back}-{slot}"]
                session.invoke("save_event", {"event": event})
        size = timeline_hover.make_shots(desktop, shots_dir, today) if with_shots else 0
    finally:
        end_session(session)
    return shots_dir, size, today


def start_once(desktop):
    session = harness.Session(desktop)
    try:
        answer = harness.wait_for(lambda: session.execute_async(START_PROBE), timeout=60, interval=0.005,
                                  message="the main view")
        launched_ms = float(open(session.launch_file).read()) / 1e6
        return answer["painted"] - launched_ms, answer["setup"]
    finally:
        end_session(session)


def floor_window(desktop, build, stay=False, size=None, hidden=False):
    launch = os.path.join(desktop.root, "floor-launched-at-ns")
    binary = os.path.join(build, "bench", "floor_window")
    options = ("--stay " if stay else "") + ("--hidden " if hidden else "") + (f"--size {size}" if size else "")
    process = subprocess.Popen(["sh", "-c", f'date +%s%N > "{launch}"; exec "{binary}" {options}'],
                               env=desktop.env, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    painted_ms = int(line.split()[1]) / 1e6
    started_ms = float(open(launch).read()) / 1e6
    return process, painted_ms - started_ms


def measure_shot(rows, build, samples):
    output = subprocess.run([os.path.join(build, "bench", "engine_shot_x11_bench"), str(samples)],
                            capture_output=True, text=True, check=True).stdout
    figures = {line.split()[1]: [float(v) for v in line.split()[2:]] for line in output.splitlines()
               if line.startswith("ROW ")}
    same = "shot file = floor's encode: " + ("yes" if "floor's bytes: yes" in output else "NO")
    figure, floor, _ = figures["shot_cpu"]
    rows.add("one shot, CPU (grab+compose+encode+write)", figure, floor, "ms", "<= 1.2x", same)
    figure, floor, _ = figures["shot_memory"]
    rows.add("  private memory after 10 shots (one process)", figure, floor, "MB", "—", "the capture buffers kept")


def measure_start(rows, desktop, build, runs):
    starts, floors, setups = [], [], 0
    for _ in range(runs):
        process, floor_ms = floor_window(desktop, build)
        process.wait()
        floors.append(floor_ms)
        started_ms, setup = start_once(desktop)
        starts.append(started_ms)
        setups += bool(setup)
    rows.add("configured start -> main view painted", median(starts), median(floors), "ms", "<= 1.3x",
             f"WebDriver, the page's own stamp; floor 1200x800 without; setup card seen in {setups} of {runs} starts")


def measure_page(rows, desktop, samples):
    session = harness.Session(desktop)
    try:
        session.wait_for_page()
        harness.wait_for(lambda: session.execute(
            "return document.querySelectorAll('[data-testid=\"shot-mark\"]').length") == SHOTS,
            timeout=60, message="the day's shots")

        # Hover over a new shot -> its image painted.
        session.execute("document.querySelector('[data-testid=\"view-preview\"]').click()")
        images = [session.execute_async(timeline_hover.HOVER_TO_IMAGE, 300 + (37 * i) % 1100 + 0.25)
                  for i in range(samples)]
        images = [times[2] for times in images if times]
        rows.add(f"hover -> image painted ({SHOTS} shots)", median(images), None, "ms", "<= 30 ms",
                 "WebDriver, the page's own stamp")
        layout = dict(zip(("window", "size"), window_rect(desktop)))
        found = session.execute(LAYOUT, ['[data-testid="timeline"]', '[data-testid="preview"] img',
                                         '[data-testid="view-preview"]', '[data-testid="view-dashboard"]'])
        layout.update(timeline=found['[data-testid="timeline"]'], image=found['[data-testid="preview"] img'],
                      preview=found['[data-testid="view-preview"]'], dashboard=found['[data-testid="view-dashboard"]'])
        # The same with every image new to WebKit, as a real day's shots are: decoding included.
        minutes = [300 + (37 * i) % 1100 + 0.75 for i in range(samples)]
        for minute in minutes:
            timeline_hover.make_new_to_webkit(os.path.join(desktop.root, "shots"), desktop.today, minute)
        fresh = [session.execute_async(timeline_hover.HOVER_TO_IMAGE, minute) for minute in minutes]
        fresh = [times[2] for times in fresh if times]
        rows.add("  the same, each image new to WebKit", median(fresh), None, "ms", "—", "shots rewritten first: no decoded image cached")

        # Dashboard frame after a range change, with and without the card shadows.
        session.execute("document.querySelector('[data-testid=\"view-dashboard\"]').click()")
        harness.wait_for(lambda: session.execute("return !!document.querySelector('[data-testid=\"range-7days\"]')"),
                         message="the dashboard")
        found = session.execute(LAYOUT, ['[data-testid="total"]'] + [f'[data-testid="range-{mode}"]'
                                                                     for mode in ("7days", "30days", "today")])
        layout["total"] = found['[data-testid="total"]']
        for mode in ("7days", "30days", "today"):
            layout[f"range-{mode}"] = found[f'[data-testid="range-{mode}"]']
        with_shadows, without = [], []
        modes = ["7days", "30days", "today"]
        for index in range(samples):
            mode = modes[index % len(modes)]
            session.execute(NO_SHADOWS, False)
            with_shadows.append(session.execute_async(RANGE_FRAME, mode))
            session.execute(NO_SHADOWS, True)
            session.execute_async(RANGE_FRAME, modes[(index + 2) % len(modes)])
            without.append(session.execute_async(RANGE_FRAME, mode))
        session.execute(NO_SHADOWS, False)
        text_only = [session.execute_async(TEXT_FRAME) for _ in range(samples)]
        drawn = median([times[1] for times in with_shadows if times])
        with_shadows = [times[0] for times in with_shadows if times]
        without = [times[0] for times in without if times]
        rows.add("dashboard frame after a range change", median(with_shadows), median(without), "ms",
                 "<= 40 ms", f"WebDriver, the page's own stamp; floor: every box-shadow removed; new range's figures "
                 f"in the page after {drawn:.1f} ms; a frame changing one text: {median(text_only):.1f} ms")
    finally:
        end_session(session)
    return layout


# The days the reload is measured on: a shot every 2 min, every 30 s, every 5 s, with its goal.
RELOAD_DAYS = ((720, "—"), (2880, "<= 12 ms"), (17280, "<= 40 ms"))


def reload_rounds(session, source, paths, samples):
    """CPU of every process of the program per reload, one new shot (a link of source) each time at
    the paths given, in their order, less the driver's own round trip; the first round after the
    start warms the page's compiled code, the second is the figure. Also the times to the new
    mark in the page, and the round trip's CPU."""
    paths = iter(paths)
    pids = program_pids()
    session.execute_async(NO_RELOAD)
    before = {pid: cpu_ms([pid]) for pid in pids}
    for _ in range(samples):
        session.execute_async(NO_RELOAD)
    idle = {pid: cpu_ms([pid]) - before[pid] for pid in pids}
    rounds = []
    for _ in range(2):
        painted = []
        before = {pid: cpu_ms([pid]) for pid in pids}
        for _ in range(samples):
            os.link(source, next(paths))
            painted.append(session.execute_async(RELOAD))
        each = {pid: (cpu_ms([pid]) - before[pid] - idle[pid]) / samples for pid in pids}
        parts = ", ".join(f"{comm(pid)} {each[pid]:.1f}" for pid in pids)
        rounds.append((sum(each.values()), [value for value in painted if value is not None], parts))
    return rounds, sum(idle.values()) / samples


def measure_reload(rows, desktop, samples):
    """Each day of count shots at even steps is made without its last shots, which the reloads then
    add one by one, as the captures of the day's end would."""
    shots_dir = os.path.join(desktop.root, "shots")
    variants = [os.path.join(desktop.root, f"variant-{k}.jpg") for k in range(timeline_hover.VARIANTS)]
    try:
        for count, goal in RELOAD_DAYS:
            timeline_hover.link_day(shots_dir, desktop.today, variants, count, leave=2 * samples)
            paths = [timeline_hover.shot_path(shots_dir, desktop.today, index, count)
                     for index in range(count - 2 * samples, count)]
            session = harness.Session(desktop)
            try:
                session.wait_for_page()
                wait_for_marks(session, count - 2 * samples, timeout=120)
                set_paused(session, True)
                ((first_cpu, _, _), (reload_cpu, painted, parts)), driver = reload_rounds(session, variants[0], paths, samples)
            finally:
                end_session(session)
            rows.add(f"timeline reload per refresh-timeline, CPU ({count})", reload_cpu, None, "ms", goal,
                     f"all processes ({parts}; the driver's round trip taken off each: "
                     f"{driver:.1f} ms); to the new mark in the page: "
                     f"median {median(painted):.1f} ms; "
                     f"the first {samples} after the start: {first_cpu:.1f} ms CPU")
    finally:
        timeline_hover.link_day(shots_dir, desktop.today, variants)


# ---- the page rows judged by the screen ---------------------------------------------------
# Program and floor alike: started directly (no WebDriver), the same window size, input through
# XTest, the end when the region's pixels change (bench/screen_probe polls the root window).
# The places of the page's elements come from a WebDriver session before, as the layout of
# the same window size is the same.

LAYOUT = """
const box = (selector) => {
  const element = document.querySelector(selector);
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
};
return Object.fromEntries(arguments[0].map((selector) => [selector, box(selector)]));
"""


def window_rect(desktop, title=TITLE):
    """The window's place and size on the root clipped to the screen, and its own size."""
    window = harness.wait_for(lambda: desktop.windows(title), message=f"the window {title}")[0]
    info = desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
    values = {key: int(value) for key, value in (line.split("=", 1) for line in info.split()) if value.lstrip("-").isdigit()}
    x, y = max(0, values["X"]), max(0, values["Y"])
    return (x, y, min(values["WIDTH"], WIDTH - x), min(values["HEIGHT"], HEIGHT - y)), f"{values['WIDTH']}x{values['HEIGHT']}"


def screen_probe(desktop, build, *args):
    return subprocess.Popen([os.path.join(build, "bench", "screen_probe"), *map(str, args)], env=desktop.env,
                            stdout=subprocess.PIPE, text=True)


def started_on_screen(desktop, build, region, command, quiet_ms=2000):
    """Starts command with the region watched; the ms from the start to the first frame that shows
    what the region settles on (99 % of its tiles), and the process, still running."""
    probe = screen_probe(desktop, build, "settle", *region, quiet_ms, 60000)
    assert probe.stdout.readline().strip() == "ready"
    launched = time.time_ns()
    process = subprocess.Popen(command, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frames = [line.split() for line in probe.stdout.read().splitlines() if line.startswith("frame ")]
    probe.wait()
    shown = next(int(at) for _, at, share in frames if float(share) >= 0.99)
    return (shown - launched) / 1e6, process


def end_process(process):
    process.terminate()
    process.wait()
    harness.wait_for(lambda: not program_pids(), message="the program's end")


def reaction(desktop, build, region, kind, point, quiet_ms=300):
    """ms from the input to the region's first change; None when it did not change."""
    probe = screen_probe(desktop, build, "react", *region, kind, *point, quiet_ms, 3000)
    lines = dict(line.split() for line in probe.communicate()[0].splitlines())
    return None if lines.get("changed") in (None, "none") else float(lines["changed"])


def centre(rect, origin):
    return origin[0] + rect[0] + rect[2] // 2, origin[1] + rect[1] + rect[3] // 2


def on_root(rect, origin):
    return origin[0] + rect[0], origin[1] + rect[1], rect[2], rect[3]


def hover_points(timeline, origin, samples):
    """Pointer places over the timeline's visible part, far apart, so that each lands on a new shot."""
    x = origin[0] + timeline[0] + timeline[2] * 3 // 4
    return [(x, origin[1] + timeline[1] + 20 + (i * 53) % max(1, timeline[3] - 40)) for i in range(samples)]


def layout_query(**rects):
    return "&".join(f"{name}{axis}={value}" for name, rect in rects.items() for axis, value in zip("xywh", rect))


def measure_screen(rows, desktop, build, layout, samples, starts):
    origin = layout["window"][:2]
    region = layout["window"]
    size = layout["size"]
    floor_binary = os.path.join(build, "bench", "floor_window")
    variants = [os.path.join(desktop.root, f"variant-{k}.jpg") for k in range(timeline_hover.VARIANTS)]
    timeline, image, total = layout["timeline"], layout["image"], layout["total"]

    # Configured start -> main view on screen, beside the floor window serving one page; the first
    # start of each is a warm-up.
    program_starts, floor_starts = [], []
    for run in range(starts + 1):
        floor_ms, floor = started_on_screen(desktop, build, region, [floor_binary, "--stay", "--size", size])
        floor.terminate()
        floor.wait()
        program_ms, program = started_on_screen(desktop, build, region, [harness.BINARY])
        end_process(program)
        if run:
            program_starts.append(program_ms)
            floor_starts.append(floor_ms)
    rows.add("configured start -> main view on screen", median(program_starts), median(floor_starts), "ms",
             "<= 1.3x", f"by the screen, both without WebDriver at {size}; floor: a window serving one page "
             f"from its own scheme")

    # Hover over a new shot -> its image on screen, and a click on a range button -> the new
    # total: the program on the left monitor, its floor at the same size on the right one, the
    # samples taken by turns. The program shows the preview view after a click on its button.
    beside = (origin[0] + 1920, origin[1])
    at = f"{beside[0]},{beside[1]}"
    points = hover_points(timeline, origin, samples)
    floor_points = hover_points(timeline, beside, samples)
    _, program = started_on_screen(desktop, build, region, [harness.BINARY])
    try:
        reaction(desktop, build, region, "click", centre(layout["preview"], origin), quiet_ms=1000)
        reaction(desktop, build, on_root(image, origin), "move", points[-1], quiet_ms=1000)
        _, floor = started_on_screen(desktop, build, on_root(region, (1920, 0)), [
            floor_binary, "--stay", "--size", size, "--at", at, "--page", "hover",
            *[arg for v in variants for arg in ("--image", v)], "--layout", layout_query(s=timeline, i=image)])
        hovers, floor_hovers = [], []
        try:
            for point, floor_point in zip(points, floor_points):
                hovers.append(reaction(desktop, build, on_root(image, origin), "move", point))
                floor_hovers.append(reaction(desktop, build, on_root(image, beside), "move", floor_point))
        finally:
            floor.terminate()
            floor.wait()
        reaction(desktop, build, region, "click", centre(layout["dashboard"], origin), quiet_ms=1000)
        modes = [layout[f"range-{mode}"] for mode in ("7days", "30days", "today")]
        _, floor = started_on_screen(desktop, build, on_root(region, (1920, 0)), [
            floor_binary, "--stay", "--size", size, "--at", at, "--page", "text",
            "--layout", layout_query(b=modes[0], t=total)])
        totals, floor_totals = [], []
        try:
            for i in range(samples):
                totals.append(reaction(desktop, build, on_root(total, origin), "click", centre(modes[i % 3], origin)))
                floor_totals.append(reaction(desktop, build, on_root(total, beside), "click", centre(modes[0], beside)))
        finally:
            floor.terminate()
            floor.wait()
    finally:
        end_process(program)
    seen = [value for value in hovers if value is not None]
    rows.add(f"hover a new shot -> its image on screen ({SHOTS})", median(seen),
             median([value for value in floor_hovers if value is not None]), "ms", "<= 1.5x",
             f"by the screen, XTest moves; {len(seen)} of {samples} moves landed on another picture; floor: a page "
             f"swapping a data: URL of the same size on the same event, beside it, by turns")
    rows.add("dashboard range click -> new total on screen", median([v for v in totals if v is not None]),
             median([v for v in floor_totals if v is not None]), "ms", "<= 1.3x",
             "by the screen, XTest clicks; floor: a click changing one text, beside it, by turns")


# The program's window size: the window's buffers are memory the floor holds too.
PROGRAM_WINDOW = "1760x1100"


def context_switches(pids):
    """Context switches of each thread of the processes, by thread id."""
    counts = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/status") as source:
                    counts[task] = sum(int(line.split()[1]) for line in source if "ctxt_switches:" in line)
            except OSError:
                pass
    return counts


def per_second(pids_of, seconds):
    """CPU ms and wake-ups (context switches of the threads there at the end) per second of each
    group of processes over the same seconds."""
    groups = [pids() for pids in pids_of]
    before = [(cpu_ms(pids), context_switches(pids)) for pids in groups]
    time.sleep(seconds)
    figures = []
    for pids, (cpu, switches) in zip(groups, before):
        now = context_switches(pids)
        wakes = sum(count - switches.get(task, 0) for task, count in now.items())
        figures.append(((cpu_ms(pids) - cpu) / seconds, wakes / seconds))
    return figures


def measure_memory(rows, desktop, build, minutes, idle_seconds=60, recording_seconds=120):
    """Beside the floor window at the program's size, both hidden over the same minutes: paused, then
    recording at 30 s, then at 5 s for the minutes."""
    process, _ = floor_window(desktop, build, stay=True, size=PROGRAM_WINDOW, hidden=True)
    floor_pids = lambda: process_tree(process.pid)
    session = harness.Session(desktop)
    host = None
    try:
        session.wait_for_page()
        # The page sends its own interval (60 s at least) during its start, before it draws the
        # day's shots: the intervals are set after that.
        wait_for_marks(session, SHOTS, timeout=60)
        set_paused(session, True)
        host = hide_window(desktop)
        time.sleep(10)
        (program_cpu, program_wakes), (floor_cpu, floor_wakes) = per_second([program_pids, floor_pids], idle_seconds)
        rows.add("paused and hidden, CPU per second", program_cpu, floor_cpu, "ms/s", "<= floor + the 500 ms tick",
                 f"wake-ups per second {program_wakes:.1f}, floor {floor_wakes:.1f}; over {idle_seconds} s, the floor "
                 f"window hidden beside it")
        session.invoke("toggle_pause")
        session.invoke("update_interval", {"seconds": 30})
        (program_cpu, program_wakes), (floor_cpu, _) = per_second([program_pids, floor_pids], recording_seconds)
        rows.add("recording at 30 s, hidden, CPU per second", program_cpu, floor_cpu, "ms/s", "<= 2.5 ms/s",
                 f"wake-ups per second {program_wakes:.1f}; over {recording_seconds} s")
        session.invoke("update_interval", {"seconds": 5})
        output = os.path.join(desktop.root, "program.out")
        ticks = lambda: open(output, encoding="utf-8", errors="replace").read().count("Tick: capturing")
        ticks_before = ticks()
        time.sleep(minutes * 60)
        pids = program_pids()
        figure = private_mb(pids)
        floor = private_mb(floor_pids())
        parts = ", ".join(f"{comm(pid)} {private_mb([pid]):.1f}" for pid in pids)
        shots = ticks() - ticks_before
    finally:
        end_session(session)
        if host:
            host.close()
        process.terminate()
        process.wait()
    rows.add(f"private memory after {minutes:g} min recording at 5 s", figure, floor, "MB", "<= 1.4x",
             f"all processes ({parts}); {shots} shots taken; both hidden over the same minutes; floor: the floor "
             f"window at the program's size {PROGRAM_WINDOW}")


def resident_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as source:
                total += next((int(line.split()[1]) for line in source if line.startswith("VmRSS:")), 0)
        except OSError:
            pass
    return total / 1024


def measure_long(rows, desktop, minutes, step_minutes=10):
    """Shown and recording at 1 s: resident and private memory of every process at each step."""
    session = harness.Session(desktop)
    try:
        session.wait_for_page()
        wait_for_marks(session, SHOTS, timeout=60)
        session.execute("document.querySelector('[data-testid=\"view-preview\"]').click()")
        set_paused(session, False)
        session.invoke("update_interval", {"seconds": 1})
        started = time.monotonic()
        totals = []
        for step in range(int(minutes // step_minutes) + 1):
            harness.wait_for(lambda: time.monotonic() - started >= step * step_minutes * 60,
                             timeout=step_minutes * 60 + 60, interval=1, message="the next step")
            pids = program_pids()
            parts = ", ".join(f"{comm(pid)} {resident_mb([pid]):.0f}/{private_mb([pid]):.0f}" for pid in pids)
            totals.append(private_mb(pids))
            print(f"    {step * step_minutes:4d} min  resident/private MB: {parts}; private in all {totals[-1]:.1f}",
                  flush=True)
    finally:
        end_session(session)
    # Hour 2 against hour 1's end; a shorter run compares its second half against its first.
    half = (len(totals) - 1) // 2
    if half == 0:
        return
    end_first, end = totals[half], totals[2 * half]
    rows.add(f"private memory growth, minutes {half * step_minutes}-{2 * half * step_minutes} at 1 s shown",
             end - end_first, end_first, "MB", "< 5 % of the first half's end",
             f"private memory at minute {half * step_minutes}: {end_first:.1f} MB, at {2 * half * step_minutes}: {end:.1f} MB "
             f"(the ratio is the growth against the first half's end)")


def program_parser(description, what="measure"):
    """A benchmark's options, starting with the build (--build) and the program (--binary)."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--binary", help=f"the program to {what} (default: the build's quenlory)")
    return parser


def chosen_build(args):
    """The build folder the options name; harness.BINARY becomes the program they name."""
    build = os.path.abspath(args.build)
    harness.BINARY = os.path.abspath(args.binary) if args.binary else os.path.join(build, "quenlory")
    return build


def main():
    parser = program_parser(__doc__)
    parser.add_argument("--samples", type=int, default=20)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--record-minutes", type=float, default=10)
    parser.add_argument("--long", type=float, nargs="?", const=120, metavar="MINUTES",
                        help="also the long row: memory of every process per 10 minutes, shown and recording at 1 s "
                             "(120 minutes unless given)")
    parser.add_argument("--only", help="comma-separated rows: shot,start,page,reload,memory")
    args = parser.parse_args()
    build = chosen_build(args)
    only = set(args.only.split(",")) if args.only else {"shot", "start", "page", "reload", "memory"}

    rows = Rows()
    print(f"{'':2}{'figure':<44}{'now':>10}{'floor':>10}{'ratio':>7}")
    if "shot" in only:
        measure_shot(rows, build, max(args.samples, 10))
    if only & {"start", "page", "reload", "memory"} or args.long:
        desktop = two_monitor_desktop(build)
        try:
            _, _, desktop.today = prepare_day(desktop)
            if "start" in only:
                measure_start(rows, desktop, build, args.starts)
            if "page" in only:
                layout = measure_page(rows, desktop, args.samples)
                measure_screen(rows, desktop, build, layout, args.samples, args.starts)
            if "reload" in only:
                measure_reload(rows, desktop, args.samples)
            if "memory" in only:
                measure_memory(rows, desktop, build, args.record_minutes)
            if args.long:
                measure_long(rows, desktop, args.long, step_minutes=min(10, args.long / 2))
        finally:
            desktop.__exit__(None, None, None)


if __name__ == "__main__":
    main()
