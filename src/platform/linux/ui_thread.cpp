#include "platform/linux/ui_thread.h"

#include <glib.h>

namespace platform::linux_ui {

void post(std::function<void()> function)
{
    auto* task = new std::function<void()>(std::move(function));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}
