"""The tray icon as a desktop tray host sees it: registration with the watcher, the item's
properties, the menu over com.canonical.dbusmenu, clicks, Activate and quit, and the item's own
menu for hosts that call ContextMenu instead of drawing that menu."""

import os
import re
import time
import unittest

import bus_services
import harness
import wayland_desktop

TITLE = harness.TITLE
LABELS = ["打开主界面", "暂停记录", "退出"]


class TrayTest(harness.ProgramTestCase):
    """One program for the whole journey of the tray item, up to quitting through it. A close
    request asks the host whether it draws the icon: waits after one serve the bus."""

    @classmethod
    def set_up_desktop(cls):
        cls.address = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        # The host is there before the program: the item registers as soon as it starts.
        cls.host = bus_services.TrayHost(cls.address)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.service = cls.host.wait_for_item()
        cls.session.execute(
            "window.__pauseEvents = [];"
            "window.__QUENLORY__.listen('pause-state-changed', e => window.__pauseEvents.push(e.payload));")

    @classmethod
    def tear_down_desktop(cls):
        cls.host.close()

    def item(self, name):
        return self.host.item_property(self.service, name)

    def menu(self):
        return self.host.menu_layout(self.service)

    def labels(self):
        return [props.get("label") for _, props in self.menu()]

    def menu_id(self, index):
        return self.menu()[index][0]

    def pause_events(self):
        return self.session.execute("return window.__pauseEvents")

    def item_properties(self):
        self.assertTrue(self.service.startswith("org.kde.StatusNotifierItem-"))
        self.assertEqual(self.item("Id"), "main_tray")
        self.assertEqual(self.item("ToolTip"), ("", [], "岚栖", ""))
        self.assertEqual(self.item("ItemIsMenu"), False)
        self.assertEqual(self.item("Status"), "Active")
        self.assertEqual(self.item("Menu"), "/MenuBar")
        pixmaps = self.item("IconPixmap")
        self.assertTrue(pixmaps)
        width, height, data = max(pixmaps)
        self.assertEqual((width, height), (128, 128))
        self.assertEqual(len(data), width * height * 4)
        # ARGB in network order: the icon's middle is opaque.
        middle = (height // 2 * width + width // 2) * 4
        self.assertEqual(data[middle], 255)
        for width, height, data in pixmaps:
            self.assertEqual((width, len(data)), (height, width * height * 4))

    def menu_layout(self):
        items = self.menu()
        self.assertEqual(self.labels(), LABELS)
        for _, props in items:
            self.assertNotIn("type", props)  # no separators
            self.assertNotEqual(props.get("enabled"), False)
            self.assertNotIn("shortcut", props)
            self.assertNotIn("toggle-type", props)

    def toggle_twice(self):
        toggle = self.menu_id(1)
        self.host.click_menu(self.service, toggle)
        self.host.label(self.service, "恢复记录")
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": True})
        self.host.click_menu(self.service, toggle)
        self.host.label(self.service, "暂停记录")
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})
        harness.wait_for(lambda: self.pause_events() == [True, False], message="two pause events in the page")

    def page_toggle_relabels_the_tray(self):
        self.assertEqual(self.session.invoke("toggle_pause"), {"ok": True})
        self.host.label(self.service, "恢复记录")
        self.host.click_menu(self.service, self.menu_id(1))
        self.host.label(self.service, "暂停记录")
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})

    def activate_shows_the_hidden_window_with_the_page_kept(self):
        window = harness.wait_for(lambda: self.desktop.windows(TITLE), message="the main window")[0]
        self.session.execute("window.__marker = 'kept'")
        self.desktop.send_close_request(window)
        bus_services.wait_for(lambda: not self.desktop.windows(TITLE), message="the window to hide")
        # The right button's ContextMenu and the middle button do not open the window; the
        # menu that ContextMenu opens holds the input until Escape closes it.
        self.host.item_method(self.service, "ContextMenu", 10, 10)
        self.host.item_method(self.service, "SecondaryActivate", 10, 10)
        bus_services.wait_for(lambda: popup_menus(self.desktop), message="the tray's own menu")
        time.sleep(0.5)
        self.assertEqual(self.desktop.windows(TITLE), [])
        self.desktop.run(["xdotool", "key", "Escape"], check=True)
        bus_services.wait_for(lambda: not popup_menus(self.desktop), message="Escape to close the menu")
        self.host.item_method(self.service, "Activate", 10, 10)
        harness.wait_for(lambda: self.desktop.windows(TITLE), message="the window to come back")
        self.assertEqual(self.session.execute("return window.__marker"), "kept")

    def open_shows_the_hidden_window(self):
        window = self.desktop.windows(TITLE)[0]
        self.desktop.send_close_request(window)
        bus_services.wait_for(lambda: not self.desktop.windows(TITLE), message="the window to hide")
        self.host.click_menu(self.service, self.menu_id(0))
        harness.wait_for(lambda: self.desktop.windows(TITLE), message="the window to come back")
        self.assertEqual(self.session.execute("return window.__marker"), "kept")

    def host_restart_registers_the_item_again(self):
        self.host.close()
        type(self).host = bus_services.TrayHost(self.address)
        self.host.wait_for_item()
        self.assertEqual(self.host.registered[0][1], self.service)
        self.assertEqual(self.labels(), LABELS)

    def quit_while_hidden_ends_with_code_zero(self):
        self.desktop.send_close_request(self.desktop.windows(TITLE)[0])
        bus_services.wait_for(lambda: not self.desktop.windows(TITLE), message="the window to hide")
        self.host.click_menu(self.service, self.menu_id(2), wait_reply=False)
        self.assertEqual(self.session.wait_exit(), 0)

    def test_tray_item_from_registration_to_quit(self):
        """Registration, the menu, pausing both ways, hiding and showing, a host restart, quitting."""
        harness.run_journey(self, [
            self.item_properties,
            self.menu_layout,
            self.toggle_twice,
            self.page_toggle_relabels_the_tray,
            self.activate_shows_the_hidden_window_with_the_page_kept,
            self.open_shows_the_hidden_window,
            self.host_restart_registers_the_item_again,
            self.quit_while_hidden_ends_with_code_zero,
        ])


