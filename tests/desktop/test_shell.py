"""The application shell: window, embedded page, call channel, settings store, close request."""

import json
import os
import stat
import subprocess
import tempfile
import time
import unittest

import bus_services
import harness
import window_manager
from test_tray import bus_names

TITLE = harness.TITLE


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = harness.Desktop().__enter__()
        cls.session = harness.Session(cls.desktop)
        cls.session.wait_for_page()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.desktop.__exit__(None, None, None)

    def main_window(self):
        return harness.wait_for(lambda: self.desktop.windows(TITLE), message="the main window")[0]

    def test_window_has_the_title_and_size(self):
        self.assertEqual(self.desktop.window_geometry(self.main_window()), (1760, 1100))

    def test_window_shows_the_program_icon(self):
        icon = self.desktop.run(["xprop", "-id", str(self.main_window()), "-len", "8", "_NET_WM_ICON"]).stdout
        self.assertIn("Icon (256 x 256)", icon)

    def test_icon_is_drawn_without_an_svg_loader(self):
        # The window's and tray's icon come from pictures built into the program.
        line = self.desktop.run(["xprop", "-id", str(self.main_window()), "_NET_WM_PID"]).stdout
        pid = int(line.rsplit("=", 1)[1])
        with open(f"/proc/{pid}/maps") as maps:
            libraries = {entry.split()[-1].rsplit("/", 1)[-1] for entry in maps if "/" in entry}
        self.assertTrue(any(name.startswith("libgdk_pixbuf") for name in libraries), libraries)
        self.assertFalse([name for name in libraries if "rsvg" in name or "pixbufloader-svg" in name])

    def test_page_comes_from_the_programs_own_scheme(self):
        self.assertEqual(self.session.title(), "Quen Lory")
        self.assertEqual(self.session.url(), "quenlory://localhost/index.html")
        self.assertEqual(self.session.execute("return document.documentElement.lang"), "en")
        self.assertTrue(self.session.execute("return document.querySelector('#app').children.length > 0"))

    def test_every_response_carries_the_content_security_policy(self):
        answers = self.session.execute_async(
            "const done = arguments[0];"
            "const scripts = [...document.querySelectorAll('script[src], link[rel=stylesheet]')]"
            "  .map(e => e.src || e.href);"
            "Promise.all(['/index.html', '/no/such/file', ...scripts].map(u => fetch(u).then(async r =>"
            "  [u, r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'),"
            "   (await r.text()).slice(0, 20)]))).then(done)")
        csp = "default-src 'self'; img-src 'self' asset: http://asset.localhost quenlory: http://localhost:* data:"
        by_url = {url.rsplit("/", 1)[-1]: rest for url, *rest in answers}
        self.assertEqual(by_url["index.html"][:3], [200, "text/html; charset=utf-8", csp])
        self.assertEqual(by_url["file"], [404, "text/plain; charset=utf-8", csp, "not found"])
        kinds = sorted(content_type for name, (status, content_type, policy, _) in by_url.items()
                       if name.endswith((".js", ".css")) and status == 200 and policy == csp)
        self.assertEqual(kinds, ["text/css; charset=utf-8", "text/javascript; charset=utf-8"])

    def test_unknown_command_is_rejected(self):
        self.assertEqual(self.session.invoke("x"), {"error": "Command x not found"})
        self.assertEqual(self.session.invoke("plugin:nothing|here"), {"error": "Command plugin:nothing|here not found"})

    def test_store_value_set_and_saved_reaches_config_json(self):
        path = {"path": "config.json"}
        self.assertEqual(self.session.invoke("plugin:store|load", path), {"ok": None})
        self.assertEqual(self.session.invoke("plugin:store|set", dict(path, key="theme", value="dark")), {"ok": None})
        self.assertEqual(self.session.invoke("plugin:store|get", dict(path, key="theme")),
                         {"ok": {"exists": True, "value": "dark"}})
        self.assertEqual(self.session.invoke("plugin:store|save", path), {"ok": None})
        self.assertEqual(self.desktop.read_config()["theme"], "dark")

    def test_store_names_outside_the_data_folder_are_refused(self):
        answer = self.session.invoke("plugin:store|load", {"path": "../escape.json"})
        self.assertEqual(answer, {"error": "invalid store path: ../escape.json"})

    def test_navigation_away_from_the_programs_own_origin_is_refused(self):
        for target in ("https://example.com/", "about:blank", "data:text/html,<p>x</p>", "file:///etc/hostname"):
            with self.subTest(target):
                self.session.execute("location.href = arguments[0]", target)
                time.sleep(0.5)
                self.assertEqual(self.session.url(), "quenlory://localhost/index.html")
                self.assertTrue(self.session.execute("return !!window.__QUENLORY__"))
        self.session.execute("window.open('https://example.com/')")
        time.sleep(0.3)
        self.assertEqual(len(self.session.call("GET", "/window/handles")), 1)

    def post_raw(self, message):
        """Posts a message past the page's transport; the channel's answer, parsed."""
        answer = self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.webkit.messageHandlers.quenlory.postMessage(arguments[0])"
            ".then(a => done(a), e => done('rejected: ' + e))", message)
        return json.loads(answer)

    def test_every_malformed_message_gets_one_clear_error(self):
        deep = '{"cmd":"get_pause_state","args":' + "[" * 600 + "]" * 600 + "}"
        for message, error in (
                (42, "malformed call: the message is not a text"),
                ("nonsense", "malformed call: parse error at line 1, column 2: syntax error while parsing value"),
                ('["get_pause_state"]', "malformed call: the message is not a JSON object"),
                ('{"args":{}}', "malformed call: the command name `cmd` is missing"),
                ('{"cmd":7}', "malformed call: the command name `cmd` is not a string"),
                ('{"cmd":"update_interval","args":{"seconds":1e400}}', "malformed call: number overflow parsing '1e400'"),
                ('{"cmd":"get_pause_state","args":{"t":"\\ud800"}}', "malformed call: parse error at line 1, column 45: "
                 "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"),
                (deep, "malformed call: JSON nested deeper than 512 levels")):
            with self.subTest(message=str(message)[:60]):
                answer = self.post_raw(message)
                self.assertEqual(answer["ok"], False)
                self.assertTrue(answer["value"].startswith(error), answer["value"])
        self.assertEqual(self.post_raw('{"cmd":"get_pause_state"}'), {"ok": True, "value": False})

    def test_a_lone_surrogate_from_the_page_is_refused_before_the_command_runs(self):
        target = os.path.join(self.desktop.root, "surrogate.txt")
        answer = self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__QUENLORY__.invoke('write_file', {path: arguments[0], content: 'a\\ud800b'})"
            ".then(v => done({ok: v}), e => done({error: e}))", target)
        self.assertIn("surrogate U+D800..U+DBFF", answer["error"])
        self.assertFalse(os.path.exists(target))


