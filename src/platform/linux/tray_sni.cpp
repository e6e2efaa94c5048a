// The tray icon as a StatusNotifierItem on the session bus, its menu exported over
// com.canonical.dbusmenu. The item registers with org.kde.StatusNotifierWatcher whenever
// a watcher appears on the bus (also after a restart of the desktop's tray host). Method
// calls arrive on the thread-default main context of the thread that built the icon:
// the user-interface thread. Hosts that do not draw the exported menu ask the item for its
// own with ContextMenu: a GTK menu of the same items opens at the pointer (on Wayland, a
// small window of them).

#include "platform/tray.h"

#include "platform/linux/glib_ptr.h"
#include "shell/app.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// A watcher answers at once; one that hangs must not hold a close request for long.
constexpr int HOST_QUERY_TIMEOUT_MS = 3000;

constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Sizes offered beside the icon's own, for hosts that do not scale well.
constexpr int PIXMAP_SIZES[] = { 16, 22, 24, 32, 48, 64 };

class SniMenuItem final : public TrayMenuItem {
public:
    SniMenuItem(std::string id, std::string text, bool enabled)
        : m_id(std::move(id))
        , m_text(std::move(text))
        , m_item(dbusmenu_menuitem_new())
    {
        dbusmenu_menuitem_property_set(item(), DBUSMENU_MENUITEM_PROP_LABEL, m_text.c_str());
        dbusmenu_menuitem_property_set_bool(item(), DBUSMENU_MENUITEM_PROP_ENABLED, enabled);
        dbusmenu_menuitem_property_set_bool(item(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
    }
    SniMenuItem(const SniMenuItem&) = delete;
    SniMenuItem& operator=(const SniMenuItem&) = delete;

    const std::string& id() const override { return m_id; }
    const std::string& text() const override { return m_text; }

    Result<void> set_text(std::string text) override
    {
        m_text = std::move(text);
        if (!dbusmenu_menuitem_property_set(item(), DBUSMENU_MENUITEM_PROP_LABEL, m_text.c_str()))
            return Error("Failed to set the text of the tray menu item " + m_id);
        return {};
    }

    DbusmenuMenuitem* item() const { return m_item.get(); }

private:
    std::string m_id;
    std::string m_text;
    glib::Object<DbusmenuMenuitem> m_item;
};

class SniMenu final : public TrayMenu {
public:
    explicit SniMenu(std::vector<std::shared_ptr<SniMenuItem>> items)
        : m_root(dbusmenu_menuitem_new())
        , m_items(std::move(items))
    {
        for (const auto& item : m_items)
            dbusmenu_menuitem_child_append(root(), item->item());
    }
    SniMenu(const SniMenu&) = delete;
    SniMenu& operator=(const SniMenu&) = delete;

    DbusmenuMenuitem* root() const { return m_root.get(); }
    const std::vector<std::shared_ptr<SniMenuItem>>& items() const { return m_items; }

private:
    glib::Object<DbusmenuMenuitem> m_root;
    std::vector<std::shared_ptr<SniMenuItem>> m_items;
};

// ARGB32 in network byte order, as the item's pixmap properties carry it.
GVariant* pixmap_variant(int width, int height, const std::uint8_t* rgba, int stride)
{
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba + static_cast<std::size_t>(stride) * y;
        std::uint8_t* out = argb.data() + static_cast<std::size_t>(width) * 4 * y;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    return g_variant_new("(ii@ay)", width, height, bytes);
}

GVariant* pixmaps_variant(const IconImage& icon)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
        glib::Object<GdkPixbuf> source(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
            icon.width, icon.height, icon.width * 4, nullptr, nullptr));
        for (int size : PIXMAP_SIZES) {
            if (size >= icon.width)
                break;
            int height = std::max(1, icon.height * size / icon.width);
            glib::Object<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(source.get(), size, height, GDK_INTERP_HYPER));
            if (!scaled)
                continue;
            g_variant_builder_add_value(&builder, pixmap_variant(size, height, gdk_pixbuf_read_pixels(scaled.get()), gdk_pixbuf_get_rowstride(scaled.get())));
        }
        g_variant_builder_add_value(&builder, pixmap_variant(icon.width, icon.height, icon.rgba.data(), icon.width * 4));
    }
    return g_variant_builder_end(&builder);
}

