#!/usr/bin/python3
"""The tests' stand-in for a desktop's ScreenCast portal backend
(org.freedesktop.impl.portal.ScreenCast), behind the real portal front end and real PipeWire.

It stands in for what this machine cannot run: the desktops' own backends need a GPU (the
wlroots one casts DMA-BUFs only). Every monitor of sway becomes a real PipeWire Video/Source
node (cast_source, QUENLORY_CAST_SOURCE) of the output's own colour and pixel size, and Start
reports each output's position and size as sway has them (logical units, as desktops do).

Driven through files in the folder given as its argument:
  choice   "deny": the user refuses the dialog (response 1); otherwise every monitor is picked
  end      "stream": every producer stops (the cast's nodes go away);
           "session": the session is closed as the desktop's sharing indicator does
  positions  "origin": every stream is reported at (0, 0), as some desktops do
  QUENLORY_CAST_PATTERN set: every node sends a varied picture instead of its colour
  calls    written by the backend, one JSON object per call: method, and for Start whether the
           user was asked ("prompted") or the restore data was used, and the parent_window
           the dialog would belong to
"""
import ctypes
import json
import os
import signal
import subprocess
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.quenlorytest"
XML = """<node>
 <interface name="org.freedesktop.impl.portal.ScreenCast">
  <method name="CreateSession"><arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/></method>
  <method name="SelectSources"><arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/></method>
  <property name="AvailableSourceTypes" type="u" access="read"/>
  <property name="AvailableCursorModes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.impl.portal.Session">
  <method name="Close"/>
  <signal name="Closed"/>
  <property name="version" type="u" access="read"/>
 </interface>
</node>"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)
CAST, SESSION = NODE.interfaces
VENDOR = "quenlorytest"
# The colours of tests/wayland/session.sh's outputs; any other output is grey.
COLOURS = {"HEADLESS-1": "c83214", "HEADLESS-2": "1e9650", "HEADLESS-3": "2846c8"}

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
sessions = {}
connection = None


def control(name):
    try:
        with open(os.path.join(folder, name)) as source:
            return source.read().strip()
    except FileNotFoundError:
        return ""


def record(entry):
    with open(os.path.join(folder, "calls"), "a") as out:
        out.write(json.dumps(entry) + "\n")


def outputs():
    found = json.loads(subprocess.check_output(["swaymsg", "-r", "-t", "get_outputs"]))
    # Places and sizes in sway's logical units, as the portal reports them; the picture in the
    # output's own pixels (logical size times its scale), as a desktop casts it.
    return [{"name": o["name"], "x": o["rect"]["x"], "y": o["rect"]["y"],
             "width": o["rect"]["width"], "height": o["rect"]["height"],
             "pixel_width": round(o["rect"]["width"] * o.get("scale", 1)),
             "pixel_height": round(o["rect"]["height"] * o.get("scale", 1))} for o in found if o.get("active")]


LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def end_with_backend():
    """A producer ends with the backend, also when the backend is killed."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Producer:
    def __init__(self, output):
        self.output = output
        self.process = subprocess.Popen(
            [os.environ["QUENLORY_CAST_SOURCE"], "quenlory-test-" + output["name"], str(output["pixel_width"]),
             str(output["pixel_height"]),
             "pattern" if os.environ.get("QUENLORY_CAST_PATTERN") else COLOURS.get(output["name"], "808080")],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, preexec_fn=end_with_backend)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "node":
            raise RuntimeError("the cast source gave no node id")
        self.node = int(line[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def close_session(path, emit):
    session = sessions.pop(path, None)
    if not session:
        return
    for producer in session["producers"]:
        producer.stop()
    if emit:
        connection.emit_signal(None, path, SESSION.name, "Closed", None)
    connection.unregister_object(session["registration"])


def on_call(conn, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if interface == SESSION.name:
        record({"method": "Close"})
        close_session(path, emit=False)
        invocation.return_value(None)
        return
    if method == "CreateSession":
        _, session_path, app_id, _ = args
        registration = conn.register_object(session_path, SESSION, on_call, on_property, None)
        sessions[session_path] = {"registration": registration, "producers": [], "app_id": app_id}
        record({"method": method})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "SelectSources":
        _, session_path, _, options = args
        session = sessions[session_path]
        session["options"] = options
        record({"method": method, "types": options.get("types"), "multiple": options.get("multiple"),
                "persist_mode": options.get("persist_mode"), "restore_data": "restore_data" in options})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "Start":
        _, session_path, _, parent_window, _ = args
        session = sessions[session_path]
        options = session.get("options", {})
        available = outputs()
        restore = options.get("restore_data")
        restored = bool(restore) and restore[0] == VENDOR and \
            sorted(restore[2]) == sorted(o["name"] for o in available)
        if not restored and control("choice") == "deny":
            record({"method": method, "prompted": True, "response": 1, "parent_window": parent_window})
            invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
            return
        session["producers"] = [Producer(o) for o in available]
        at_origin = control("positions") == "origin"
        streams = [(p.node, {"position": GLib.Variant("(ii)", (0, 0) if at_origin else (p.output["x"], p.output["y"])),
                             "size": GLib.Variant("(ii)", (p.output["width"], p.output["height"])),
                             "source_type": GLib.Variant("u", 1)}) for p in session["producers"]]
        results = {"streams": GLib.Variant("a(ua{sv})", streams)}
        persist = options.get("persist_mode", 0)
        if persist:
            results["persist_mode"] = GLib.Variant("u", persist)
            results["restore_data"] = GLib.Variant("(suv)", (VENDOR, 1, GLib.Variant("as", [o["name"] for o in available])))
        record({"method": method, "prompted": not restored, "response": 0, "streams": len(streams),
                "parent_window": parent_window})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, results)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_property(conn, sender, path, interface, name):
    if interface == CAST.name:
        return {"AvailableSourceTypes": GLib.Variant("u", 1), "AvailableCursorModes": GLib.Variant("u", 1),
                "version": GLib.Variant("u", 4)}[name]
    return GLib.Variant("u", 1)


def watch_controls():
    what = control("end")
    if what:
        os.remove(os.path.join(folder, "end"))
        for path in list(sessions):
            if what == "session":
                close_session(path, emit=True)
            else:
                for producer in sessions[path]["producers"]:
                    producer.stop()
    return True


def on_bus(conn, name):
    global connection
    connection = conn
    conn.register_object("/org/freedesktop/portal/desktop", CAST, on_call, on_property, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE, on_bus, None, lambda *_: loop.quit())
GLib.timeout_add(100, watch_controls)
loop.run()
