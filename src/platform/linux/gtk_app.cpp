// The shell's host on GTK 3 and WebKitGTK: the main loop, the one window, events
// to the page and the orderly end. The page server, the call channel and the window are
// their own classes beside this file.

#include "platform/linux/glib_ptr.h"
#include "platform/linux/main_window.h"
#include "platform/linux/page_bridge_script.h"
#include "platform/linux/page_server.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web_call_channel.h"
#include "shell/app.h"
#include "shell/settings_store.h"
#include "wire/json_text.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

using linux_ui::GtkMainWindow;

bool automation_enabled()
{
    const char* value = std::getenv("QUENLORY_AUTOMATION");
    return value && std::strcmp(value, "1") == 0;
}

// A WebDriver session drives the program's own web view and knows the program by name.
struct AutomationTarget {
    std::string product_name;
    WebKitWebView* web_view;
};

WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer web_view)
{
    return static_cast<WebKitWebView*>(web_view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* target = static_cast<AutomationTarget*>(data);
    glib::Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), target->product_name.c_str());
    webkit_automation_session_set_application_info(session, info.get());
    // Disconnected when the web view goes.
    g_signal_connect_object(session, "create-web-view", G_CALLBACK(automation_web_view), target->web_view, GConnectFlags(0));
}

void allow_automation(WebKitWebContext* context, const std::string& product_name, WebKitWebView* web_view)
{
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The context owns the target and frees it with the handler.
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
        new AutomationTarget { product_name, web_view },
        [](gpointer data, GClosure*) { delete static_cast<AutomationTarget*>(data); }, GConnectFlags(0));
}

class GtkAppCore final : public AppCore, public std::enable_shared_from_this<GtkAppCore> {
public:
    GtkAppCore(AppHandlers handlers, AppConfig config)
        : m_handlers(std::move(handlers))
        , m_config(std::move(config))
    {
    }

    ~GtkAppCore() override { close_window(); }
    GtkAppCore(const GtkAppCore&) = delete;
    GtkAppCore& operator=(const GtkAppCore&) = delete;

    void emit(std::string_view event, const Json& payload) override
    {
        std::string script = "window.__QUENLORY__ && window.__QUENLORY__.emit(" + wire::json_text(Json(std::string(event)))
            + "," + wire::json_text(payload) + ")";
        linux_ui::run_or_post([weak = weak_from_this(), script = std::move(script)] {
            if (auto self = weak.lock(); self && self->m_window)
                webkit_web_view_evaluate_javascript(self->m_window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

    void run_on_ui(std::function<void()> function) override { linux_ui::run_or_post(std::move(function)); }

    void exit(int code) override
    {
        linux_ui::run_or_post([weak = weak_from_this(), code] {
            if (auto self = weak.lock()) {
                self->m_exit_code = code;
                if (self->m_loop)
                    g_main_loop_quit(self->m_loop.get());
            }
        });
    }

    AppWindow* window(std::string_view label) override
    {
        if (m_window && m_window->label() == label)
            return m_window.get();
        return nullptr;
    }

    // Runs the main loop on the calling thread until exit(); the window goes with the loop.
    Result<int> run();

private:
    Result<void> create_window();
    bool close_requested(GtkMainWindow& window);
    // User-interface thread. The channel, the window and the web context go, in that order.
    void close_window();

    AppHandlers m_handlers;
    AppConfig m_config;
    glib::Owned<GMainLoop, g_main_loop_unref> m_loop;
    glib::Object<WebKitWebContext> m_context;
    std::unique_ptr<GtkMainWindow> m_window;
    std::unique_ptr<linux_ui::WebCallChannel> m_channel;
    int m_exit_code { 0 };
};

// The web process holds the day's timeline and the previewed shot's text anew on every
// reload; without a limit of its own it releases them only when the whole machine runs short.
// Past a fifth of the limit (30 MB) it collects and returns what it no longer uses at a check,
// past 45 MB thoroughly: a page showing a full day of shots is above both, so every check
// clears the garbage its reloads left. It is never killed. A check reads the web process's
// /proc/self/smaps (15 to 30 ms of CPU with a day of shots on the page) and throws away the
// page's compiled code, which the next reload compiles again: once a minute holds the memory
// within a few MB of a check every 10 s, at a sixth of the checks' CPU.
static glib::Object<WebKitWebContext> web_context()
{
    constexpr guint memory_limit_mb = 150;
    constexpr double poll_interval_s = 60;
    constexpr double conservative_share = 0.2;
    constexpr double strict_share = 0.3;
    glib::Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> pressure(
        webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), memory_limit_mb);
    webkit_memory_pressure_settings_set_poll_interval(pressure.get(), poll_interval_s);
    webkit_memory_pressure_settings_set_kill_threshold(pressure.get(), 0);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), conservative_share);
    webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), strict_share);
    return glib::Object<WebKitWebContext>(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure.get(), nullptr)));
}

