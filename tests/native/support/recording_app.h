#pragma once

// An application core that records what the code under test asks of it: the events it
// emits, the exits it asks for and, when the test gives it one, the calls on its window
// "main". The real one needs a display and a web view; the real paths are covered by the
// desktop tests.

#include "shell/app.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class RecordingWindow final : public platform::AppWindow {
public:
    explicit RecordingWindow(std::string label) : m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    Result<void> show() override
    {
        calls.push_back("show");
        visible = true;
        return {};
    }
    Result<void> hide() override
    {
        calls.push_back("hide");
        visible = false;
        return {};
    }
    Result<void> minimize() override
    {
        calls.push_back("minimize");
        return {};
    }
    Result<void> set_focus() override
    {
        calls.push_back("focus");
        return {};
    }
    bool is_visible() const override { return visible; }

    std::vector<std::string> calls;
    bool visible { true };

private:
    std::string m_label;
};

class RecordingApp final : public platform::AppCore {
public:
    using Emitted = std::pair<std::string, platform::Json>;

    void emit(std::string_view event, const platform::Json& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_emitted.emplace_back(std::string(event), payload);
    }
    void run_on_ui(std::function<void()> function) override { function(); }
    void exit(int code) override
    {
        std::lock_guard lock(m_mutex);
        m_exit_codes.push_back(code);
    }
    platform::AppWindow* window(std::string_view label) override
    {
        return main_window && label == main_window->label() ? main_window.get() : nullptr;
    }

    std::vector<Emitted> emitted() const
    {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }

    std::vector<int> exit_codes() const
    {
        std::lock_guard lock(m_mutex);
        return m_exit_codes;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_emitted.clear();
    }

    // The window "main", when the test gives the application one. User-interface thread.
    std::unique_ptr<RecordingWindow> main_window;

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
    std::vector<int> m_exit_codes;
};
