#!/usr/bin/env python3
"""What a SIGKILL in the middle of the program's writes leaves behind. The real program on the
benchmarks' two-monitor Xvfb desktop (bench/run_all.py), started through WebDriver, killed and
started again, over and over. Prints figures, asserts nothing.

    python3 bench/kill_during_writes.py [--build build] [--capture-kills 60] [--save-kills 30]
                                        [--only capture,saves] [--seed N]

capture  recording every second into a fresh shots folder; each kill lands at a random moment
         of the write window after a "Tick: capturing" line (the window is measured first: the
         tick line to the shot's name appearing, with its margin). At the end every shot is
         decoded whole with djpeg, and the day's timeline, asked of the program started once
         more, is checked for names that are no whole shot.
saves    the page's own calls (window.__QUENLORY__.invoke, one at a time): settings saves
         (plugin:store|set of captureInterval and theme, then plugin:store|save) and
         save_event, by turns at random, killed at a random moment. After each kill, before the
         next start: config.json parses and holds the last answered save or the unanswered one
         after it; a copy of the journal (with its rollback journal) passes
         PRAGMA integrity_check and holds every event whose save was answered, in any round.
"""

import datetime
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import run_all  # noqa: E402
import timeline_hover  # noqa: E402
from shell_startup import process_tree  # noqa: E402

TICK = re.compile(rb"^Tick: capturing screen at ", re.M)
SETTINGS_FILE = "config.json"


class Round:
    """One start of the program through WebDriver, ended by a SIGKILL: the program, the web
    processes it started, the wrapper and the driver all end before the next round."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.pid = None
        self.session = harness.Session(desktop)
        try:
            self.pid = harness.wait_for(lambda: run_all.program_pids()[:1], message="the program's process")[0]
            self.session.wait_for_page()
            self.session.wait_for_journal()
        except BaseException:
            self.end()
            raise

    def program_output(self):
        with open(os.path.join(self.desktop.root, "program.out"), "rb") as source:
            return source.read()

    def kill(self):
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def end(self):
        """Kills the program, then waits for what it started; leftovers are ended by id."""
        family = process_tree(self.pid) if self.pid else []
        self.kill()
        try:
            harness.wait_for(lambda: not any(alive(pid) for pid in family), timeout=10, message="the program's processes")
        except AssertionError:
            for pid in family:
                if alive(pid):
                    os.kill(pid, signal.SIGKILL)
        self.session.close()
        harness.stop_process(self.session.driver)
        self.desktop.processes.remove(self.session.driver)


def alive(pid):
    """Running, not a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# ---- kills during capture -------------------------------------------------------------------

def shot_files(shots_dir):
    """Every file under the shots folder: (shots by name, the temporaries of a write)."""
    shots, temporaries = [], []
    for folder, _, names in os.walk(shots_dir):
        for name in names:
            path = os.path.join(folder, name)
            if name.startswith(".") and name.endswith(".tmp"):
                temporaries.append(path)
            else:
                shots.append(path)
    return sorted(shots), sorted(temporaries)


