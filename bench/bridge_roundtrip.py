#!/usr/bin/env python3
"""Round trip of a command from the page's invoke to its answer, measured inside the page
of the real program under Xvfb: get_pause_state, get_tags on a small journal and
get_image_base64 of a 500 KB shot. Prints figures, asserts nothing.

    QUENLORY_BINARY=build/quenlory python3 bench/bridge_roundtrip.py [calls]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import harness  # noqa: E402

# Calls one command `count` times, one after another, and gives each call's milliseconds.
MEASURE = """
const [name, args, count, done] = arguments;
const bridge = window.__QUENLORY__;
(async () => {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await bridge.invoke(name, args);
    times.push(performance.now() - start);
  }
  return times;
})().then(done, e => done({error: String(e)}));
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    with harness.Desktop() as desktop:
        session = harness.Session(desktop)
        session.wait_for_page()
        folder = os.path.join(desktop.root, "bench")
        os.makedirs(folder)
        session.invoke("update_db_path", {"path": os.path.join(folder, "journal.db")})
        for index in range(12):
            session.invoke("add_tag", {"name": f"tag {index}", "parentId": 1 if index else None, "color": "#3b82f6"})
        shot = os.path.join(folder, "shot.jpg")
        with open(shot, "wb") as out:
            out.write(os.urandom(500 * 1024))

        cases = [
            ("get_pause_state", {}, calls),
            ("get_tags (12 tags)", {}, calls),
            ("get_image_base64 (500 KB)", {"path": shot}, max(20, calls // 5)),
        ]
        print(f"{'command':<28}{'calls':>7}{'median ms':>12}{'p95 ms':>10}{'max ms':>10}")
        for title, args, count in cases:
            name = title.split(" ")[0]
            session.invoke(name, args)  # warm-up
            times = session.execute_async(MEASURE, name, args, count, timeout=300)
            if isinstance(times, dict):
                print(f"{title:<28} failed: {times['error']}")
                continue
            print(f"{title:<28}{count:>7}{percentile(times, 0.5):>12.3f}{percentile(times, 0.95):>10.3f}{max(times):>10.3f}")
        session.close()


if __name__ == "__main__":
    main()
