// The application framework on GTK 3 and WebKitGTK: one window with a web view that shows
// the embedded page from the program's own URI scheme, the call channel from the page,
// events to the page, and the main loop.

#include "platform/app.h"
#include "platform/icon.h"
#include "platform/linux/page_bridge_script.h"
#include "platform/linux/ui_thread.h"
#include "platform/web_assets.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr const char* SCHEME = "quenlory";
constexpr const char* ORIGIN = "quenlory://localhost";
constexpr const char* CHANNEL = "quenlory";

bool automation_enabled()
{
    const char* value = std::getenv("QUENLORY_AUTOMATION");
    return value && std::strcmp(value, "1") == 0;
}

bool is_own_uri(const char* uri)
{
    if (!uri)
        return false;
    std::string_view text(uri);
    std::string_view origin(ORIGIN);
    return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

class GtkAppCore;

class GtkMainWindow final : public Window {
public:
    GtkMainWindow(std::string label, GtkWidget* window)
        : m_label(std::move(label))
        , m_window(window)
    {
    }

    const std::string& label() const override { return m_label; }

    Result<void> show() override
    {
        gtk_widget_show(m_window);
        return {};
    }

    Result<void> hide() override
    {
        gtk_widget_hide(m_window);
        return {};
    }

    Result<void> set_focus() override
    {
        gtk_window_present(GTK_WINDOW(m_window));
        return {};
    }

    bool is_visible() const override { return gtk_widget_get_visible(m_window); }

private:
    std::string m_label;
    GtkWidget* m_window;
};

class GtkAppCore final : public AppCore {
public:
    GtkAppCore(AppBuilder::Parts parts, AppConfig config)
        : m_parts(std::move(parts))
        , m_config(std::move(config))
    {
    }

    void emit(std::string_view event, const Json& payload) override
    {
        std::string script = "window.__QUENLORY__ && window.__QUENLORY__.emit(" + Json(std::string(event)).dump()
            + "," + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
        linux_ui::post([this, script = std::move(script)] {
            if (m_web_view)
                webkit_web_view_evaluate_javascript(m_web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    }

    void run_on_ui(std::function<void()> function) override { linux_ui::post(std::move(function)); }

    void exit(int code) override
    {
        linux_ui::post([this, code] {
            m_exit_code = code;
            if (m_loop)
                g_main_loop_quit(m_loop);
        });
    }

    Window* window(std::string_view label) override
    {
        if (m_window && m_window->label() == label)
            return m_window.get();
        return nullptr;
    }

    Result<int> run(std::shared_ptr<GtkAppCore> self);

private:
    Result<void> create_window();
    void serve_page_request(WebKitURISchemeRequest* request);
    void receive_call(JSCValue* message, WebKitScriptMessageReply* reply);
    void fatal(const std::string& message);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

    AppBuilder::Parts m_parts;
    AppConfig m_config;
    std::unique_ptr<AppHandle> m_handle;
    GMainLoop* m_loop { nullptr };
    WebKitWebContext* m_context { nullptr };
    WebKitWebView* m_web_view { nullptr };
    std::unique_ptr<GtkMainWindow> m_window;
    int m_exit_code { 0 };
};

void GtkAppCore::fatal(const std::string& message)
{
    std::fprintf(stderr, "quenlory: fatal error: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void GtkAppCore::serve_page_request(WebKitURISchemeRequest* request)
{
    WebKitURISchemeResponse* response = nullptr;
    GInputStream* stream = nullptr;
    const char* path = webkit_uri_scheme_request_get_path(request);
    const WebAsset* asset = nullptr;
    if (is_own_uri(webkit_uri_scheme_request_get_uri(request)))
        asset = find_web_asset(path ? path : "/");

    std::string content_type = "text/plain; charset=utf-8";
    if (asset) {
        stream = g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
        response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        content_type = asset->content_type;
        if (content_type.starts_with("text/") || content_type == "application/json" || content_type == "image/svg+xml")
            content_type += "; charset=utf-8";
    } else {
        static constexpr char not_found[] = "not found";
        stream = g_memory_input_stream_new_from_data(not_found, sizeof not_found - 1, nullptr);
        response = webkit_uri_scheme_response_new(stream, sizeof not_found - 1);
        webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", m_config.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void GtkAppCore::receive_call(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // Only the page of the program's own origin may call; navigation elsewhere is refused
    // anyway, this keeps a stray document from reaching the commands.
    if (!is_own_uri(webkit_web_view_get_uri(m_web_view))) {
        webkit_script_message_reply_return_error_message(reply, "forbidden origin");
        return;
    }

    JSCContext* context = jsc_value_get_context(message);
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    Invocation::Answer answer = [reply, context](bool ok, std::string json_text) {
        std::string envelope = std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + json_text + "}";
        JSCValue* value = jsc_value_new_string(context, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };

    char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    Json envelope = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!envelope.is_object() || !envelope.contains("cmd") || !envelope["cmd"].is_string()) {
        answer(false, Json("malformed call").dump());
        return;
    }

    std::string name = envelope["cmd"].get<std::string>();
    std::optional<Invocation> call;
    if (auto bytes = envelope.find("bytes"); bytes != envelope.end() && bytes->is_string()) {
        gsize length = 0;
        guchar* decoded = g_base64_decode(bytes->get<std::string>().c_str(), &length);
        std::vector<std::uint8_t> raw(decoded, decoded + length);
        g_free(decoded);
        call.emplace(std::move(name), std::move(raw), std::move(answer));
    } else {
        Json args = envelope.contains("args") ? envelope["args"] : Json::object();
        call.emplace(std::move(name), std::move(args), std::move(answer));
    }
    route_invocation(m_parts, *call, *m_handle);
}

gboolean GtkAppCore::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkAppCore*>(data);
    WindowEvent event { WindowEventKind::CloseRequested };
    for (auto& listener : self->m_parts.window_listeners)
        listener(*self->m_window, event);
    if (event.prevent_close)
        return TRUE;
    // The last window closes: the program ends.
    self->exit(0);
    return FALSE;
}

gboolean GtkAppCore::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(navigation));
        if (!is_own_uri(uri) && g_strcmp0(uri, "about:blank") != 0) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* GtkAppCore::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // the program has one window
}

gboolean GtkAppCore::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    // Reload and navigation entries would throw away the page's state; keep the menu only
    // where it edits text.
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
}

void GtkAppCore::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* self = static_cast<GtkAppCore*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->m_config.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
        return static_cast<GtkAppCore*>(data)->m_web_view;
    }), self);
}