GDBusNodeInfo* item_node_info()
{
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    return info;
}

class SniTray {
public:
    SniTray(glib::Object<GDBusConnection> connection, const AppHandle& app, TrayIconOptions options, std::shared_ptr<SniMenu> menu)
        : m_connection(std::move(connection))
        , m_app(app.weak())
        , m_options(std::move(options))
        , m_menu(std::move(menu))
    {
        static std::atomic<int> serial { 0 };
        m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        m_pixmaps.reset(g_variant_ref_sink(pixmaps_variant(m_options.icon)));
    }

    ~SniTray()
    {
        close_popup();
        if (m_watch_id)
            g_bus_unwatch_name(m_watch_id);
        if (m_owner_id)
            g_bus_unown_name(m_owner_id);
        if (m_object_id)
            g_dbus_connection_unregister_object(connection(), m_object_id);
        for (const auto& item : m_menu->items())
            g_signal_handlers_disconnect_by_data(item->item(), this);
    }
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    Result<void> start()
    {
        static const GDBusInterfaceVTable vtable = { &SniTray::on_method_call, &SniTray::on_get_property, nullptr, { nullptr } };
        glib::Error error;
        m_object_id = g_dbus_connection_register_object(connection(), ITEM_PATH,
            item_node_info()->interfaces[0], &vtable, this, nullptr, error.out());
        if (!m_object_id)
            return Error(std::string("Failed to export the tray icon on the session bus: ") + (error ? error->message : "unknown error"));

        m_menu_server.reset(dbusmenu_server_new(MENU_PATH));
        dbusmenu_server_set_root(m_menu_server.get(), m_menu->root());
        for (const auto& item : m_menu->items())
            g_signal_connect(item->item(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&SniTray::on_item_activated), this);

        m_owner_id = g_bus_own_name_on_connection(connection(), m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            &SniTray::on_name_acquired, nullptr, this, nullptr);
        m_watch_id = g_bus_watch_name_on_connection(connection(), WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
            &SniTray::on_watcher_appeared, &SniTray::on_watcher_vanished, this, nullptr);
        return {};
    }

    // The watcher's own word: a watcher can be on the bus with no host drawing its items
    // (GNOME without a tray extension runs none at all).
    bool host_present() const
    {
        if (!m_watcher_present)
            return false;
        glib::Variant reply(g_dbus_connection_call_sync(connection(), WATCHER_NAME, WATCHER_PATH,
            "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, HOST_QUERY_TIMEOUT_MS, nullptr, nullptr));
        if (!reply)
            return false;
        glib::Variant value(g_variant_get_child_value(reply.get(), 0));
        glib::Variant registered(g_variant_get_variant(value.get()));
        return g_variant_is_of_type(registered.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(registered.get());
    }

private:
    GDBusConnection* connection() const { return m_connection.get(); }

    void register_with_watcher()
    {
        if (!m_name_acquired || !m_watcher_present)
            return;
        // No reply wanted: a watcher that refuses the item leaves nothing to do.
        g_dbus_connection_call(connection(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
            g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        tray->m_name_acquired = true;
        tray->register_with_watcher();
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        tray->m_watcher_present = true;
        tray->register_with_watcher();
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<SniTray*>(self)->m_watcher_present = false;
    }

    static void on_item_activated(DbusmenuMenuitem* activated, guint, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        for (const auto& item : tray->m_menu->items()) {
            if (item->item() == activated) {
                tray->choose(item->id());
                return;
            }
        }
    }

    void choose(const std::string& id)
    {
        auto core = m_app.lock();
        if (core && m_options.on_menu_event)
            m_options.on_menu_event(AppHandle(core), TrayMenuEvent { id });
    }

    void close_popup()
    {
        if (m_popup) {
            g_signal_handlers_disconnect_by_data(m_popup, this);
            gtk_widget_destroy(m_popup);
            g_object_unref(m_popup);
            m_popup = nullptr;
        }
    }

    static void on_popup_item_activated(GtkMenuItem* item, gpointer self)
    {
        auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "quenlory-item-id"));
        if (id)
            static_cast<SniTray*>(self)->choose(*id);
    }

    static void on_popup_button_clicked(GtkButton* button, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(button), "quenlory-item-id"));
        // The window goes first: the choice may end the program.
        std::string chosen = id ? *id : std::string();
        tray->close_popup();
        if (!chosen.empty())
            tray->choose(chosen);
    }

    static gboolean on_popup_key(GtkWidget*, GdkEventKey* event, gpointer self)
    {
        if (event->keyval != GDK_KEY_Escape)
            return FALSE;
        static_cast<SniTray*>(self)->close_popup();
        return TRUE;
    }

    static gboolean on_popup_focus_out(GtkWidget*, GdkEvent*, gpointer self)
    {
        static_cast<SniTray*>(self)->close_popup();
        return FALSE;
    }

    // The labels as they read now, built anew for each request: the toggle's may have changed.
    // Each entry keeps its item's id, which outlives every menu built from it.
    void show_popup(int host_x, int host_y)
    {
        close_popup();
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return;
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_DISPLAY(display)) {
            show_menu_at_pointer(display, host_x, host_y);
            return;
        }
#endif
        show_menu_window();
    }

