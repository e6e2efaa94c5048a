"""A private headless Wayland desktop for the real program (tests/wayland/session.sh): sway
with three outputs of known places and colours, its Xwayland DISPLAY, a private session bus
and, with cast=True, PipeWire and the portal front end with the tests' ScreenCast backend.
It stands where harness.Desktop stands, so harness.Session drives the program on it."""

import json
import os
import shutil
import subprocess
import tempfile

import harness

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland", "session.sh")

# Name, x, y, width, height, colour: as the session's sway configuration has them.
OUTPUTS = [
    ("HEADLESS-1", 0, 0, 1280, 720, (0xc8, 0x32, 0x14)),
    ("HEADLESS-2", 1280, 0, 1024, 768, (0x1e, 0x96, 0x50)),
    ("HEADLESS-3", -400, 768, 640, 480, (0x28, 0x46, 0xc8)),
]


class WaylandDesktop(harness.Desktop):
    def __init__(self, cast=False):
        super().__init__()
        self.cast = cast

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="quenlory-wayland-")
        self.session_dir = os.path.join(self.root, "session")
        started = subprocess.run([SCRIPT, "start", self.session_dir] + (["--cast"] if self.cast else []),
                                 capture_output=True, text=True)
        if started.returncode != 0:
            shutil.rmtree(self.root, ignore_errors=True)
            raise RuntimeError("the headless Wayland session did not start: " + started.stderr)
        exports = {}
        for line in started.stdout.splitlines():
            if line.startswith("export "):
                name, value = line[len("export "):].split("=", 1)
                exports[name] = value
        self.home = exports["HOME"]
        self.display = exports["XWAYLAND_DISPLAY"]
        self.env = {name: value for name, value in exports.items() if name != "XWAYLAND_DISPLAY"}
        self.env.update({
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            # A Wayland session's programs see Xwayland's DISPLAY too.
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
            "TZ": os.environ.get("TZ", "UTC"),
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        if os.environ.get("XDG_CACHE_HOME_SHARED"):
            self.env["XDG_CACHE_HOME"] = os.environ["XDG_CACHE_HOME_SHARED"]
        return self

    def __exit__(self, *exc):
        self.stop_processes()
        subprocess.run([SCRIPT, "stop", self.session_dir])
        shutil.rmtree(self.root, ignore_errors=True)

    def sway(self, *command):
        return json.loads(subprocess.run(["swaymsg", "-r"] + list(command), env=self.env, check=True,
                                         capture_output=True, text=True).stdout or "null")

    def windows(self):
        """(title, shell) of every window sway shows; shell is "xdg_shell" for a Wayland
        client and "xwayland" for an X11 one."""
        titles = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("name") and node.get("visible"):
                titles.append((node["name"], node.get("shell")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.sway("-t", "get_tree"))
        return titles


def read_jpeg_pixels(path):
    """(width, height, rows of RGB bytes) through djpeg."""
    ppm = subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    width, height = int(fields[1]), int(fields[2])
    data = ppm[at + 1:]
    return width, height, data


def pixel(image, x, y):
    width, _, data = image
    at = (y * width + x) * 3
    return tuple(data[at:at + 3])


def near(actual, expected, tolerance=12):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))
