"""The page's file dialogs, driven on the virtual display with the keyboard."""

import os
import time
import unittest

import harness

TITLE = harness.TITLE
SQLITE = [{"name": "SQLite", "extensions": ["db"]}]

START_DIALOG = (
    "window.__chosen = undefined;"
    "window.__QUENLORY__.invoke(arguments[0], {options: arguments[1]})"
    ".then(v => window.__chosen = {ok: v}, e => window.__chosen = {error: e});")


class DialogTest(harness.ProgramTestCase):
    @classmethod
    def set_up_desktop(cls):
        cls.folder = os.path.join(cls.desktop.root, "files")
        os.makedirs(os.path.join(cls.folder, "shots"))
        for name in ("a.txt", "b.db"):
            with open(os.path.join(cls.folder, name), "w") as out:
                out.write("x")
        # A file name that is not UTF-8, as another system's files can have.
        cls.odd_folder = os.path.join(cls.folder, "odd")
        os.makedirs(cls.odd_folder)
        with open(os.path.join(os.fsencode(cls.odd_folder), b"caf\xe9.db"), "w") as out:
            out.write("x")

    def open_dialog(self, operation, options):
        """Starts the dialog from the page and returns its X window once it is shown."""
        self.session.execute(START_DIALOG, "plugin:dialog|" + operation, options)
        window = harness.wait_for(lambda: self.desktop.windows(options["title"]), message="the dialog")[0]
        # No window manager here: give the dialog the keyboard ourselves.
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
        time.sleep(0.5)
        self.addCleanup(self.close_if_open, options["title"])
        return window

    def close_if_open(self, title):
        """A failed test must not leave its dialog in the way of the next one."""
        for window in self.desktop.windows(title):
            self.desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
            self.keys("Escape")

    def keys(self, *keys):
        self.desktop.run(["xdotool", "key", "--delay", "80", *keys])

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text])
        # The name entry's completion takes Return for itself until it has caught up.
        time.sleep(1)

    def chosen(self):
        return harness.wait_for(lambda: self.session.execute("return window.__chosen"), message="the dialog's answer")

    def test_the_page_keeps_running_while_a_dialog_is_open(self):
        self.open_dialog("open", {"title": "keep running", "filters": SQLITE})
        # Commands are answered while the dialog waits for the user.
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})
        self.keys("Escape")
        self.assertEqual(self.chosen(), {"ok": None})

    def test_cancel_answers_null(self):
        for operation, options in (("open", {"title": "cancel open", "filters": SQLITE}),
                                   ("open", {"title": "cancel folder", "directory": True}),
                                   ("save", {"title": "cancel save", "filters": SQLITE})):
            with self.subTest(options["title"]):
                self.open_dialog(operation, options)
                self.keys("Escape")
                self.assertEqual(self.chosen(), {"ok": None})
                harness.wait_for(lambda: not self.desktop.windows(options["title"]), message="the dialog to close")

    def test_open_file_through_the_filter(self):
        # a.txt, b.db and shots/ are in the folder; with the filter the list's first row is
        # b.db, without it a.txt.
        self.open_dialog("open", {"title": "open db", "filters": SQLITE, "defaultPath": self.folder})
        self.keys("Home", "Return")
        self.assertEqual(self.chosen(), {"ok": os.path.join(self.folder, "b.db")})

    def test_a_file_name_that_is_not_utf8_is_refused_with_a_clear_error(self):
        self.open_dialog("open", {"title": "odd db", "defaultPath": self.odd_folder})
        self.keys("Home", "Return")
        chosen = self.chosen()
        self.assertTrue(chosen.get("error", "").startswith(
            "The chosen path is not valid UTF-8 and cannot be used: " + self.odd_folder + "/caf"), chosen)
        # The program goes on.
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})

    def test_open_file_by_typing_its_path(self):
        self.open_dialog("open", {"title": "typed db", "filters": SQLITE, "defaultPath": self.folder})
        self.keys("ctrl+l")
        self.type(os.path.join(self.folder, "shots", "..", "b.db"))
        self.keys("Return")
        self.assertEqual(self.chosen(), {"ok": os.path.join(self.folder, "b.db")})

    def test_choose_a_folder(self):
        self.open_dialog("open", {"title": "folder", "directory": True, "defaultPath": self.folder})
        self.keys("ctrl+l")
        self.type(os.path.join(self.folder, "shots") + "/")
        self.keys("Return")
        self.assertEqual(self.chosen(), {"ok": os.path.join(self.folder, "shots")})

    def test_save_without_a_default_name(self):
        # Started in the folder with an empty name; a plain name raises no path completion.
        self.open_dialog("save", {"title": "new db", "filters": SQLITE, "defaultPath": self.folder})
        self.type("new.db")
        self.keys("Return")
        self.assertEqual(self.chosen(), {"ok": os.path.join(self.folder, "new.db")})
        # The dialog only names the file.
        self.assertFalse(os.path.exists(os.path.join(self.folder, "new.db")))

    def test_save_with_a_default_name(self):
        path = os.path.join(self.folder, "quen-lory-export-2026-03-01-to-2026-03-07.json")
        self.open_dialog("save", {"title": "export", "filters": [{"name": "JSON", "extensions": ["json"]}],
                                  "defaultPath": path})
        self.keys("Return")
        self.assertEqual(self.chosen(), {"ok": path})

    def test_malformed_options_are_refused_without_a_dialog(self):
        answer = self.session.invoke("plugin:dialog|open", {"options": {"filters": "db"}})
        self.assertEqual(answer, {"error": "invalid args `options` for command `open`: `filters` must be an array"})
        self.assertEqual(self.session.invoke("plugin:dialog|pick", {}), {"error": "Command plugin:dialog|pick not found"})


if __name__ == "__main__":
    unittest.main()