class CloseRequestTest(harness.ProgramTestCase):
    """On a program of its own, with a tray host to bring the window back: the window stays
    hidden after the case."""

    @classmethod
    def set_up_desktop(cls):
        cls.host = bus_services.TrayHost(cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"])

    @classmethod
    def tear_down_desktop(cls):
        cls.host.close()

    def test_close_request_hides_the_window_and_the_program_goes_on(self):
        self.host.wait_for_item()
        window = harness.wait_for(lambda: self.desktop.windows(TITLE), message="the main window")[0]
        self.session.execute("window.__marker = 42")
        self.desktop.send_close_request(window)
        # The program asks the host stand-in whether it draws the icon: serve it meanwhile.
        bus_services.wait_for(lambda: not self.desktop.windows(TITLE), message="the window to hide")
        self.assertFalse(os.path.exists(self.session.exit_file))
        # The page and its state stay alive behind the hidden window.
        self.assertEqual(self.session.execute("return window.__marker"), 42)
        self.assertEqual(self.session.invoke("x"), {"error": "Command x not found"})


class CloseWithoutTrayHostTest(harness.ProgramTestCase):
    """Without a tray host nothing could bring a hidden window back or quit the program: a
    close request minimises the window instead, under a real window manager. Whether a host
    is there is asked at each close: one that comes or goes in between counts at the next."""

    @classmethod
    def set_up_desktop(cls):
        cls.address = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        window_manager.start(cls.desktop)
        cls.host = None

    @classmethod
    def tear_down_desktop(cls):
        if cls.host:
            cls.host.close()

    def close_and_wait(self, state):
        self.desktop.send_close_request(self.window)
        bus_services.wait_for(lambda: window_manager.wm_state(self.desktop, self.window) == state,
                              message=f"the window to become {state}")
        self.assertFalse(os.path.exists(self.session.exit_file))
        self.assertEqual(self.session.execute("return window.__marker"), "kept")

    def restore(self):
        window_manager.restore(self.desktop, self.window)
        harness.wait_for(lambda: window_manager.wm_state(self.desktop, self.window) == "Normal",
                         message="the window to come back")

    def no_watcher_minimises(self):
        self.window = harness.wait_for(lambda: self.desktop.windows(TITLE), message="the main window")[0]
        self.assertEqual(window_manager.wm_state(self.desktop, self.window), "Normal")
        self.session.execute("window.__marker = 'kept'")
        self.close_and_wait("Iconic")
        self.restore()

    def watcher_without_a_host_minimises(self):
        type(self).host = bus_services.TrayHost(self.address, host_registered=False)
        self.host.wait_for_item()
        self.close_and_wait("Iconic")
        self.restore()

    def a_host_that_registers_later_counts_at_the_next_close(self):
        self.host.set_host_registered(True)
        self.close_and_wait("Withdrawn")
        self.host.item_method(self.host.wait_for_item(), "Activate", 0, 0)
        bus_services.wait_for(lambda: window_manager.wm_state(self.desktop, self.window) == "Normal",
                              message="the window to come back")

    def a_watcher_that_goes_counts_at_the_next_close(self):
        self.host.close()
        type(self).host = None
        harness.wait_for(lambda: "org.kde.StatusNotifierWatcher" not in bus_names(self.desktop),
                         message="the watcher to leave the bus")
        self.close_and_wait("Iconic")

    def test_close_request_minimises_while_no_tray_host_shows_the_icon(self):
        harness.run_journey(self, [
            self.no_watcher_minimises,
            self.watcher_without_a_host_minimises,
            self.a_host_that_registers_later_counts_at_the_next_close,
            self.a_watcher_that_goes_counts_at_the_next_close,
        ])


class InstallTest(unittest.TestCase):
    def test_install_puts_the_program_its_desktop_entry_and_icon_in_place(self):
        build = os.path.dirname(os.path.abspath(harness.BINARY))
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
            self.assertTrue(os.access(os.path.join(prefix, "bin", "quenlory"), os.X_OK))
            with open(os.path.join(prefix, "share", "applications", "quenlory.desktop"), encoding="utf-8") as entry:
                lines = entry.read().splitlines()
            self.assertIn("Name=Quenlory", lines)
            self.assertIn(f"X-Quenlory-Version={harness.VERSION}", lines)
            self.assertIn("Exec=quenlory", lines)
            with open(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "quenlory.svg")) as icon:
                self.assertIn("<svg", icon.read())
            # The entry as the system's validator sees it: no error, no warning.
            entry_path = os.path.join(prefix, "share", "applications", "quenlory.desktop")
            checked = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            self.assertNotRegex(checked.stdout + checked.stderr, "error:|warning:")
            # The built pictures, for themes and desktops that draw no SVG.
            for size in (16, 22, 24, 32, 48, 64, 128, 256):
                folder = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps")
                with open(os.path.join(folder, "quenlory.png"), "rb") as icon:
                    header = icon.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n", size)
                self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")), (size, size))


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_program_fails_with_a_clear_message(self):
        with harness.Desktop(with_bus=False) as desktop:
            env = dict(desktop.env)
            env.pop("DISPLAY")
            result = subprocess.run([harness.BINARY], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cannot open display", result.stderr)


class AutomationSwitchTest(unittest.TestCase):
    def test_without_the_switch_no_automation_session_opens(self):
        with harness.Desktop() as desktop:
            with self.assertRaises(Exception):
                harness.Session(desktop, extra_env={"QUENLORY_AUTOMATION": "0"}, session_timeout=15)
            # The program itself runs all the same: its window is there.
            harness.wait_for(lambda: desktop.windows(TITLE), message="the main window")


class CorruptSettingsTest(unittest.TestCase):
    def test_a_corrupt_config_json_is_kept_aside_and_the_program_starts(self):
        with harness.Desktop() as desktop:
            os.makedirs(desktop.config_dir)
            with open(desktop.config_file, "w") as out:
                out.write('{"savePath": ')
            session = harness.Session(desktop)
            session.wait_for_page()
            self.assertEqual(session.invoke("plugin:store|get", {"path": "config.json", "key": "savePath"}),
                             {"ok": {"exists": False, "value": None}})
            with open(desktop.config_file + ".corrupt-1") as kept:
                self.assertEqual(kept.read(), '{"savePath": ')
            session.close()

    def test_a_config_json_that_is_a_pipe_or_huge_is_set_aside_unread_and_the_page_starts(self):
        # A pipe nobody writes used to hold the start for ever; a huge file was read whole.
        def pipe(path):
            os.mkfifo(path)

        def huge(path):
            with open(path, "w") as out:
                out.truncate(1 << 30)

        for name, make, is_kind in (("pipe", pipe, stat.S_ISFIFO), ("1 GB file", huge, stat.S_ISREG)):
            with self.subTest(name), harness.Desktop() as desktop:
                os.makedirs(desktop.config_dir)
                make(desktop.config_file)
                session = harness.Session(desktop)
                try:
                    session.wait_for_page()
                    self.assertEqual(session.invoke("plugin:store|get", {"path": "config.json", "key": "savePath"}),
                                     {"ok": {"exists": False, "value": None}})
                    self.assertTrue(is_kind(os.lstat(desktop.config_file + ".corrupt-1").st_mode))
                    self.assertFalse(os.path.lexists(desktop.config_file))
                finally:
                    session.close()

    def test_a_stored_database_path_whose_error_is_not_utf8_does_not_stop_the_start(self):
        # The page sends the stored dbPath at every start; SQLite's answer to this one names
        # the byte 0xFF, and serialising it used to end the program at every start.
        with harness.Desktop() as desktop:
            shots = os.path.join(desktop.root, "shots")
            os.makedirs(shots)
            desktop.write_config({"savePath": shots, "dbPath": "file:" + desktop.root + "/x.db?vfs=%FF"})
            session = harness.Session(desktop)
            session.wait_for_page()
            # The page leaves its setup for the main layout in the step that sends the path,
            # so this call is answered after that one (the start then ends silently).
            harness.wait_for(lambda: "初始化设置" not in session.execute("return document.body.innerText"),
                             message="the main layout")
            self.assertEqual(session.invoke("get_pause_state"), {"ok": False})
            self.assertEqual(session.invoke("update_db_path", {"path": "file:" + desktop.root + "/x.db?vfs=%FF"}),
                             {"error": "no such vfs: \ufffd"})
            self.assertFalse(os.path.exists(session.exit_file))
            session.close()

    def test_a_config_json_nested_too_deep_is_kept_aside_and_saves_stay_small(self):
        # Nested this deep the first save used to crash the program.
        text = '{"theme": "dark", "x": ' + "[" * 100000 + "]" * 100000 + "}"
        with harness.Desktop() as desktop:
            os.makedirs(desktop.config_dir)
            with open(desktop.config_file, "w") as out:
                out.write(text)
            session = harness.Session(desktop)
            session.wait_for_page()
            path = {"path": "config.json"}
            self.assertEqual(session.invoke("plugin:store|get", dict(path, key="theme")),
                             {"ok": {"exists": False, "value": None}})
            self.assertEqual(session.invoke("plugin:store|set", dict(path, key="theme", value="light")), {"ok": None})
            self.assertEqual(session.invoke("plugin:store|save", path), {"ok": None})
            self.assertEqual(desktop.read_config(), {"theme": "light"})
            with open(desktop.config_file + ".corrupt-1") as kept:
                self.assertEqual(kept.read(), text)
            session.close()


if __name__ == "__main__":
    unittest.main()
