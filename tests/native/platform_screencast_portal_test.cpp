// The ScreenCast portal's D-Bus side on its own, against the real portal front end
// (xdg-desktop-portal), real PipeWire and the tests' stand-in backend (tests/wayland/
// screencast_backend.py), which writes each call it gets to the session's cast/calls.

#include "platform/linux/screencast_portal.h"

#include "support/temp_dir.h"
#include "support/wayland_session.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::ScreenCastPortal;

// The backend's calls whose line holds the part.
std::size_t backend_calls(const WaylandSession& session, const std::string& part)
{
    std::string calls = read_text_file(session.dir() / "cast" / "calls");
    std::size_t count = 0;
    for (std::size_t at = calls.find(part); at != std::string::npos; at = calls.find(part, at + part.size()))
        ++count;
    return count;
}

GVariantBuilder options_with_token(const std::string& token)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return options;
}

// Called from a thread that made no main context its default, as the capture task's: every
// answer reaches the portal's own context (in the global one, which no loop runs here, a
// request would wait in vain until its time ran out), and the thread's default is as it was
// after each step.
TEST(ScreenCastPortal, AnswersAThreadThatMadeNoContextItsDefault)
{
    auto session = WaylandSession::start(WaylandSession::With::ScreenCast);
    ASSERT_TRUE(session) << "the headless Wayland session with PipeWire and the portal did not start";

    std::vector<std::string> defaults_left;
    auto step_done = [&](const char* step) {
        if (g_main_context_get_thread_default())
            defaults_left.push_back(step);
    };
    auto steps = [&]() -> Result<void> {
        auto portal = TRY(ScreenCastPortal::connect());
        step_done("connect");
        TRY(portal->create_session());
        step_done("create_session");
        std::string handle = portal->session();
        auto selected = TRY(portal->request("SelectSources", [&](const std::string& token) {
            GVariantBuilder options = options_with_token(token);
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(1));
            g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
            return g_variant_new("(oa{sv})", handle.c_str(), &options);
        }, ScreenCastPortal::STEP_TIMEOUT));
        step_done("SelectSources");
        if (selected.code != 0)
            return Error("SelectSources answered " + std::to_string(selected.code));
        auto started = TRY(portal->request("Start", [&](const std::string& token) {
            GVariantBuilder options = options_with_token(token);
            return g_variant_new("(osa{sv})", handle.c_str(), "", &options);
        }, ScreenCastPortal::STEP_TIMEOUT));
        step_done("Start");
        if (started.code != 0)
            return Error("Start answered " + std::to_string(started.code));
        auto remote = TRY(portal->open_pipewire_remote());
        step_done("open_pipewire_remote");
        if (!remote)
            return Error("no PipeWire remote");
        if (portal->session_closed())
            return Error("the session counts as closed");
        step_done("session_closed");
        portal->close_session();
        step_done("close_session");
        return {};
    };
    Result<void> outcome;
    std::thread caller([&] { outcome = steps(); });
    caller.join();
    ASSERT_FALSE(outcome.is_error()) << outcome.error().message();
    EXPECT_EQ(defaults_left, std::vector<std::string>()) << "steps that left a context the thread's default";
    EXPECT_EQ(backend_calls(*session, R"("method": "Start", "prompted": true)"), 1u);
    EXPECT_EQ(backend_calls(*session, R"("method": "Close")"), 1u);
}

}
