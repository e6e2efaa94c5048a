#include "platform/tasks.h"

#include <system_error>
#include <thread>

namespace platform {

Result<void> spawn_detached(std::function<void()> task)
{
    try {
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

PeriodicTimer::PeriodicTimer(std::chrono::nanoseconds period, Clock& clock)
    : m_period(period)
    , m_clock(clock)
{
}

void PeriodicTimer::tick()
{
    if (!m_due) {
        m_due = m_clock.steady_now();
    } else {
        *m_due += m_period;
        if (m_clock.steady_now() < *m_due)
            m_clock.sleep_until(*m_due);
    }
}

}