GdkPixbuf* load_program_icon()
{
    auto icon = program_icon(256);
    if (icon.is_error())
        return nullptr;
    auto image = icon.release_value();
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

Result<void> GtkAppCore::create_window()
{
    const bool automation = automation_enabled();
    m_context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(m_context, SCHEME, +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkAppCore*>(self)->serve_page_request(request);
    }, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
    webkit_web_context_set_automation_allowed(m_context, automation);
    if (automation)
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(PAGE_BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + CHANNEL).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
            static_cast<GtkAppCore*>(self)->receive_call(message, reply);
            return TRUE;
        }), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CHANNEL, nullptr);

    m_web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", m_context,
        "user-content-manager", content,
        "is-controlled-by-automation", automation,
        nullptr));
    g_object_unref(content);
    if (!m_web_view)
        return Error("the web view could not be created");

    WebKitSettings* settings = webkit_web_view_get_settings(m_web_view);
    webkit_settings_set_enable_developer_extras(settings, automation);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    g_signal_connect(m_web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_web_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_web_view, "context-menu", G_CALLBACK(on_context_menu), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), m_config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), m_config.window.width, m_config.window.height);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    if (GdkPixbuf* icon = load_program_icon()) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_web_view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    m_window = std::make_unique<GtkMainWindow>(m_config.window.label, window);

    std::string start = std::string(ORIGIN) + "/" + m_config.window.page;
    webkit_web_view_load_uri(m_web_view, start.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return {};
}

Result<int> GtkAppCore::run(std::shared_ptr<GtkAppCore> self)
{
    m_handle = std::make_unique<AppHandle>(self);
    m_loop = g_main_loop_new(nullptr, FALSE);

    // First turn of the loop: the window, then the setup step.
    g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
        auto* core = static_cast<GtkAppCore*>(data);
        if (auto created = core->create_window(); created.is_error())
            core->fatal(created.error().message());
        if (core->m_parts.setup) {
            if (auto set_up = core->m_parts.setup(*core->m_handle); set_up.is_error())
                core->fatal(set_up.error().message());
        }
        return G_SOURCE_REMOVE;
    }, this, nullptr);

    g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
    return m_exit_code;
}

}

Result<int> run_platform_app(AppBuilder::Parts parts, const AppConfig& config)
{
    g_set_prgname("quenlory");
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return Error(std::string("cannot open display: ") + (display && *display ? display : "(DISPLAY is not set)"));
    }
    auto core = std::make_shared<GtkAppCore>(std::move(parts), config);
    return core->run(core);
}

}