    void show_menu_at_pointer(GdkDisplay* display, int host_x, int host_y)
    {
        m_popup = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
        for (const auto& item : m_menu->items()) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item->text().c_str());
            g_object_set_data(G_OBJECT(entry), "quenlory-item-id", const_cast<std::string*>(&item->id()));
            g_signal_connect(entry, "activate", G_CALLBACK(&SniTray::on_popup_item_activated), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(m_popup), entry);
        }
        gtk_widget_show_all(m_popup);
        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
        // At the pointer, where the click that asked for the menu happened; the host's
        // position where no pointer can be read.
        GdkRectangle at { host_x, host_y, 1, 1 };
        if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
            if (GdkDevice* pointer = gdk_seat_get_pointer(seat))
                gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
        }
        gtk_menu_popup_at_rect(GTK_MENU(m_popup), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    }

    // Wayland gives a menu no place of its own without a click in one of the program's
    // windows, and the host's click was in the host's: the entries come in a small window
    // of their own, which the compositor places; it goes on a choice, Escape or losing focus.
    void show_menu_window()
    {
        m_popup = GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
        GtkWindow* window = GTK_WINDOW(m_popup);
        gtk_window_set_title(window, m_options.tooltip.c_str());
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
        GtkWidget* entries = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (const auto& item : m_menu->items()) {
            GtkWidget* entry = gtk_button_new_with_label(item->text().c_str());
            gtk_button_set_relief(GTK_BUTTON(entry), GTK_RELIEF_NONE);
            g_object_set_data(G_OBJECT(entry), "quenlory-item-id", const_cast<std::string*>(&item->id()));
            g_signal_connect(entry, "clicked", G_CALLBACK(&SniTray::on_popup_button_clicked), this);
            gtk_box_pack_start(GTK_BOX(entries), entry, FALSE, FALSE, 0);
        }
        gtk_container_add(GTK_CONTAINER(window), entries);
        g_signal_connect(m_popup, "key-press-event", G_CALLBACK(&SniTray::on_popup_key), this);
        g_signal_connect(m_popup, "focus-out-event", G_CALLBACK(&SniTray::on_popup_focus_out), this);
        gtk_widget_show_all(m_popup);
        gtk_window_present(window);
    }

    void report_click(TrayMouseButton button, int x, int y)
    {
        auto core = m_app.lock();
        if (!core || !m_options.on_icon_event)
            return;
        TrayIconEvent event;
        event.kind = TrayIconEvent::Kind::Click;
        event.button = button;
        event.button_state = TrayButtonState::Up;
        event.x = x;
        event.y = y;
        m_options.on_icon_event(AppHandle(core), event);
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        gint x = 0;
        gint y = 0;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ii)")))
            g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);

        // The host calls Activate for a left click, SecondaryActivate for a middle click
        // and ContextMenu for a right click. A host that draws the exported menu opens it
        // on the right button itself and does not call ContextMenu; one that calls it
        // draws no menu, so the item opens its own.
        std::string_view name = method;
        if (name == "Activate") {
            tray->report_click(TrayMouseButton::Left, x, y);
        } else if (name == "SecondaryActivate") {
            tray->report_click(TrayMouseButton::Middle, x, y);
        } else if (name == "ContextMenu") {
            tray->show_popup(x, y);
            tray->report_click(TrayMouseButton::Right, x, y);
        }
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
        GError** error, gpointer self)
    {
        auto* tray = static_cast<SniTray*>(self);
        const TrayIconOptions& options = tray->m_options;
        std::string_view name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(options.id.c_str());
        if (name == "Title")
            return g_variant_new_string(options.tooltip.c_str());
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconPixmap")
            return g_variant_ref(tray->m_pixmaps.get());
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), options.tooltip.c_str(), "");
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(options.menu_on_left_click);
        if (name == "Menu")
            return g_variant_new_object_path(MENU_PATH);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s on %s", property, ITEM_INTERFACE);
        return nullptr;
    }

    glib::Object<GDBusConnection> m_connection;
    std::weak_ptr<AppCore> m_app;
    TrayIconOptions m_options;
    std::shared_ptr<SniMenu> m_menu;
    std::string m_bus_name;
    glib::Variant m_pixmaps;
    glib::Object<DbusmenuServer> m_menu_server;
    // The menu that ContextMenu opened last, owned here.
    GtkWidget* m_popup { nullptr };
    guint m_object_id { 0 };
    guint m_owner_id { 0 };
    guint m_watch_id { 0 };
    bool m_name_acquired { false };
    bool m_watcher_present { false };
};

