#include "platform/linux/main_window.h"

#include "platform/icon.h"
#include "platform/linux/glib_ptr.h"
#include "platform/page_origin.h"

namespace platform::linux_ui {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        // Only the page's own origin: any other document, about:blank included, would leave
        // a window that only a restart brings back.
        if (!uri || !is_page_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // the program has one window
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    // Reload and navigation entries would throw away the page's state; keep the menu only
    // where it edits text.
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

glib::Object<GdkPixbuf> load_program_icon()
{
    auto icon = program_icon(256);
    if (icon.is_error())
        return nullptr;
    auto image = icon.release_value();
    glib::Bytes bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return glib::Object<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
}

}

GtkMainWindow::GtkMainWindow(std::string label, CloseRequest on_close_request)
    : m_label(std::move(label))
    , m_on_close_request(std::move(on_close_request))
{
}

Result<std::unique_ptr<GtkMainWindow>> GtkMainWindow::create(const WindowConfig& config, WebKitWebContext* context,
    WebKitUserContentManager* content, bool automation, CloseRequest on_close_request)
{
    std::unique_ptr<GtkMainWindow> window(new GtkMainWindow(config.label, std::move(on_close_request)));
    auto* web_view = static_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context,
        "user-content-manager", content,
        "is-controlled-by-automation", automation,
        nullptr));
    if (!web_view)
        return Error("the web view could not be created");
    // Held by us, not only by the window that shows it.
    window->m_web_view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(web_view)));

    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_developer_extras(settings, automation);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);

    window->m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* toplevel = GTK_WINDOW(window->m_window);
    gtk_window_set_title(toplevel, config.title.c_str());
    gtk_window_set_default_size(toplevel, config.width, config.height);
    gtk_window_set_resizable(toplevel, TRUE);
    if (auto icon = load_program_icon()) {
        gtk_window_set_icon(toplevel, icon.get());
        gtk_window_set_default_icon(icon.get());
    }
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(web_view));
    g_signal_connect(window->m_window, "delete-event", G_CALLBACK(on_delete), window.get());
    return window;
}

GtkMainWindow::~GtkMainWindow()
{
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

void GtkMainWindow::open(const std::string& page)
{
    std::string start = std::string(PAGE_ORIGIN) + "/" + page;
    webkit_web_view_load_uri(m_web_view.get(), start.c_str());
    paint_background();
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

Result<void> GtkMainWindow::show()
{
    paint_background();
    gtk_widget_show(m_window);
    return {};
}

Result<void> GtkMainWindow::hide()
{
    gtk_widget_hide(m_window);
    return {};
}

Result<void> GtkMainWindow::minimize()
{
    gtk_window_iconify(GTK_WINDOW(m_window));
    return {};
}

Result<void> GtkMainWindow::set_focus()
{
    gtk_window_present(GTK_WINDOW(m_window));
    return {};
}

bool GtkMainWindow::is_visible() const { return gtk_widget_get_visible(m_window); }

void GtkMainWindow::paint_background()
{
    if (!m_background)
        return;
    const GdkRGBA colour = m_background();
    // Both the web view before its first paint and the window behind it (a frame drawn
    // before the web view has its size).
    webkit_web_view_set_background_color(m_web_view.get(), &colour);
    if (!m_background_css) {
        m_background_css.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(m_window),
            GTK_STYLE_PROVIDER(m_background_css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    glib::Text colour_text(gdk_rgba_to_string(&colour));
    std::string css = std::string("window { background-color: ") + colour_text.get() + "; }";
    gtk_css_provider_load_from_data(m_background_css.get(), css.c_str(), -1, nullptr);
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* window = static_cast<GtkMainWindow*>(self);
    return window->m_on_close_request(*window) ? FALSE : TRUE;
}

}