def decodes_whole(path):
    """djpeg reads the file to its end without a warning (a cut file gets "Premature end")."""
    decoded = subprocess.run(["djpeg", "-outfile", os.devnull, path], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    return decoded.returncode == 0 and not decoded.stderr


def record_every_second(round_):
    """Unpaused at the shortest interval, once a tick line shows it took effect: the page sends
    its own interval during its start."""
    run_all.set_paused(round_.session, False)

    def ticking():
        round_.session.invoke("update_interval", {"seconds": 1})
        before = len(TICK.findall(round_.program_output()))
        harness.wait_for(lambda: len(TICK.findall(round_.program_output())) > before, timeout=2.5, interval=0.01,
                         message="a tick")
        return True
    harness.wait_for(ticking, timeout=30, interval=0, message="recording every second")


def next_tick(round_, interval=0.001):
    """Waits for the next tick line; the moment it was seen."""
    seen = len(TICK.findall(round_.program_output()))
    harness.wait_for(lambda: len(TICK.findall(round_.program_output())) > seen, timeout=5, interval=interval,
                     message="the next tick")
    return time.monotonic()


def write_window(round_, shots_dir, samples=5):
    """The longest of a few ticks from the tick line to the new shot's name in the folder, in s."""
    spans = []
    for _ in range(samples):
        # One capture at a time: the one before this tick has stored its shot.
        ticked = next_tick(round_)
        before = set(shot_files(shots_dir)[0])
        harness.wait_for(lambda: set(shot_files(shots_dir)[0]) - before, timeout=5, interval=0.0005,
                         message="the new shot")
        spans.append(time.monotonic() - ticked)
    return max(spans)


def timeline_paths(session, shots_dir):
    """The shots the program's timeline lists for each day folder there is, and the day before."""
    paths = set()
    for day in sorted(os.listdir(shots_dir)):
        date = datetime.date.fromisoformat(day)
        for logical in (date - datetime.timedelta(days=1), date):
            answer = session.invoke("get_timeline", {"date": logical.isoformat(), "baseDir": shots_dir})
            items = answer.get("ok") or []
            paths.update(item["path"] for item in items)
    return paths


def kills_during_capture(desktop, kills, rng, window_ms=None):
    shots_dir = os.path.join(desktop.root, "shots")
    shutil.rmtree(shots_dir, ignore_errors=True)
    os.makedirs(shots_dir)
    config = desktop.read_config() if os.path.exists(desktop.config_file) else {}
    desktop.write_config(dict(config, savePath=shots_dir))
    window = window_ms / 1000 if window_ms else None
    left_behind, cut_short = set(), 0
    for kill in range(kills):
        round_ = Round(desktop)
        try:
            record_every_second(round_)
            if window is None:
                measured = write_window(round_, shots_dir)
                window = measured * 1.5
                print(f"  tick line -> shot's name: {measured * 1000:.0f} ms at most over 5 shots; kills at a "
                      f"random moment of the {window * 1000:.0f} ms after a tick line", flush=True)
            ticked = next_tick(round_)
            before = set(shot_files(shots_dir)[0])
            time.sleep(max(0.0, ticked + rng.uniform(0, window) - time.monotonic()))
        finally:
            round_.end()
        shots, temporaries = shot_files(shots_dir)
        cut_short += not set(shots) - before
        left_behind.update(temporaries)

    # Started once more: the timeline it lists, and what its first shot's sweep leaves.
    round_ = Round(desktop)
    try:
        listed = timeline_paths(round_.session, shots_dir)
        record_every_second(round_)
        next_tick(round_)
        time.sleep(window)
        listed_after = timeline_paths(round_.session, shots_dir)
    finally:
        round_.end()
    shots, temporaries = shot_files(shots_dir)
    torn = [path for path in shots if not decodes_whole(path)]
    not_whole = {path for path in listed | listed_after if path not in shots or path in torn}
    print(f"kills during capture: {kills}, torn shots: {len(torn)} of {len(shots)}")
    print(f"  kills before the tick's shot had its name: {cut_short}, of them leaving a temporary (a hidden "
          f".tmp name): {len(left_behind)}; left after one more "
          f"start and its first shot: {len(temporaries)}; timeline entries that are no whole shot: {len(not_whole)} "
          f"of {len(listed | listed_after)}", flush=True)
    for path in torn + sorted(not_whole - set(torn)):
        print(f"    {os.path.relpath(path, shots_dir)}")


# ---- kills during saves ---------------------------------------------------------------------

class Saves:
    """The saves of every round so far: answered settings saves in order, the unanswered ones
    since the last answered one, and the answered events by id."""

    def __init__(self):
        self.sequence = 0
        self.answered_settings = []   # (captureInterval, theme) in order
        self.unanswered_settings = []
        self.answered_events = {}     # id -> content
        self.pending = None           # the save in flight: ("setting", values) or ("event", content)

    def next_setting(self):
        self.sequence += 1
        # Values the settings dialog could give, each save unlike the one before.
        return 60 + (self.sequence % 55) * 10, ("light", "dark", "system")[self.sequence % 3]


def save_loop(round_, saves, stop, rng, tag, date):
    """Saves one at a time until a call fails (the kill) or stop is set."""
    session = round_.session
    while not stop.is_set():
        try:
            if rng.random() < 0.5:
                interval, theme = saves.next_setting()
                saves.unanswered_settings.append((interval, theme))
                saves.pending = ("setting", (interval, theme))
                for key, value in (("captureInterval", interval), ("theme", theme)):
                    if "ok" not in session.invoke("plugin:store|set", {"path": SETTINGS_FILE, "key": key, "value": value}):
                        return
                if "ok" not in session.invoke("plugin:store|save", {"path": SETTINGS_FILE}):
                    return
                saves.answered_settings.append((interval, theme))
                saves.unanswered_settings.clear()
                saves.pending = None
            else:
                saves.sequence += 1
                content = f"kill test {saves.sequence}"
                start = saves.sequence % 1380
                saves.pending = ("event", content)
                answer = session.invoke("save_event", {"event": [0, date, start, start + 30, tag, None, content]})
                if "ok" not in answer:
                    return
                saves.answered_events[answer["ok"]] = content
                saves.pending = None
        except Exception:
            return


def settings_lost(desktop, saves):
    """(whether config.json parses, the answered settings saves it does not hold, what it holds)."""
    try:
        values = desktop.read_config()
    except (OSError, ValueError):
        return False, len(saves.answered_settings), None
    held = (values.get("captureInterval"), values.get("theme"))
    if held in saves.unanswered_settings or not saves.answered_settings:
        return True, 0, held
    # Counted back from the last answered save to the one the file holds.
    for back, answered in enumerate(reversed(saves.answered_settings)):
        if answered == held:
            return True, back, held
    return True, len(saves.answered_settings), held


def journal_check(desktop, db_path, saves):
    """(integrity_check's answer, the ids of answered events missing, the contents stored) on a
    copy of the journal and its rollback journal, so that the program's next start does its own
    recovery."""
    copy_dir = os.path.join(desktop.root, "journal-copy")
    shutil.rmtree(copy_dir, ignore_errors=True)
    os.makedirs(copy_dir)
    copy = os.path.join(copy_dir, os.path.basename(db_path))
    for suffix in ("", "-journal", "-wal", "-shm"):
        if os.path.exists(db_path + suffix):
            shutil.copy2(db_path + suffix, copy + suffix)
    connection = sqlite3.connect(copy)
    try:
        integrity = connection.execute("PRAGMA integrity_check").fetchone()[0]
        stored = dict(connection.execute("SELECT id, content FROM events"))
    except sqlite3.Error as error:
        return str(error), set(saves.answered_events), set()
    finally:
        connection.close()
    missing = {id_ for id_, content in saves.answered_events.items() if stored.get(id_) != content}
    return integrity, missing, set(stored.values())


def kills_during_saves(desktop, kills, rng):
    db_path = desktop.read_config()["dbPath"]
    date = time.strftime("%Y-%m-%d")
    saves = Saves()
    tag = None
    unreadable, lost_settings, lost_events, bad_journal = 0, 0, set(), []
    cut_settings = cut_events = stored_anyway = 0
    for kill in range(kills):
        round_ = Round(desktop)
        saves.pending = None
        stop = threading.Event()
        try:
            round_.session.invoke("plugin:store|load", {"path": SETTINGS_FILE})
            if tag is None:
                tag = round_.session.invoke("add_tag", {"name": "断电", "parentId": None, "color": "#3b82f6"})["ok"]
            worker = threading.Thread(target=save_loop, args=(round_, saves, stop, random.Random(rng.random()), tag, date))
            worker.start()
            time.sleep(rng.uniform(0.2, 2.0))
            round_.kill()
            worker.join(60)
        finally:
            stop.set()
            round_.end()
        parses, lost, held = settings_lost(desktop, saves)
        unreadable += not parses
        lost_settings += lost
        integrity, missing, contents = journal_check(desktop, db_path, saves)
        if integrity != "ok":
            bad_journal.append(f"kill {kill + 1}: {integrity}")
        lost_events |= missing
        kind, value = saves.pending or (None, None)
        cut_settings += kind == "setting"
        cut_events += kind == "event"
        stored_anyway += (kind == "setting" and held == value) or (kind == "event" and value in contents)
    print(f"kills during saves: {kills}; settings saves answered {len(saves.answered_settings)}, lost {lost_settings}; "
          f"event saves answered {len(saves.answered_events)}, lost {len(lost_events)}")
    print(f"  saves the kill cut short (sent, no answer): {cut_settings} settings, {cut_events} events; of them "
          f"stored anyway: {stored_anyway}; config.json unreadable after {unreadable} kills; journal failing "
          f"integrity_check after {len(bad_journal)} kills", flush=True)
    for line in bad_journal:
        print(f"    {line}")


def main():
    parser = run_all.program_parser(__doc__, what="kill")
    parser.add_argument("--capture-kills", type=int, default=60)
    parser.add_argument("--save-kills", type=int, default=30)
    parser.add_argument("--window-ms", type=float, help="the capture kills' window after a tick line "
                        "(default: measured)")
    parser.add_argument("--only", help="comma-separated parts: capture,saves")
    parser.add_argument("--seed", type=int, help="the random moments' seed (default: a new one, printed)")
    args = parser.parse_args()
    build = run_all.chosen_build(args)
    only = set(args.only.split(",")) if args.only else {"capture", "saves"}
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    # A SIGTERM ends the run as Ctrl-C does, through the desktop's end.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    desktop = run_all.two_monitor_desktop(build)
    try:
        desktop.write_config({"savePath": os.path.join(desktop.root, "shots"),
                              "dbPath": os.path.join(desktop.root, "journal.db")})
        if "capture" in only:
            kills_during_capture(desktop, args.capture_kills, rng, args.window_ms)
        if "saves" in only:
            kills_during_saves(desktop, args.save_kills, rng)
    finally:
        desktop.__exit__(None, None, None)


if __name__ == "__main__":
    main()
