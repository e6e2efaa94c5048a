"""The dialogs' backdrop rule with WebKit's own pointer events: a drag begun in a dialog and let
go over its backdrop (the browser then clicks the backdrop) keeps the dialog and what was typed;
a press begun and ended on the backdrop closes it."""

import unittest

import harness


class DialogBackdropTest(harness.ProgramTestCase):
    CONFIG = {"theme": "light"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.wait_for_journal()
        cls.session.invoke("add_tag", {"name": "工作", "parentId": None, "color": "#34C759"})
        cls.session.reload()
        cls.session.wait_shown('[data-testid="main-layout"]', "the main layout")

    def shown(self, testid):
        return self.session.execute("return document.querySelector(arguments[0]) !== null", f'[data-testid="{testid}"]')

    def centre(self, testid):
        return self.session.execute("""
            const r = document.querySelector(arguments[0]).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];""", f'[data-testid="{testid}"]')

    def press_drag(self, start, end):
        """A real press at start, moved to end and let go there."""
        actions = [{"type": "pointerMove", "origin": "viewport", "x": start[0], "y": start[1], "duration": 0},
                   {"type": "pointerDown", "button": 0},
                   {"type": "pointerMove", "origin": "viewport", "x": end[0], "y": end[1], "duration": 100},
                   {"type": "pointerUp", "button": 0}]
        self.session.call("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})
        self.session.call("DELETE", "/actions")

    def open(self, button, dialog):
        self.session.execute("document.querySelector(arguments[0]).click()", f'[data-testid="{button}"]')
        harness.wait_for(lambda: self.shown(dialog), message=dialog)

    # A corner of the window, on the backdrop and clear of every card.
    corner = (8, 8)

    def test_event_editor_keeps_a_note_dragged_out_of(self):
        self.open("quick-add", "event-editor")
        note = self.session.find('[data-testid="editor-note"]')[0]
        self.session.call("POST", f"/element/{harness.element_id(note)}/value", {"text": "写了一半的笔记"})
        self.press_drag(self.centre("editor-note"), self.corner)
        self.assertTrue(self.shown("event-editor"))
        self.assertEqual(self.session.execute(
            "return document.querySelector('[data-testid=\"editor-note\"]').value"), "写了一半的笔记")
        self.press_drag(self.corner, self.corner)
        harness.wait_for(lambda: not self.shown("event-editor"), message="the editor to close")

    def test_export_dialog_keeps_its_table_after_a_column_drag_let_go_outside(self):
        self.open("export", "export-modal")
        self.session.execute("document.querySelector('[data-testid=\"generate-preview\"]').click()")
        harness.wait_for(lambda: self.shown("preview-table"), message="the table")
        self.press_drag(self.centre("column-handle"), self.corner)
        self.assertTrue(self.shown("preview-table"))
        self.press_drag(self.corner, self.corner)
        harness.wait_for(lambda: not self.shown("export-modal"), message="the export dialog to close")


if __name__ == "__main__":
    unittest.main()
