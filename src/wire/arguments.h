#pragma once

// The arguments of one call from the page, read by key. A call carries a JSON value, whose
// keys are an object's members, or raw bytes, which hold no keys. A failure names the key
// and the command: "invalid args `KEY` for command `COMMAND`: REASON".

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace wire {

class Arguments {
public:
    // args is null for a call that carried raw bytes. Both must outlive the reader.
    Arguments(std::string_view command, const nlohmann::json* args)
        : m_command(command)
        , m_args(args)
    {
    }

    bool is_bytes_payload() const { return !m_args; }

    // The value under the key; null when the key is absent, the arguments are not an object
    // or the call carried bytes.
    const nlohmann::json* value(std::string_view key) const;

    // As value(), but bytes fail for every key, optional ones included.
    Result<const nlohmann::json*> find(std::string_view key) const;
    // As find(), and an absent key fails.
    Result<const nlohmann::json*> required(std::string_view key) const;

    // The required value as the reader takes it; the reader's error is the reason.
    template<typename T>
    Result<T> read(std::string_view key, Result<T> (*reader)(const nlohmann::json&)) const
    {
        const nlohmann::json* value = TRY(required(key));
        auto read = reader(*value);
        if (read.is_error())
            return error(key, read.error().message());
        return read;
    }

    // As read(), but an absent key or null is none.
    template<typename T>
    Result<std::optional<T>> read_optional(std::string_view key, Result<T> (*reader)(const nlohmann::json&)) const
    {
        const nlohmann::json* value = TRY(find(key));
        if (!value || value->is_null())
            return std::optional<T>();
        auto read = reader(*value);
        if (read.is_error())
            return error(key, read.error().message());
        return std::optional<T>(read.release_value());
    }

    Error error(std::string_view key, std::string_view reason) const;
    // The reason "command COMMAND missing required key KEY".
    Error missing(std::string_view key) const;
    // The reason "the IPC call used a bytes payload", for a call that takes no bytes at all.
    Error bytes_payload(std::string_view key) const;

private:
    std::string_view m_command;
    const nlohmann::json* m_args;
};

}
