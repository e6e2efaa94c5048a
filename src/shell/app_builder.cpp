// Apart from app.cpp: only what builds and runs the application links the platform's host,
// never an object the linker takes from the shell for one of its other symbols.

#include "shell/app.h"

#include <utility>

namespace platform {

AppBuilder& AppBuilder::facility(Facility facility)
{
    m_handlers.facilities.push_back(std::move(facility));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler)
{
    m_handlers.command_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler)
{
    m_handlers.setup = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler)
{
    m_handlers.window_listeners.push_back(std::move(handler));
    return *this;
}

Result<int> AppBuilder::run(const AppConfig& config)
{
    return run_platform_app(std::move(m_handlers), config);
}

}
