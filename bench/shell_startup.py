#!/usr/bin/env python3
"""Figures of the application shell: time from process start to the page's first script,
resident memory after start, and the program's idle wake-ups per second with the window
hidden. Runs the real program under Xvfb; prints figures, asserts nothing.

    QUENLORY_BINARY=build/quenlory python3 bench/shell_startup.py [runs]
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import bus_services  # noqa: E402
import harness  # noqa: E402


def process_tree(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def status_field(pid, field, task=None):
    path = f"/proc/{pid}/task/{task}/status" if task else f"/proc/{pid}/status"
    with open(path) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def wakeups(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += status_field(pid, "voluntary_ctxt_switches", task)
            total += status_field(pid, "nonvoluntary_ctxt_switches", task)
        except OSError:
            pass
    return total


def program_pid(desktop):
    return harness.wait_for(lambda: next((pid for pid in process_tree(os.getpid())
                                          if open(f"/proc/{pid}/comm").read().strip() == "quenlory"), None),
                            message="the program's process")


def hide_window(desktop):
    """Hides the program's window as the user does, with a close request. A tray host comes on the
    bus first: without one the program minimises the window instead. Gives the host, to close once
    the window should no longer stay hidden."""
    host = bus_services.TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        host.wait_for_item()
        for window in harness.wait_for(lambda: desktop.windows(harness.TITLE), message="the main window"):
            desktop.send_close_request(window)
        # The program asks the host whether it draws the icon: the bus is served meanwhile.
        bus_services.wait_for(lambda: not desktop.windows(harness.TITLE), message="the window hidden")
    except BaseException:
        host.close()
        raise
    return host


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    startup = []
    for run in range(runs):
        with harness.Desktop() as desktop:
            session = harness.Session(desktop)
            session.wait_for_page()
            figures = session.execute(
                "const n = performance.getEntriesByType('navigation')[0];"
                "return [performance.timeOrigin, n.domInteractive, n.domContentLoadedEventStart]")
            launched_ms = float(open(session.launch_file).read()) / 1e6
            origin, interactive, loaded = figures
            startup.append((origin - launched_ms, origin + loaded - launched_ms))
            if run == runs - 1:
                pid = program_pid(desktop)
                time.sleep(2)
                rss = {p: status_field(p, "VmRSS") for p in process_tree(pid)}
                names = {p: open(f"/proc/{p}/comm").read().strip() for p in rss}
                host = hide_window(desktop)
                time.sleep(1)
                before = wakeups(pid)
                seconds = 10
                time.sleep(seconds)
                idle = (wakeups(pid) - before) / seconds
                host.close()
            session.close()
    print("start-up (ms from exec):")
    for index, (navigation, script) in enumerate(startup):
        print(f"  run {index + 1}: navigation start {navigation:7.1f}   page script run {script:7.1f}")
    print("resident memory after start (KiB):")
    for pid, kib in rss.items():
        print(f"  {names[pid]:<24} {kib:>8}")
    print(f"  {'total':<24} {sum(rss.values()):>8}")
    print(f"idle wake-ups per second of the program's own process, window hidden: {idle:.1f}")


if __name__ == "__main__":
    main()
