"""Desktop services played by the tests on the private session bus: a tray host
(org.kde.StatusNotifierWatcher) and a notification server (org.freedesktop.Notifications).
Method calls are served while the test waits through pump() / wait_for()."""

import gi

import harness

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>"""

NOTIFICATIONS_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>"""


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, timeout=30.0, message="condition"):
    """harness.wait_for, serving the bus while it waits."""
    def served():
        pump()
        return condition()
    return harness.wait_for(served, timeout=timeout, interval=0.02, message=message)


class BusPeer:
    """One connection of its own to the bus, owning one well-known name."""

    def __init__(self, address, name, xml, path):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.registration = self.connection.register_object(path, info, self._method_call, self._get_property, None)
        reply = self.connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != 1:
            raise RuntimeError(f"could not own {name}")

    def close(self):
        self.connection.unregister_object(self.registration)
        self.connection.close_sync(None)
        pump()

    def _method_call(self, connection, sender, path, interface, method, parameters, invocation):
        result = self.serve(sender, method, parameters.unpack())
        invocation.return_value(result)

    def _get_property(self, connection, sender, path, interface, name):
        return self.property(name)

    def call(self, service, path, interface, method, args=None, reply_type=None):
        reply = self.connection.call_sync(service, path, interface, method, args,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None


class TrayHost(BusPeer):
    """The desktop's tray: owns the watcher, records registrations and talks to the item."""

    def __init__(self, address, host_registered=True):
        self.registered = []
        # A watcher can run with no host drawing its items (no tray extension loaded yet).
        self.host_registered = host_registered
        super().__init__(address, "org.kde.StatusNotifierWatcher", WATCHER_XML, "/StatusNotifierWatcher")

    def set_host_registered(self, registered):
        """A host starts or stops drawing the items, with the watcher's signal."""
        self.host_registered = registered
        signal = "StatusNotifierHostRegistered" if registered else "StatusNotifierHostUnregistered"
        self.connection.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", signal, None)
        self.connection.flush_sync(None)

    def serve(self, sender, method, args):
        if method == "RegisterStatusNotifierItem":
            self.registered.append((sender, args[0]))
        return None

    def property(self, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [service for _, service in self.registered])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host_registered)
        return GLib.Variant("i", 0)

    def wait_for_item(self, count=1):
        wait_for(lambda: len(self.registered) >= count, message="the tray item to register")
        return self.registered[count - 1][1]

    def item_property(self, service, name):
        return self.call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")[0]

    def item_method(self, service, method, *args):
        signature = "(ii)" if method != "Scroll" else "(is)"
        return self.call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                         GLib.Variant(signature, args))

    def menu_layout(self, service):
        """[(id, properties)] of the menu's top level, in order."""
        menu_path = self.item_property(service, "Menu")
        _, (_, _, children) = self.call(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                        GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child_id, props) for child_id, props, _ in children]

    def click_menu(self, service, item_id, wait_reply=True):
        """A click on a menu item; without wait_reply, sent like a host that does not wait
        (the program may end before it answers)."""
        menu_path = self.item_property(service, "Menu")
        args = GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0))
        if wait_reply:
            self.call(service, menu_path, "com.canonical.dbusmenu", "Event", args)
        else:
            self.connection.call(service, menu_path, "com.canonical.dbusmenu", "Event", args, None,
                                 Gio.DBusCallFlags.NONE, -1, None, None)
            self.connection.flush_sync(None)

    def label(self, service, label_now):
        """The menu's labels, once the item offers label_now at the toggle's place."""
        return wait_for(lambda: [props.get("label") for _, props in self.menu_layout(service)][1] == label_now,
                        message=f"the toggle item to read {label_now}")


class NotificationServer(BusPeer):
    def __init__(self, address):
        self.received = []
        super().__init__(address, "org.freedesktop.Notifications", NOTIFICATIONS_XML, "/org/freedesktop/Notifications")

    def serve(self, sender, method, args):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = args
            self.received.append({"app_name": app_name, "app_icon": app_icon, "summary": summary, "body": body,
                                  "replaces_id": replaces_id, "expire": expire, "hints": hints})
            return GLib.Variant("(u)", (len(self.received),))
        if method == "GetCapabilities":
            return GLib.Variant("(as)", (["body"],))
        if method == "GetServerInformation":
            return GLib.Variant("(ssss)", ("test", "quenlory", "1", "1.2"))
        return None
