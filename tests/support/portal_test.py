"""What the portal tests of gnome/ and kde/ share: the program started in the session's folder
with its settings there, and a watch on the front end's calls to the desktop's backend."""

import json
import os
import signal
import subprocess
import time
import unittest

BINARY = os.environ["QUENLORY_BINARY"]
APP_ID = "com.quenlory.app"
# The interval in the settings: shots at every whole minute.
INTERVAL = 60


def wait_for(condition, message, timeout=INTERVAL * 2 + 60):
    """Polls until condition() gives something true; the bound only ends a stuck run."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + message)
        time.sleep(0.2)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            return source.read()
    except FileNotFoundError:
        return ""


class Program:
    """The program with its output in files of the session folder."""

    def __init__(self, folder, run):
        self.out = os.path.join(folder, f"program-{run}.out")
        self.err = os.path.join(folder, f"program-{run}.err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen([BINARY], env=dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1"),
                                            stdout=out, stderr=err)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait()


class PortalTest(unittest.TestCase):
    """The session's folder is FOLDER; the programs it starts are of the class PROGRAM."""

    FOLDER = None
    PROGRAM = Program

    def setUp(self):
        self.shots = os.path.join(self.FOLDER, "shots")
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "config.json"), "w") as out:
            json.dump({"savePath": self.shots, "dbPath": os.path.join(self.FOLDER, "journal.db"),
                       "captureInterval": INTERVAL}, out)
        with open(os.path.join(self.FOLDER, "portal-calls.txt"), "w") as calls:
            self.portal_calls = subprocess.Popen(
                ["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.impl.portal.ScreenCast'"],
                stdout=calls, stderr=subprocess.DEVNULL)
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.stop()
        self.portal_calls.kill()
        self.portal_calls.wait()

    def start_program(self):
        program = self.PROGRAM(self.FOLDER, len(self.programs) + 1)
        self.programs.append(program)
        return program

    def starts(self):
        """The Start calls the front end made on the desktop's backend."""
        return read(os.path.join(self.FOLDER, "portal-calls.txt")).count("member=Start")
