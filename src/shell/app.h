#pragma once

// The web-view application framework: one window showing the embedded page, named calls
// from the page, events to the page, a state registry and an orderly exit. The portable
// parts live here; src/platform/linux/ implements AppCore on GTK and WebKitGTK.

#include "core/result.h"
#include "wire/arguments.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace platform {

using Json = nlohmann::json;

// One call from the page. Answered exactly once: resolve() with a JSON result or reject()
// with an error text, which reaches the page as a rejected promise holding that string.
class Invocation {
public:
    // ok: json_text is the result; otherwise json_text is a JSON string, the error text.
    using AnswerChannel = std::function<void(bool ok, std::string json_text)>;

    Invocation(std::string name, Json args, AnswerChannel answer);
    Invocation(std::string name, std::vector<std::uint8_t> bytes, AnswerChannel answer);
    // A moved-from invocation holds no answer channel, so only the moved-to one answers.
    Invocation(Invocation&& other) noexcept;
    Invocation& operator=(Invocation&& other) noexcept;
    ~Invocation();

    const std::string& name() const { return m_name; }
    // The call carried raw bytes (an ArrayBuffer or typed array) instead of JSON.
    bool is_raw() const { return !m_args.has_value(); }
    const Json& args() const { return *m_args; }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    // The arguments read by key; failures name the command as given. Read before the call is
    // moved on.
    wire::Arguments arguments(std::string_view command) const { return wire::Arguments(command, m_args ? &*m_args : nullptr); }

    // Texts are answered as valid UTF-8: invalid bytes in them are replaced by U+FFFD.
    void resolve(const Json& value);
    // Answers with a JSON text written elsewhere (the record writers keep their exact form).
    void resolve_json_text(std::string json_text);
    void reject(std::string_view message);
    bool answered() const { return !m_answer; }

private:
    void deliver(bool ok, std::string json_text);

    std::string m_name;
    std::optional<Json> m_args;
    std::vector<std::uint8_t> m_bytes;
    AnswerChannel m_answer;
};

enum class WindowEventKind {
    CloseRequested,
    Other,
};

class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual const std::string& label() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    // Minimises the window to the desktop's dock or taskbar; it stays reachable there.
    virtual Result<void> minimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual bool is_visible() const = 0;
};

struct WindowEvent {
    WindowEventKind kind { WindowEventKind::Other };
    // Set by a listener to keep the window open on a close request.
    bool prevent_close { false };
};

// Values registered by type and looked up by type, for the whole run.
class StateRegistry {
public:
    template<typename T>
    void manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        m_values[std::type_index(typeid(T))] = std::move(value);
    }

    template<typename T>
    std::shared_ptr<T> find() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        if (it == m_values.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

// What a platform provides to the application handle.
class AppCore {
public:
    virtual ~AppCore() = default;
    // Any thread. Delivers the event to every listener of every page.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Any thread. Runs the function on the user-interface thread.
    virtual void run_on_ui(std::function<void()> function) = 0;
    // Any thread. Ends the event loop; run() then returns the code.
    virtual void exit(int code) = 0;
    // User-interface thread only.
    virtual AppWindow* window(std::string_view label) = 0;

    StateRegistry& state() { return m_state; }

private:
    StateRegistry m_state;
};

// A copyable handle to the running application, usable from any thread.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

    void emit(std::string_view event, const Json& payload) const { m_core->emit(event, payload); }
    void run_on_ui(std::function<void()> function) const { m_core->run_on_ui(std::move(function)); }
    void exit(int code) const { m_core->exit(code); }
    AppWindow* window(std::string_view label) const { return m_core->window(label); }

    template<typename T>
    void manage(std::shared_ptr<T> value) const { m_core->state().manage(std::move(value)); }
    template<typename T>
    std::shared_ptr<T> state() const { return m_core->state().find<T>(); }

    // A reference that does not keep the application alive, for objects that the state
    // registry owns and that would otherwise keep their owner alive in a cycle.
    std::weak_ptr<AppCore> weak() const { return m_core; }

private:
    std::shared_ptr<AppCore> m_core;
};

// A facility serves the calls named "plugin:<name>|<operation>".
struct Facility {
    std::string name;
    std::function<void(std::string_view operation, Invocation& call, const AppHandle& app)> handle;
};

struct WindowConfig {
    std::string label;
    std::string page;
    std::string title;
    int width { 0 };
    int height { 0 };
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig window;
    std::string content_security_policy;
};

using CommandHandler = std::function<bool(Invocation& call, const AppHandle& app)>;
using SetupHandler = std::function<Result<void>(const AppHandle& app)>;
using WindowEventHandler = std::function<void(const AppHandle& app, AppWindow& window, WindowEvent& event)>;

// What serves the application: the page's calls, the first step of the run and the window's
// events.
struct AppHandlers {
    std::vector<Facility> facilities;
    CommandHandler command_handler;
    SetupHandler setup;
    std::vector<WindowEventHandler> window_listeners;
};

class AppBuilder {
public:
    AppBuilder& facility(Facility facility);
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHandler handler);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Builds the application and runs its event loop on the calling thread, which becomes
    // the user-interface thread. Returns the exit code, or an error when the application
    // could not be built (no display, no web view).
    Result<int> run(const AppConfig& config);

private:
    AppHandlers m_handlers;
};

// Routes one call: facilities first, then the command handler; unhandled calls are
// rejected with "Command <name> not found".
void route_invocation(const AppHandlers& handlers, Invocation& call, const AppHandle& app);

// Implemented by the platform: runs the application served by handlers, as config describes it.
Result<int> run_platform_app(AppHandlers handlers, const AppConfig& config);

}
