#include "wire/arguments.h"

#include <string>

namespace wire {

const nlohmann::json* Arguments::value(std::string_view key) const
{
    if (!m_args || !m_args->is_object())
        return nullptr;
    auto it = m_args->find(key);
    return it == m_args->end() ? nullptr : &*it;
}

Result<const nlohmann::json*> Arguments::find(std::string_view key) const
{
    if (is_bytes_payload()) {
        return error(key, "command " + std::string(m_command) + " expected a value for key " + std::string(key)
                + " but the IPC call used a bytes payload");
    }
    return value(key);
}

Result<const nlohmann::json*> Arguments::required(std::string_view key) const
{
    const nlohmann::json* found = TRY(find(key));
    if (!found)
        return missing(key);
    return found;
}

Error Arguments::error(std::string_view key, std::string_view reason) const
{
    return Error("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + std::string(reason));
}

Error Arguments::missing(std::string_view key) const
{
    return error(key, "command " + std::string(m_command) + " missing required key " + std::string(key));
}

Error Arguments::bytes_payload(std::string_view key) const
{
    return error(key, "the IPC call used a bytes payload");
}

}
