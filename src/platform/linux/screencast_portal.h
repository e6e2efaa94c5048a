#pragma once

// The D-Bus side of org.freedesktop.portal.ScreenCast: one session at a time over a private
// session-bus connection, whose signals (a request's Response, the session's Closed) arrive
// in a main context of its own that the calling thread iterates while it waits. Each method
// makes that context the calling thread's default while it runs, so any thread may call,
// one at a time.

#include "core/result.h"
#include "platform/linux/glib_ptr.h"
#include "platform/linux/unique_fd.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class ScreenCastPortal {
public:
    // How long the portal's own steps may take (not the user's dialog).
    static constexpr std::chrono::seconds STEP_TIMEOUT { 30 };

    static Result<std::unique_ptr<ScreenCastPortal>> connect();
    ~ScreenCastPortal();

    ScreenCastPortal(const ScreenCastPortal&) = delete;
    ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

    struct Answer {
        std::uint32_t code { 2 }; // 0 success, 1 cancelled by the user, 2 otherwise
        glib::Variant results;
    };

    // Calls a ScreenCast method that answers through a Request object and waits up to timeout
    // for the answer. make_parameters gets the handle token to put into the call's options.
    Result<Answer> request(const char* method, const std::function<GVariant*(const std::string&)>& make_parameters,
        std::chrono::seconds timeout);

    // CreateSession, and a watch on the new session's Closed signal.
    Result<void> create_session();
    const std::string& session() const { return m_session; }
    // True once the desktop closed the session (its sharing indicator's stop, for one).
    bool session_closed();
    // The PipeWire remote of the session's streams.
    Result<UniqueFd> open_pipewire_remote();
    // Closes the session, if one is open.
    void close_session();

private:
    ScreenCastPortal();
    // Iterates the context until the condition holds; false when the time ran out first.
    bool wait(const std::function<bool()>& condition, std::chrono::seconds timeout);

    glib::Owned<GMainContext, g_main_context_unref> m_context;
    glib::Object<GDBusConnection> m_bus;
    std::string m_sender;
    unsigned m_tokens { 0 };
    std::string m_session;
    guint m_closed_subscription { 0 };
    bool m_closed { false };
};

}