// The registry keeps one value per type: the icons of this run, alive until it ends.
struct TrayIcons {
    std::vector<std::unique_ptr<SniTray>> icons;
};

}

Result<std::shared_ptr<TrayMenuItem>> create_tray_menu_item(std::string id, std::string text, bool enabled)
{
    return std::make_shared<SniMenuItem>(std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<TrayMenu>> create_tray_menu(std::vector<std::shared_ptr<TrayMenuItem>> items)
{
    std::vector<std::shared_ptr<SniMenuItem>> sni_items;
    for (auto& item : items) {
        auto sni_item = std::dynamic_pointer_cast<SniMenuItem>(item);
        if (!sni_item)
            return Error("A tray menu item was not made by create_tray_menu_item");
        sni_items.push_back(std::move(sni_item));
    }
    return std::make_shared<SniMenu>(std::move(sni_items));
}

Result<void> create_tray_icon(const AppHandle& app, TrayIconOptions options)
{
    auto menu = std::dynamic_pointer_cast<SniMenu>(options.menu);
    if (!menu)
        return Error("The tray icon needs a menu made by create_tray_menu");
    glib::Error error;
    glib::Object<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection)
        return Error(std::string("Failed to connect to the D-Bus session bus for the tray icon: ") + (error ? error->message : "unknown error"));
    auto tray = std::make_unique<SniTray>(std::move(connection), app, std::move(options), std::move(menu));
    TRY(tray->start());

    auto icons = app.state<TrayIcons>();
    if (!icons) {
        icons = std::make_shared<TrayIcons>();
        app.manage(icons);
    }
    icons->icons.push_back(std::move(tray));
    return {};
}

bool tray_host_present(const AppHandle& app)
{
    auto icons = app.state<TrayIcons>();
    return icons && std::any_of(icons->icons.begin(), icons->icons.end(), [](const auto& icon) { return icon->host_present(); });
}

}
