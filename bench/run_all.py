#!/usr/bin/env python3
"""Every speed and memory figure of the program beside its floor, measured in one run on a
3840x1080 Xvfb desktop of two 1920x1080 monitors showing a gradient with noise and text.
Prints one row per figure: the figure, the floor (a program doing only the unavoidable part
of the same work, run side by side) and their ratio. Asserts nothing.

    python3 bench/run_all.py [--build build] [--record-minutes 10] [--samples 20] [--binary other/quenlory]

Rows:
  shot          one shot's CPU (capture_screens) / one XShm grab of the root + one TurboJPEG
                encode from BGRX (bench/engine_shot_x11_bench)
  start         configured start to the main view painted with its shot marks and event
                blocks / bench/floor_window: a WebKitGTK window serving one trivial page
  dashboard     click on a range button to the frame that shows the new range's figures / the
                same page with every box-shadow removed
  reload        page timeline reload per "refresh-timeline" at 2,880 shots: CPU of every
                process of the program, and the time to painted; measured after as many
                reloads again, which warm the page's compiled code
  hover         hover over a new shot to its image painted (2,880 shots)
  memory        private memory of every process after recording at 5 s / the floor window
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import timeline_hover  # noqa: E402
from shell_startup import process_tree  # noqa: E402

WIDTH, HEIGHT = 3840, 1080
TITLE = "岚栖 - 时间记录 v0.2.2"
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


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as source:
            return source.read().strip()
    except OSError:
        return ""


def program_pids():
    """The program and its web processes (not the driver, not the X server)."""
    program = next((pid for pid in process_tree(os.getpid()) if comm(pid) == "quenlory"), None)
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
        session.close()
        harness.wait_for(lambda: not program_pids(), message="the program's end")
    return shots_dir, size, today


def start_once(desktop):
    session = harness.Session(desktop)
    try:
        answer = harness.wait_for(lambda: session.execute_async(START_PROBE), timeout=60, interval=0.005,
                                  message="the main view")
        launched_ms = float(open(session.launch_file).read()) / 1e6
        return answer["painted"] - launched_ms, answer["setup"]
    finally:
        session.close()
        harness.wait_for(lambda: not program_pids(), message="the program's end")


def floor_window(desktop, build, stay=False, size=None):
    launch = os.path.join(desktop.root, "floor-launched-at-ns")
    binary = os.path.join(build, "bench", "floor_window")
    options = ("--stay " if stay else "") + (f"--size {size}" if size else "")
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
             f"setup card seen in {setups} of {runs} starts")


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
        rows.add(f"hover -> image painted ({SHOTS} shots)", median(images), None, "ms", "<= 30 ms")
        # The same with every image new to WebKit, as a real day's shots are: decoding included.
        minutes = [300 + (37 * i) % 1100 + 0.75 for i in range(samples)]
        for minute in minutes:
            timeline_hover.make_new_to_webkit(os.path.join(desktop.root, "shots"), desktop.today, minute)
        fresh = [session.execute_async(timeline_hover.HOVER_TO_IMAGE, minute) for minute in minutes]
        fresh = [times[2] for times in fresh if times]
        rows.add("  the same, each image new to WebKit", median(fresh), None, "ms", "—", "shots rewritten first: no decoded image cached")

        # Timeline reload per "refresh-timeline", one new shot each time. The first reloads
        # after the start also compile the page's code; a day's reloads are those after them,
        # so the figure is that of the second round, the first round's is in the note.
        folder = os.path.join(desktop.root, "shots", desktop.today.strftime("%Y-%m-%d"))
        source = os.path.join(folder, "12-00-00.jpg")
        pids = program_pids()
        session.execute_async(NO_RELOAD)
        before = cpu_ms(pids)
        for _ in range(samples):
            session.execute_async(NO_RELOAD)
        idle_cpu = cpu_ms(pids) - before
        count, rounds = SHOTS, []
        for _ in range(2):
            painted = []
            before = cpu_ms(pids)
            for _ in range(samples):
                index = count - SHOTS
                count += 1
                os.link(source, os.path.join(folder, f"{12 + index // 60:02}-{index % 60:02}-15.jpg"))
                painted.append(session.execute_async(RELOAD))
            rounds.append(((cpu_ms(pids) - before - idle_cpu) / samples, [value for value in painted if value is not None]))
        (first_cpu, _), (reload_cpu, painted) = rounds
        rows.add(f"timeline reload per refresh-timeline, CPU ({SHOTS})", reload_cpu, None, "ms", "<= 15 ms",
                 f"to painted: median {median(painted):.1f} ms; the first {samples} after the start: {first_cpu:.1f} ms CPU")

        # Dashboard frame after a range change, with and without the card shadows.
        session.execute("document.querySelector('[data-testid=\"view-dashboard\"]').click()")
        harness.wait_for(lambda: session.execute("return !!document.querySelector('[data-testid=\"range-7days\"]')"),
                         message="the dashboard")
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
                 "<= 40 ms", f"floor: every box-shadow removed; new range's figures in the page after "
                 f"{drawn:.1f} ms; a frame changing one text: {median(text_only):.1f} ms")
    finally:
        session.close()
        harness.wait_for(lambda: not program_pids(), message="the program's end")


# The program's window size: the window's buffers are memory the floor holds too.
PROGRAM_WINDOW = "1760x1100"


def measure_memory(rows, desktop, build, minutes):
    process, _ = floor_window(desktop, build, stay=True, size=PROGRAM_WINDOW)
    time.sleep(10)
    floor = private_mb(process_tree(process.pid))
    process.terminate()
    process.wait()
    session = harness.Session(desktop)
    try:
        session.wait_for_page()
        # The page sends its own interval (60 s at least) during its start, before it draws the
        # day's shots: the 5 s are set after that, or the recording takes a shot a minute.
        harness.wait_for(lambda: session.execute(
            "return document.querySelectorAll('[data-testid=\"shot-mark\"]').length") >= SHOTS,
            timeout=60, message="the day's shots")
        if session.invoke("get_pause_state")["ok"]:
            session.invoke("toggle_pause")
        session.invoke("update_interval", {"seconds": 5})
        output = os.path.join(desktop.root, "program.out")
        ticks = lambda: open(output, encoding="utf-8", errors="replace").read().count("Tick: capturing")
        ticks_before = ticks()
        time.sleep(minutes * 60)
        pids = program_pids()
        figure = private_mb(pids)
        parts = ", ".join(f"{comm(pid)} {private_mb([pid]):.1f}" for pid in pids)
        shots = ticks() - ticks_before
    finally:
        session.close()
        harness.wait_for(lambda: not program_pids(), message="the program's end")
    rows.add(f"private memory after {minutes:g} min recording at 5 s", figure, floor, "MB", "<= 1.4x",
             f"all processes ({parts}); {shots} shots taken; floor: the floor window at the program's size "
             f"{PROGRAM_WINDOW}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--binary", help="the program to measure (default: the build's quenlory)")
    parser.add_argument("--samples", type=int, default=20)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--record-minutes", type=float, default=10)
    parser.add_argument("--only", help="comma-separated rows: shot,start,page,memory")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    harness.BINARY = os.path.abspath(args.binary) if args.binary else os.path.join(build, "quenlory")
    only = set(args.only.split(",")) if args.only else {"shot", "start", "page", "memory"}

    rows = Rows()
    print(f"{'':2}{'figure':<44}{'now':>10}{'floor':>10}{'ratio':>7}")
    if "shot" in only:
        measure_shot(rows, build, max(args.samples, 10))
    if only & {"start", "page", "memory"}:
        desktop = two_monitor_desktop(build)
        try:
            _, _, desktop.today = prepare_day(desktop)
            if "start" in only:
                measure_start(rows, desktop, build, args.starts)
            if "page" in only:
                measure_page(rows, desktop, args.samples)
            if "memory" in only:
                measure_memory(rows, desktop, build, args.record_minutes)
        finally:
            desktop.__exit__(None, None, None)


if __name__ == "__main__":
    main()
