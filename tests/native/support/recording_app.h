#pragma once

// An application core that records the events it is asked to emit. The real one needs a
// display and a web view; the real event path is covered by the desktop tests.

#include "platform/app.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RecordingApp final : public platform::AppCore {
public:
    using Emitted = std::pair<std::string, platform::Json>;

    void emit(std::string_view event, const platform::Json& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_emitted.emplace_back(std::string(event), payload);
    }
    void run_on_ui(std::function<void()> function) override { function(); }
    void exit(int) override { }
    platform::Window* window(std::string_view) override { return nullptr; }

    std::vector<Emitted> emitted() const
    {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_emitted.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
};