// What WebKit reports to the page as a dark colour-scheme preference.
static bool desktop_prefers_dark()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    glib::Text name(theme_name);
    return prefer_dark || (name && (g_str_has_suffix(name.get(), "-dark") || g_str_has_suffix(name.get(), ":dark")));
}

// The page's main background in the palette the page will show: dark for the stored theme
// "dark", or "system" on a desktop that prefers dark once both paths are stored (the
// first-run screen is always light). The page applies the same rule at its start.
static GdkRGBA page_background()
{
    constexpr GdkRGBA light { 0xfb / 255.0, 0xfb / 255.0, 0xfd / 255.0, 1 };
    constexpr GdkRGBA dark { 0, 0, 0, 1 };
    auto store = SettingsStore::open("config.json");
    if (store.is_error())
        return light;
    auto text = [&](std::string_view key) {
        auto value = store.value()->get(key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    if (text("savePath").empty() || text("dbPath").empty())
        return light;
    std::string theme = text("theme");
    if (theme.empty())
        theme = "system";
    return theme == "dark" || (theme == "system" && desktop_prefers_dark()) ? dark : light;
}

bool GtkAppCore::close_requested(GtkMainWindow& window)
{
    WindowEvent event { WindowEventKind::CloseRequested };
    for (auto& listener : m_handlers.window_listeners)
        listener(AppHandle(shared_from_this()), window, event);
    if (event.prevent_close)
        return false;
    // The last window closes: the program ends.
    exit(0);
    return true;
}

Result<void> GtkAppCore::create_window()
{
    const bool automation = automation_enabled();
    m_context = web_context();
    linux_ui::serve_page(m_context.get(), m_config.content_security_policy);

    glib::Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
    glib::Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(PAGE_BRIDGE_SCRIPT,
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());

    m_window = TRY(GtkMainWindow::create(m_config.window, m_context.get(), content.get(), automation,
        [this](GtkMainWindow& window) { return close_requested(window); }));
    if (automation)
        allow_automation(m_context.get(), m_config.product_name, m_window->web_view());
    m_channel = std::make_unique<linux_ui::WebCallChannel>(m_window->web_view(), m_handlers, weak_from_this());
    m_window->set_background(page_background);
    m_window->open(m_config.window.page);
    return {};
}

void GtkAppCore::close_window()
{
    m_channel.reset();
    m_window.reset();
    m_context.reset();
}

Result<int> GtkAppCore::run()
{
    m_loop.reset(g_main_loop_new(nullptr, FALSE));

    // First turn of the loop, before anything else waiting: the window, then the setup step.
    linux_ui::post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto created = self->create_window(); created.is_error())
            fatal(created.error(), FatalEnd::Exit);
        if (self->m_handlers.setup) {
            if (auto set_up = self->m_handlers.setup(AppHandle(self)); set_up.is_error())
                fatal(set_up.error(), FatalEnd::Exit);
        }
    }, linux_ui::Priority::First);

    g_main_loop_run(m_loop.get());
    close_window();
    m_loop.reset();
    return m_exit_code;
}

}

Result<int> run_platform_app(AppHandlers handlers, const AppConfig& config)
{
    g_set_prgname("quenlory");
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return Error(std::string("cannot open display: ") + (display && *display ? display : "(DISPLAY is not set)"));
    }
    auto core = std::make_shared<GtkAppCore>(std::move(handlers), config);
    return core->run();
}

}
