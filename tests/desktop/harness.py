"""The real program on a private desktop: Xvfb, a private session bus, temporary home
folders, the program started directly or through WebKitWebDriver."""

import ctypes
import datetime
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
from xml.sax.saxutils import escape

BINARY = os.environ.get("QUENLORY_BINARY") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "quenlory")
APP_ID = "com.quenlory.app"


def project_version():
    """The version of project() in the top CMakeLists.txt, the one the build gives the program."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"^project\(\S+ VERSION (\S+)", cmake.read(), re.MULTILINE).group(1)


VERSION = project_version()
# The main window's title.
TITLE = f"岚栖 - 时间记录 v{VERSION}"


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def logical_now(tz):
    """The present local time in the zone tz, three hours back: its date is the logical day
    the program shows at start."""
    previous = os.environ.get("TZ")
    os.environ["TZ"] = tz
    time.tzset()
    try:
        return datetime.datetime.now() - datetime.timedelta(hours=3)
    finally:
        if previous is None:
            os.environ.pop("TZ")
        else:
            os.environ["TZ"] = previous
        time.tzset()


def wait_for(condition, timeout=30.0, interval=0.05, message="condition"):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the condition may fail until it holds
            last_error = error
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {message}" + (f": {last_error}" if last_error else ""))


# A session bus that activates nothing but what a test puts into its own service folder: the
# machine's notification daemon or portals would otherwise answer in the tests' stead.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_private_bus(folder, env):
    """A dbus-daemon configured by folder/bus.conf, its services only those of
    folder/services: (process, address)."""
    services = os.path.join(folder, "services")
    os.makedirs(services, exist_ok=True)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w", encoding="utf-8") as out:
        out.write(BUS_CONFIG.format(folder=escape(folder), services=escape(services)))
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    return bus, bus.stdout.readline().strip()


# Every process a desktop starts, and everything those start, carries this mark with the
# desktop's folder in its environment: the desktop ends them all, also what left its parent.
DESKTOP_MARK = "QUENLORY_TEST_DESKTOP"
# Passed on from the test's own environment: the mark of the test command's run (which checks
# at its end that none of its processes remain) and the sanitizers' options.
PASSED_ON = ("QUENLORY_TEST_RUN", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def marked_processes(name, value):
    """The ids of the running processes whose environment holds name=value."""
    mark = f"{name}={value}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:  # ended meanwhile, or not ours to read
            pass
    return found


def end_marked_processes(name, value):
    """Ends the processes marked name=value: asked first, then killed."""
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        for pid in marked_processes(name, value):
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        try:
            wait_for(lambda: not marked_processes(name, value), timeout=5, message="the marked processes to end")
            return
        except AssertionError:
            pass


def sanitizer_reports(text):
    """The reports of AddressSanitizer, LeakSanitizer and UBSan in a program's output."""
    marks = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error: ", "SUMMARY: UndefinedBehaviorSanitizer")
    return [line for line in text.splitlines() if any(mark in line for mark in marks)]


