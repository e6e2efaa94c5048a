#include "shell/app.h"

#include "wire/json_text.h"
#include "wire/utf8.h"

#include <utility>

namespace platform {

Invocation::Invocation(std::string name, Json args, AnswerChannel answer)
    : m_name(std::move(name))
    , m_args(std::move(args))
    , m_answer(std::move(answer))
{
}

Invocation::Invocation(std::string name, std::vector<std::uint8_t> bytes, AnswerChannel answer)
    : m_name(std::move(name))
    , m_bytes(std::move(bytes))
    , m_answer(std::move(answer))
{
}

Invocation::Invocation(Invocation&& other) noexcept
    : m_name(std::move(other.m_name))
    , m_args(std::move(other.m_args))
    , m_bytes(std::move(other.m_bytes))
    , m_answer(std::exchange(other.m_answer, nullptr))
{
}

Invocation& Invocation::operator=(Invocation&& other) noexcept
{
    if (this != &other) {
        // The call this one held is dropped: it is answered as the destructor would.
        if (m_answer)
            reject("Command " + m_name + " not found");
        m_name = std::move(other.m_name);
        m_args = std::move(other.m_args);
        m_bytes = std::move(other.m_bytes);
        m_answer = std::exchange(other.m_answer, nullptr);
    }
    return *this;
}

Invocation::~Invocation()
{
    // A call dropped without an answer must not leave the page's promise pending forever.
    if (m_answer)
        reject("Command " + m_name + " not found");
}

void Invocation::resolve(const Json& value)
{
    if (m_answer)
        deliver(true, wire::json_text(value));
}

void Invocation::resolve_json_text(std::string text)
{
    if (m_answer)
        deliver(true, std::move(text));
}

void Invocation::reject(std::string_view message)
{
    if (m_answer)
        deliver(false, wire::json_text(Json(std::string(message))));
}

// Every answer leaves here: texts from SQLite or the file system may hold bytes that are
// not UTF-8, which the page cannot take.
void Invocation::deliver(bool ok, std::string text)
{
    wire::make_valid_utf8(text);
    std::exchange(m_answer, nullptr)(ok, std::move(text));
}

void route_invocation(const AppHandlers& handlers, Invocation& call, const AppHandle& app)
{
    constexpr std::string_view plugin_prefix = "plugin:";
    const std::string& name = call.name();
    if (name.starts_with(plugin_prefix)) {
        auto bar = name.find('|', plugin_prefix.size());
        if (bar != std::string::npos) {
            std::string_view facility_name = std::string_view(name).substr(plugin_prefix.size(), bar - plugin_prefix.size());
            for (const auto& facility : handlers.facilities) {
                if (facility.name == facility_name) {
                    facility.handle(std::string_view(name).substr(bar + 1), call, app);
                    return;
                }
            }
        }
    } else if (handlers.command_handler && handlers.command_handler(call, app)) {
        return;
    }
    if (!call.answered())
        call.reject("Command " + name + " not found");
}

}
