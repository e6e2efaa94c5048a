"""A handful of commands through the real page's transport, including raw-bytes calls."""

import base64
import json
import os
import unittest

import harness

INVOKE_RAW = (
    "const done = arguments[arguments.length - 1];"
    "const bytes = new Uint8Array(arguments[1]);"
    "window.__QUENLORY__.invoke(arguments[0], arguments[2] ? bytes.buffer : bytes)"
    ".then(v => done({ok: v === undefined ? null : v}), e => done({error: e}));")


class BridgeTest(harness.ProgramTestCase):
    @classmethod
    def set_up_desktop(cls):
        cls.folder = os.path.join(cls.desktop.root, "files")
        os.makedirs(cls.folder)

    def invoke(self, name, args=None):
        return self.session.invoke(name, args)

    def invoke_raw(self, name, data, as_buffer=False):
        return self.session.execute_async(INVOKE_RAW, name, list(data), as_buffer)

    def test_journal_round_trip(self):
        self.assertEqual(self.invoke("get_tags"), {"error": "Database path not set"})
        db = os.path.join(self.folder, "journal.db")
        self.assertEqual(self.invoke("update_db_path", {"path": db}), {"ok": None})
        self.assertEqual(self.invoke("add_tag", {"name": "工作", "color": "#3b82f6"}), {"ok": 1})
        self.assertEqual(self.invoke("add_tag", {"name": "x", "parentId": "1", "color": "#fff"}),
                         {"error": "invalid args `parentId` for command `add_tag`: invalid type: string \"1\", expected i64"})
        self.assertEqual(self.invoke("get_tags"),
                         {"ok": [{"id": 1, "name": "工作", "parent_id": None, "color": "#3b82f6"}]})
        self.assertEqual(self.invoke("save_event", {"event": [0, "2026-03-01", 60, 120, 1, None, "array"]}), {"ok": 1})
        self.assertEqual(self.invoke("get_events", {"date": "2026-03-01"}),
                         {"ok": [{"id": 1, "date": "2026-03-01", "start_minute": 60, "end_minute": 120,
                                  "main_tag_id": 1, "sub_tag_id": None, "content": "array"}]})
        self.assertEqual(self.invoke("toggle_reminder", {"id": 1, "isCompleted": 1}),
                         {"error": "invalid args `isCompleted` for command `toggle_reminder`: "
                                   "invalid type: integer `1`, expected a boolean"})
        self.assertEqual(self.invoke("delete_tag", {"id": 1}), {"error": "FOREIGN KEY constraint failed"})

    def test_an_error_text_that_is_not_utf8_reaches_the_page_and_the_program_goes_on(self):
        # SQLite's message names the VFS byte for byte: "no such vfs: " and the byte 0xFF.
        self.assertEqual(self.invoke("update_db_path", {"path": "file:" + self.folder + "/x.db?vfs=%FF"}),
                         {"error": "no such vfs: \ufffd"})
        self.assertEqual(self.invoke("get_pause_state"), {"ok": False})

    def test_page_numbers_arrive_as_the_json_reader_sees_them(self):
        # 60.0 is the integer 60 to the page; 60.5 and 2**64 are floating point.
        self.assertEqual(self.invoke("update_interval", {"seconds": 60.0}), {"ok": None})
        self.assertEqual(self.invoke("update_interval", {"seconds": 60.5}),
                         {"error": "invalid args `seconds` for command `update_interval`: "
                                   "invalid type: floating point `60.5`, expected u64"})
        self.assertEqual(self.invoke("update_interval", {"seconds": -1}),
                         {"error": "invalid args `seconds` for command `update_interval`: "
                                   "invalid value: integer `-1`, expected u64"})
        self.assertEqual(self.invoke("update_interval", {"seconds": 30}), {"ok": None})

    def test_names_are_matched_exactly(self):
        self.assertEqual(self.invoke("Get_pause_state"), {"error": "Command Get_pause_state not found"})
        self.assertEqual(self.invoke("get_pause_state "), {"error": "Command get_pause_state  not found"})
        self.assertEqual(self.invoke("get_pause_state", {"extra": [1, 2]}), {"ok": False})

    def test_raw_bytes_calls(self):
        for as_buffer in (False, True):
            with self.subTest(as_buffer=as_buffer):
                self.assertEqual(self.invoke_raw("get_pause_state", b"\x00\x01", as_buffer), {"ok": False})
                self.assertEqual(self.invoke_raw("update_interval", b"\x01\x02\x03", as_buffer),
                                 {"error": "invalid args `seconds` for command `update_interval`: command "
                                           "update_interval expected a value for key seconds but the IPC call "
                                           "used a bytes payload"})

    def test_image_and_file_commands(self):
        shot = os.path.join(self.folder, "shot.jpg")
        content = bytes(range(256)) * 40
        with open(shot, "wb") as out:
            out.write(content)
        self.assertEqual(self.invoke("get_image_base64", {"path": shot}), {"ok": base64.b64encode(content).decode()})
        self.assertEqual(self.invoke("get_image_base64", {"path": shot + ".missing"}),
                         {"error": "No such file or directory (os error 2)"})

        target = os.path.join(self.folder, "export.json")
        text = json.dumps([{"标签": "工作"}], ensure_ascii=False)
        self.assertEqual(self.invoke("write_file", {"path": target}),
                         {"error": "invalid args `content` for command `write_file`: "
                                   "command write_file missing required key content"})
        self.assertFalse(os.path.exists(target))
        self.assertEqual(self.invoke("write_file", {"path": target, "content": text}), {"ok": None})
        with open(target, encoding="utf-8") as written:
            self.assertEqual(written.read(), text)

    def test_timeline_of_a_day(self):
        day = os.path.join(self.folder, "shots", "2026-03-01")
        os.makedirs(day)
        open(os.path.join(day, "10-00-00.jpg"), "w").close()
        self.assertEqual(self.invoke("get_timeline", {"date": "2026-03-01", "baseDir": os.path.join(self.folder, "shots")}),
                         {"ok": [{"isNextDay": False, "path": os.path.join(day, "10-00-00.jpg"), "time": "10:00:00"}]})
        self.assertEqual(self.invoke("get_timeline", {"date": "not a date", "baseDir": self.folder}), {"ok": []})

    def test_large_answers_reach_the_page_whole(self):
        # Hundreds of KB each: a day of shots in a folder with a Chinese name, and a shot's text.
        root = os.path.join(self.folder, "截图")
        day = os.path.join(root, "2026-03-02")
        os.makedirs(day)
        names = [f"{h:02}-{m:02}-{s:02}.jpg" for h in range(3, 24) for m in range(60) for s in (0, 30)][:1500]
        for name in names:
            open(os.path.join(day, name), "w").close()
        items = [{"isNextDay": False, "path": os.path.join(day, name), "time": name[:-4].replace("-", ":")}
                 for name in names]
        self.assertEqual(self.invoke("get_timeline", {"date": "2026-03-02", "baseDir": root}), {"ok": items})
        shot = os.path.join(root, "shot.jpg")
        content = bytes(range(256)) * 1000
        with open(shot, "wb") as out:
            out.write(content)
        self.assertEqual(self.invoke("get_image_base64", {"path": shot}), {"ok": base64.b64encode(content).decode()})


if __name__ == "__main__":
    unittest.main()
