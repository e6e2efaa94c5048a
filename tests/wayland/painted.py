#!/usr/bin/python3
"""Waits until every output named shows its colour in every pixel, as the compositor copies it
out (grim): swaybg paints an output some time after it appears or changes scale.
  painted.py NAME:RRGGBB...   exits 1 when they still do not after 300 tries a tenth of a
                              second apart"""

import re
import subprocess
import sys
import time


def shows(name, colour):
    shot = subprocess.run(["grim", "-t", "ppm", "-o", name, "-"], capture_output=True)
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", shot.stdout)
    return (shot.returncode == 0 and header is not None
            and shot.stdout[header.end():] == colour * (int(header[1]) * int(header[2])))


outputs = [(name, bytes.fromhex(colour)) for name, colour in (arg.split(":") for arg in sys.argv[1:])]
for _ in range(300):
    if all(shows(name, colour) for name, colour in outputs):
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
