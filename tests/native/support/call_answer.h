#pragma once

// What the page would receive for one call: the answers given and the last one.

#include "shell/app.h"

#include <memory>
#include <string>

struct CallAnswer {
    int answers { 0 };
    bool ok { false };
    std::string json_text;

    // The rejection's text (the JSON string unwrapped).
    std::string error() const
    {
        auto value = platform::Json::parse(json_text, nullptr, false);
        return value.is_string() ? value.get<std::string>() : "<not a JSON string: " + json_text + ">";
    }
};

inline platform::Invocation::AnswerChannel record_into(const std::shared_ptr<CallAnswer>& answer)
{
    return [answer](bool ok, std::string json_text) {
        ++answer->answers;
        answer->ok = ok;
        answer->json_text = std::move(json_text);
    };
}