def popup_menus(desktop):
    """The popup menus shown on the screen: [(x, y, width, height)]."""
    tree = desktop.run(["xwininfo", "-root", "-children"]).stdout
    found = []
    for line in tree.splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
        if not match:
            continue
        window = int(match.group(1), 16)
        kind = desktop.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"]).stdout
        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in kind and desktop.window_is_viewable(window):
            width, height, x, y = (int(value) for value in match.group(2, 3, 4, 5))
            found.append((x, y, width, height))
    return found


class ContextMenuTest(harness.ProgramTestCase):
    """A host that draws no menu (swaybar of sway 1.7) calls ContextMenu on a right click: the
    item opens its own menu with the same entries at the pointer, and each entry works."""

    POINTER = (700, 400)

    @classmethod
    def set_up_desktop(cls):
        cls.host = bus_services.TrayHost(cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"])

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.service = cls.host.wait_for_item()

    @classmethod
    def tear_down_desktop(cls):
        cls.host.close()

    def open_menu(self):
        """The right click's ContextMenu with the pointer at POINTER; the menu's geometry."""
        self.desktop.run(["xdotool", "mousemove", *map(str, self.POINTER)], check=True)
        self.host.item_method(self.service, "ContextMenu", *self.POINTER)
        # GTK maps the menu before it moves it into place: wait for it at the pointer.
        pointer_x, pointer_y = self.POINTER
        (menu,) = bus_services.wait_for(
            lambda: [(x, y, width, height) for x, y, width, height in popup_menus(self.desktop)
                     if x <= pointer_x < x + width and y <= pointer_y < y + height],
            message="the tray's own menu at the pointer")
        return menu

    def choose(self, menu, index):
        x, y, width, height = menu
        entry_y = y + height * (2 * index + 1) // (2 * len(LABELS))
        self.desktop.run(["xdotool", "mousemove", str(x + width // 2), str(entry_y), "click", "1"], check=True)
        bus_services.wait_for(lambda: not popup_menus(self.desktop), message="the menu to close")

    def menu_opens_at_the_pointer(self):
        x, y, width, height = self.open_menu()
        # Its corner at the pointer, room for three entries.
        self.assertLessEqual(self.POINTER[0] - x, 4)
        self.assertLessEqual(self.POINTER[1] - y, 4)
        self.assertGreater(height, 3 * 16)
        self.assertEqual(len(popup_menus(self.desktop)), 1)
        # The host's ContextMenu does not open the window.
        self.assertEqual(len(self.desktop.windows(TITLE)), 1)
        self.desktop.run(["xdotool", "key", "Escape"], check=True)
        bus_services.wait_for(lambda: not popup_menus(self.desktop), message="Escape to close the menu")

    def repeated_requests_leave_one_menu(self):
        for _ in range(20):
            self.host.item_method(self.service, "ContextMenu", *self.POINTER)
        self.open_menu()
        self.assertEqual(len(popup_menus(self.desktop)), 1)
        self.desktop.run(["xdotool", "key", "Escape"], check=True)
        bus_services.wait_for(lambda: not popup_menus(self.desktop), message="Escape to close the menu")

    def open_entry_shows_the_hidden_window(self):
        self.session.execute("window.__marker = 'kept'")
        self.desktop.send_close_request(self.desktop.windows(TITLE)[0])
        bus_services.wait_for(lambda: not self.desktop.windows(TITLE), message="the window to hide")
        self.choose(self.open_menu(), 0)
        bus_services.wait_for(lambda: self.desktop.windows(TITLE), message="the window to come back")
        self.assertEqual(self.session.execute("return window.__marker"), "kept")

    def toggle_entry_pauses_and_resumes(self):
        self.choose(self.open_menu(), 1)
        self.host.label(self.service, "恢复记录")
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": True})
        self.choose(self.open_menu(), 1)
        self.host.label(self.service, "暂停记录")
        self.assertEqual(self.session.invoke("get_pause_state"), {"ok": False})

    def quit_entry_ends_with_code_zero(self):
        self.choose(self.open_menu(), 2)
        self.assertEqual(self.session.wait_exit(), 0)

    def test_context_menu_opens_the_items_own_menu(self):
        harness.run_journey(self, [
            self.menu_opens_at_the_pointer,
            self.repeated_requests_leave_one_menu,
            self.open_entry_shows_the_hidden_window,
            self.toggle_entry_pauses_and_resumes,
            self.quit_entry_ends_with_code_zero,
        ])


class WaylandContextMenuTest(unittest.TestCase):
    def test_on_wayland_the_menu_comes_as_a_window_of_its_own(self):
        # A Wayland popup needs a click in one of the program's own windows; the host's click
        # was in the host's. The headless sway has no input devices: the entries' clicks are
        # covered on X11 above, where the code behind them is the same.
        with wayland_desktop.WaylandDesktop() as desktop:
            host = bus_services.TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                program = desktop.start_program()
                service = host.wait_for_item()
                harness.wait_for(lambda: (TITLE, "xdg_shell") in desktop.windows(), message="the main window")
                host.item_method(service, "ContextMenu", 100, 100)
                bus_services.wait_for(lambda: ("岚栖", "xdg_shell") in desktop.windows(), message="the menu's window")
                self.assertIsNone(program.poll())
                program.terminate()
                program.wait(10)
            finally:
                host.close()


class QuitDuringCapturesTest(unittest.TestCase):
    QUITS = 30

    def test_quit_while_a_large_screen_is_captured_every_second_ends_with_code_zero(self):
        with harness.Desktop(width=5120, height=2880) as desktop:
            shots = os.path.join(desktop.root, "shots")
            desktop.write_config({"savePath": shots})
            host = bus_services.TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            try:
                codes = []
                for run in range(self.QUITS):
                    session = harness.Session(desktop)
                    if os.path.exists(session.exit_file):
                        os.remove(session.exit_file)
                    try:
                        service = host.wait_for_item(count=run + 1)
                        session.wait_for_page()
                        before = len(shots_under(shots))
                        self.assertEqual(session.invoke("update_interval", {"seconds": 1}), {"ok": None})
                        harness.wait_for(lambda: len(shots_under(shots)) > before, message="a shot of this run")
                        # Quits land at different moments of the second's capture.
                        time.sleep((run % 10) / 10)
                        quit_item = host.menu_layout(service)[2][0]
                        host.click_menu(service, quit_item, wait_reply=False)
                        codes.append(session.wait_exit(timeout=60))
                    finally:
                        session.close()
                        session.driver.terminate()
                        session.driver.wait(10)
                    _, stderr = desktop.program_output()
                    self.assertEqual(codes[-1], 0, f"run {run}: {stderr[-2000:]}")
                self.assertEqual(codes, [0] * self.QUITS)
            finally:
                host.close()


def shots_under(root):
    found = []
    for _, _, names in os.walk(root):
        found += [name for name in names if name.endswith(".jpg") and not name.startswith(".")]
    return found


class LateHostTest(unittest.TestCase):
    def test_the_item_registers_when_a_host_appears_later(self):
        with harness.Desktop() as desktop:
            program = desktop.start_program()
            address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
            # The item is on the bus before any host watches for it.
            harness.wait_for(lambda: any(
                name.startswith("org.kde.StatusNotifierItem-") for name in bus_names(desktop)),
                message="the item's bus name")
            host = bus_services.TrayHost(address)
            service = host.wait_for_item()
            self.assertEqual(host.item_property(service, "Id"), "main_tray")
            host.close()
            program.terminate()
            program.wait(10)


class NoSessionBusTest(unittest.TestCase):
    def test_without_a_session_bus_the_program_stops_naming_it(self):
        with harness.Desktop(with_bus=False) as desktop:
            program = desktop.start_program()
            code = program.wait(60)
            _, stderr = desktop.program_output()
        self.assertNotEqual(code, 0)
        self.assertIn("D-Bus session bus", stderr)


def bus_names(desktop):
    result = desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"])
    return [line.split('"')[1] for line in result.stdout.splitlines() if '"' in line]


if __name__ == "__main__":
    unittest.main()