def stop_process(process, grace=5):
    """Ends a process started with Popen: asked first, killed after grace seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Desktop:
    """Xvfb on a free display, a private dbus-daemon and a fresh HOME with XDG folders."""

    def __init__(self, width=1920, height=1200, with_bus=True):
        self.width, self.height, self.with_bus = width, height, with_bus
        self.processes = []

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="quenlory-desktop-")
        self.home = os.path.join(self.root, "home")
        for sub in ("", ".config", ".local/share", ".cache", "runtime"):
            os.makedirs(os.path.join(self.home, sub), exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        marked = {name: os.environ[name] for name in PASSED_ON if name in os.environ}
        marked[DESKTOP_MARK] = self.root
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.width}x{self.height}x24",
             "-noreset", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, **marked))
        self.processes.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
            "TZ": os.environ.get("TZ", "UTC"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            # Settings stay in the process: nothing reaches the machine's dconf.
            "GSETTINGS_BACKEND": "memory",
            **marked,
        }
        # Font caches of the first start on a new machine are shared with later runs.
        if os.environ.get("XDG_CACHE_HOME_SHARED"):
            self.env["XDG_CACHE_HOME"] = os.environ["XDG_CACHE_HOME_SHARED"]
        if self.with_bus:
            bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = start_private_bus(os.path.join(self.root, "bus"), self.env)
            self.processes.append(bus)
        else:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "no-bus")
        return self

    def __exit__(self, *exc):
        self.stop_processes()
        shutil.rmtree(self.root, ignore_errors=True)

    def stop_processes(self):
        """Ends what the desktop started, last first, then whatever else carries its mark."""
        for process in reversed(self.processes):
            stop_process(process)
            for pipe in (process.stdin, process.stdout, process.stderr):
                if pipe:
                    pipe.close()
        end_marked_processes(DESKTOP_MARK, self.root)

    @property
    def config_dir(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID)

    @property
    def config_file(self):
        return os.path.join(self.config_dir, "config.json")

    def write_config(self, values):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.config_file, "w", encoding="utf-8") as out:
            json.dump(values, out, ensure_ascii=False, indent=2)

    def write_config_with_journal(self, values):
        """The settings with the shots folder and the journal in the desktop's folder, and values."""
        self.write_config({"savePath": os.path.join(self.root, "shots"), "dbPath": os.path.join(self.root, "journal.db"),
                           **values})

    def read_config(self):
        with open(self.config_file, encoding="utf-8") as source:
            return json.load(source)

    def run(self, args, **kwargs):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, **kwargs)

    def start_program(self, extra_env=None):
        """The program started directly; its output goes to files in the desktop folder."""
        env = dict(self.env, **(extra_env or {}))
        stdout = open(os.path.join(self.root, "program.out"), "w")
        stderr = open(os.path.join(self.root, "program.err"), "w")
        process = subprocess.Popen([BINARY], env=env, stdout=stdout, stderr=stderr)
        self.processes.append(process)
        return process

    def program_output(self):
        with open(os.path.join(self.root, "program.out"), encoding="utf-8", errors="replace") as out:
            stdout = out.read()
        with open(os.path.join(self.root, "program.err"), encoding="utf-8", errors="replace") as err:
            return stdout, err.read()

    def windows(self, name):
        """X window ids whose title is name."""
        found = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"])
        return [int(line) for line in found.stdout.split()]

    def window_geometry(self, window):
        info = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout
        values = dict(line.split("=", 1) for line in info.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def window_is_viewable(self, window):
        info = self.run(["xwininfo", "-id", str(window)]).stdout
        return "IsViewable" in info

    def send_close_request(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        send_wm_delete(self.display, window)

    def screenshot(self, path):
        self.run(["import", "-window", "root", path], check=True)
        return path


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_wm_delete(display_name, window):
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display " + display_name)
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


class WebDriverError(Exception):
    pass


class Session:
    """A WebKitWebDriver session on the program's main window."""

    def __init__(self, desktop, extra_env=None, session_timeout=90):
        self.desktop = desktop
        self.port = free_port()
        env = dict(desktop.env, QUENLORY_AUTOMATION="1")
        env.update(extra_env or {})
        # A wrapper records the program's exit code; WebKitWebDriver starts it without arguments.
        self.exit_file = os.path.join(desktop.root, "exit-code")
        self.launch_file = os.path.join(desktop.root, "launched-at-ns")
        self.wrapper = os.path.join(desktop.root, "quenlory-wrapper")
        with open(self.wrapper, "w") as out:
            out.write(f'#!/bin/sh\ndate +%s%N > "{self.launch_file}"\n'
                      f'"{os.path.abspath(BINARY)}" > "{desktop.root}/program.out" '
                      f'2> "{desktop.root}/program.err"\necho $? > "{self.exit_file}"\n')
        os.chmod(self.wrapper, 0o755)
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.processes.append(self.driver)
        wait_for(self._driver_ready, timeout=20, message="WebKitWebDriver")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.wrapper, "args": []}}}}
        answer = self._request("POST", "/session", capabilities, timeout=session_timeout)
        self.id = answer["sessionId"]

    def _driver_ready(self):
        return self._request("GET", "/status", timeout=2)["ready"]

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            detail = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError(f"{detail.get('error')}: {detail.get('message')}") from None

    def call(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """script's last argument is the callback that finishes it."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def invoke(self, name, args=None):
        """Calls a command through the page's transport: {'ok': value} or {'error': text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__QUENLORY__.invoke(arguments[0], arguments[1])"
            ".then(v => done({ok: v === undefined ? null : v}), e => done({error: e}));",
            name, {} if args is None else args)

    def wait_for_page(self, timeout=60):
        """Waits until the page's script has mounted the root component."""
        return wait_for(lambda: self.execute(
            "return !!window.__QUENLORY__ && document.querySelector('#app') !== null"
            " && document.querySelector('#app').children.length > 0"), timeout=timeout, message="the page")

    def reload(self):
        """Starts the page again and waits until it is mounted."""
        self.execute("location.reload()")
        self.wait_for_page()

    def wait_shown(self, css, message=None):
        """Waits until an element matching css is in the page."""
        wait_for(lambda: self.execute("return document.querySelector(arguments[0]) !== null", css),
                 message=message or css)

    def wait_for_journal(self, timeout=60):
        """Waits until the page's start has handed the stored journal path to the program."""
        return wait_for(lambda: self.invoke("get_tags").get("error") != "Database path not set",
                        timeout=timeout, message="the journal path")

    def title(self):
        return self.call("GET", "/title")

    def url(self):
        return self.call("GET", "/url")

    def find(self, css):
        return self.call("POST", "/elements", {"using": "css selector", "value": css})

    def click(self, element):
        return self.call("POST", f"/element/{element_id(element)}/click", {})

    def wait_exit(self, timeout=20):
        return int(wait_for(lambda: os.path.exists(self.exit_file) and open(self.exit_file).read().strip(),
                            timeout=timeout, message="the program's exit"))

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.id}", timeout=10)
        except Exception:
            pass

    def quit_through_the_tray(self):
        """Quits as the user does, with the tray menu's "退出", through a tray host played on the
        bus: (exit code, the sanitizer reports in the program's output)."""
        import bus_services
        host = bus_services.TrayHost(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            service = host.wait_for_item()
            quit_item = next(item for item, props in host.menu_layout(service) if props.get("label") == "退出")
            host.click_menu(service, quit_item, wait_reply=False)
            # The sanitizer build checks for leaks before it ends.
            code = self.wait_exit(timeout=300)
        finally:
            host.close()
        return code, sanitizer_reports("\n".join(self.desktop.program_output()))


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


def element_id(element):
    return element.get(ELEMENT_KEY) or next(iter(element.values()))


def run_journey(test, steps):
    """Runs the steps of one journey in order on one program, each as a sub-test named after
    it. Each step builds on the ones before, so the first that fails ends the journey; a step
    that skips itself does not."""
    for step in steps:
        went_through = False
        with test.subTest(step=step.__name__):
            try:
                step()
            except unittest.SkipTest:
                went_through = True
                raise
            went_through = True
        if not went_through:
            break


class ProgramTestCase(unittest.TestCase):
    """One program on a desktop of its own for the whole class, its page ready; a class
    sets up what the program should find through set_up_desktop(), or names in CONFIG the
    settings it finds beside the shots folder and the journal in the desktop's folder."""

    CONFIG = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        cls.set_up_desktop()
        cls.session = Session(cls.desktop)
        cls.session.wait_for_page()

    @classmethod
    def set_up_desktop(cls):
        if cls.CONFIG is not None:
            cls.desktop.write_config_with_journal(cls.CONFIG)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.tear_down_desktop()
        cls.desktop.__exit__(None, None, None)

    @classmethod
    def tear_down_desktop(cls):
        pass


def class_desktop(test_class):
    """A desktop of its own for the whole of test_class, ended after it; a class whose shots
    ImageMagick's convert makes is skipped without it."""
    if shutil.which("convert") is None:
        raise unittest.SkipTest("ImageMagick's convert makes the shots")
    desktop = Desktop().__enter__()
    test_class.addClassCleanup(desktop.__exit__, None, None, None)
    return desktop


def class_session(test_class, desktop):
    """The program on desktop through WebDriver for the whole of test_class, its page mounted."""
    session = Session(desktop)
    test_class.addClassCleanup(session.close)
    session.wait_for_page()
    return session
