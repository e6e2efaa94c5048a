#include "platform/linux/screencast_portal.h"

#include <gio/gunixfdlist.h>

#include <algorithm>

namespace platform {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SCREENCAST = "org.freedesktop.portal.ScreenCast";

// Makes the context the calling thread's default for the scope, so that signal subscriptions
// made meanwhile deliver there and not to the loop of whichever thread owns the global one.
class ContextScope {
public:
    explicit ContextScope(GMainContext* context) : m_context(context) { g_main_context_push_thread_default(m_context); }
    ~ContextScope() { g_main_context_pop_thread_default(m_context); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    GMainContext* m_context;
};

}

Result<std::unique_ptr<ScreenCastPortal>> ScreenCastPortal::connect()
{
    auto portal = std::unique_ptr<ScreenCastPortal>(new ScreenCastPortal);
    ContextScope scope(portal->m_context.get());
    glib::Error error;
    glib::Text address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!address)
        return Error(std::string("Cannot reach the session bus: ") + error->message);
    portal->m_bus.reset(g_dbus_connection_new_for_address_sync(address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    if (!portal->m_bus)
        return Error(std::string("Cannot reach the session bus: ") + error->message);
    g_dbus_connection_set_exit_on_close(portal->m_bus.get(), FALSE);
    std::string sender = g_dbus_connection_get_unique_name(portal->m_bus.get()) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    portal->m_sender = sender;
    return portal;
}

ScreenCastPortal::~ScreenCastPortal()
{
    close_session();
    m_bus.reset();
    // Whatever is still queued for the context goes with it.
    while (g_main_context_iteration(m_context.get(), FALSE)) { }
}

Result<ScreenCastPortal::Answer> ScreenCastPortal::request(const char* method,
    const std::function<GVariant*(const std::string&)>& make_parameters,
    std::chrono::seconds timeout)
{
    ContextScope scope(m_context.get());
    std::string token = "quenlory" + std::to_string(++m_tokens);
    std::string path = std::string(PORTAL_PATH) + "/request/" + m_sender + "/" + token;
    struct Waiting {
        bool done { false };
        Answer answer;
    } waiting;
    guint subscription = g_dbus_connection_signal_subscribe(m_bus.get(), PORTAL, "org.freedesktop.portal.Request",
        "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
            auto* waiting = static_cast<Waiting*>(data);
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &waiting->answer.code, &results);
            waiting->answer.results.reset(results);
            waiting->done = true;
        },
        &waiting, nullptr);
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_sync(m_bus.get(), PORTAL, PORTAL_PATH, SCREENCAST, method,
        make_parameters(token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, int(STEP_TIMEOUT.count() * 1000), nullptr,
        error.out()));
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(m_bus.get(), subscription);
        return Error(std::string("The ScreenCast portal failed: ") + error->message);
    }
    bool timed_out = !wait([&] { return waiting.done; }, timeout);
    g_dbus_connection_signal_unsubscribe(m_bus.get(), subscription);
    if (timed_out) {
        g_dbus_connection_call(m_bus.get(), PORTAL, path.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return Error(std::string("The ScreenCast portal did not answer ") + method + " within "
            + std::to_string(timeout.count()) + " seconds");
    }
    return std::move(waiting.answer);
}

Result<void> ScreenCastPortal::create_session()
{
    ContextScope scope(m_context.get());
    auto created = TRY(request("CreateSession", [&](const std::string& token) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
        return g_variant_new("(a{sv})", &options);
    }, STEP_TIMEOUT));
    const char* session = nullptr;
    if (created.code != 0 || !g_variant_lookup(created.results.get(), "session_handle", "&s", &session))
        return Error("The ScreenCast portal did not open a session");
    m_session = session;
    m_closed = false;
    m_closed_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), PORTAL, "org.freedesktop.portal.Session",
        "Closed", m_session.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            *static_cast<bool*>(data) = true;
        },
        &m_closed, nullptr);
    return {};
}

bool ScreenCastPortal::session_closed()
{
    ContextScope scope(m_context.get());
    while (g_main_context_iteration(m_context.get(), FALSE)) { }
    return m_closed;
}

Result<UniqueFd> ScreenCastPortal::open_pipewire_remote()
{
    ContextScope scope(m_context.get());
    GUnixFDList* raw_fds = nullptr;
    glib::Error error;
    glib::Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(m_bus.get(), PORTAL, PORTAL_PATH, SCREENCAST,
        "OpenPipeWireRemote", g_variant_new("(oa{sv})", m_session.c_str(), nullptr), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, int(STEP_TIMEOUT.count() * 1000), nullptr, &raw_fds, nullptr, error.out()));
    glib::Object<GUnixFDList> fds(raw_fds);
    if (!reply)
        return Error(std::string("The ScreenCast portal opened no PipeWire remote: ") + error->message);
    gint32 handle = 0;
    g_variant_get(reply.get(), "(h)", &handle);
    UniqueFd fd(fds ? g_unix_fd_list_get(fds.get(), handle, error.out()) : -1);
    if (!fd)
        return Error("The ScreenCast portal opened no PipeWire remote");
    return fd;
}

void ScreenCastPortal::close_session()
{
    if (m_session.empty())
        return;
    ContextScope scope(m_context.get());
    g_dbus_connection_signal_unsubscribe(m_bus.get(), m_closed_subscription);
    glib::Variant ignored(g_dbus_connection_call_sync(m_bus.get(), PORTAL, m_session.c_str(), "org.freedesktop.portal.Session",
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, int(STEP_TIMEOUT.count() * 1000), nullptr, nullptr));
    m_session.clear();
}

ScreenCastPortal::ScreenCastPortal()
    : m_context(g_main_context_new())
{
}

bool ScreenCastPortal::wait(const std::function<bool()>& condition, std::chrono::seconds timeout)
{
    bool expired = false;
    glib::Owned<GSource, g_source_unref> timer(g_timeout_source_new_seconds(guint(timeout.count())));
    g_source_set_callback(timer.get(), [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &expired, nullptr);
    g_source_attach(timer.get(), m_context.get());
    while (!condition() && !expired)
        g_main_context_iteration(m_context.get(), TRUE);
    g_source_destroy(timer.get());
    return condition();
}

}
