#pragma once

// The task runtime: detached tasks on threads of their own, and periodic timers.

#include "core/result.h"
#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Runs the task on a new thread that nothing joins; it lives until it returns or the
// process ends. Fails only when the system cannot start a thread.
Result<void> spawn_detached(std::function<void()> task);

// A timer whose first tick comes at once and each next tick one period after the previous
// tick's due time. A tick that is late is delivered at once, and the ticks missed meanwhile
// follow one right after another until the timer has caught up.
class PeriodicTimer {
public:
    explicit PeriodicTimer(std::chrono::nanoseconds period, Clock& clock = real_clock());

    // Blocks until the next tick is due.
    void tick();

    std::chrono::nanoseconds period() const { return m_period; }

private:
    std::chrono::nanoseconds m_period;
    Clock& m_clock;
    std::optional<Clock::SteadyTime> m_due;
};

}
