#include "platform/linux/ui_thread.h"

#include "platform/linux/glib_ptr.h"

namespace platform::linux_ui {

void post(std::function<void()> function, Priority priority)
{
    glib::Owned<GSource, g_source_unref> idle(g_idle_source_new());
    GSource* source = idle.get();
    g_source_set_priority(source, priority == Priority::First ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(function)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
}

void run_or_post(std::function<void()> function)
{
    // Only the thread that runs the loop owns its context. g_main_context_invoke would also
    // run the function at once on any thread that can take a context nobody owns, as at
    // the end of the run while background tasks still post their events.
    if (g_main_context_is_owner(g_main_context_default())) {
        function();
        return;
    }
    post(std::move(function));
}

}
