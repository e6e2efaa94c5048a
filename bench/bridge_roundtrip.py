#!/usr/bin/env python3
"""Round trip of a command from the page's invoke to its answer, measured inside the page
of the real program under Xvfb: get_pause_state, get_tags on a small journal and
get_image_base64 of a 500 KB shot. Prints figures, asserts nothing.

    QUENLORY_BINARY=build/quenlory python3 bench/bridge_roundtrip.py [batches]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import harness  # noqa: E402

# Calls one command in `batches` batches of `size` calls, one call after another, and gives
# each batch's milliseconds per call (the page's clock is coarse: a batch spans many ticks).
MEASURE = """
const [name, args, batches, size, done] = arguments;
const bridge = window.__QUENLORY__;
(async () => {
  const perCall = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < size; i++) await bridge.invoke(name, args);
    perCall.push((performance.now() - start) / size);
  }
  return perCall;
})().then(done, e => done({error: String(e)}));
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    batches = int(sys.argv[1]) if len(sys.argv) > 1 else 20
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
            ("get_pause_state", {}, 200),
            ("get_tags (12 tags)", {}, 200),
            ("get_image_base64 (500 KB)", {"path": shot}, 20),
        ]
        print(f"{'command':<28}{'calls':>7}{'median ms':>12}{'p95 ms':>10}   (per call, batches of {batches})")
        for title, args, size in cases:
            name = title.split(" ")[0]
            session.invoke(name, args)  # warm-up
            per_call = session.execute_async(MEASURE, name, args, batches, size, timeout=600)
            if isinstance(per_call, dict):
                print(f"{title:<28} failed: {per_call['error']}")
                continue
            print(f"{title:<28}{batches * size:>7}{percentile(per_call, 0.5):>12.3f}{percentile(per_call, 0.95):>10.3f}")
        session.close()


if __name__ == "__main__":
    main()
