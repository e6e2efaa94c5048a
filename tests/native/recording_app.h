#pragma once

// An application core that records what the code under test asks of it. The real core
// needs a display and a web view; the command table and the tray handlers only emit
// events, look up the window, show and focus it and ask for an exit, which this one
// records for the test to read.

#include "platform/app.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class RecordingWindow final : public platform::Window {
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

class RecordingAppCore final : public platform::AppCore {
public:
    void emit(std::string_view event, const platform::Json& payload) override { events.emplace_back(std::string(event), payload); }
    void run_on_ui(std::function<void()> function) override { function(); }
    void exit(int code) override { exit_codes.push_back(code); }
    platform::Window* window(std::string_view label) override
    {
        if (has_main_window && label == main_window.label())
            return &main_window;
        return nullptr;
    }

    std::vector<std::pair<std::string, platform::Json>> events;
    std::vector<int> exit_codes;
    RecordingWindow main_window { "main" };
    bool has_main_window { true };
};

// What the page would receive for one call.
struct CallAnswer {
    int answers { 0 };
    bool ok { false };
    std::string json_text;

    // The rejection's text (the JSON string unwrapped).
    std::string error() const
    {
        auto value = nlohmann::json::parse(json_text, nullptr, false);
        return value.is_string() ? value.get<std::string>() : "<not a JSON string: " + json_text + ">";
    }
};

inline platform::Invocation::Answer record_into(const std::shared_ptr<CallAnswer>& answer)
{
    return [answer](bool ok, std::string json_text) {
        ++answer->answers;
        answer->ok = ok;
        answer->json_text = std::move(json_text);
    };
}
