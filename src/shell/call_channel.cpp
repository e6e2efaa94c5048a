#include "shell/call_channel.h"

#include "platform/page_origin.h"
#include "wire/json_text.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Standard base64 as the page's btoa writes it; padding optional.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=' && text.size() % 4 != 1)
        text.remove_suffix(1);
    if (text.size() % 4 == 1)
        return Error("`bytes` is not base64 text");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value = value_of(c);
        if (value < 0)
            return Error("`bytes` is not base64 text");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// One allocation and one copy: a shot's answer is MBs.
std::string answer_text(bool ok, const std::string& json_text)
{
    std::string_view head = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    std::string text;
    text.reserve(head.size() + json_text.size() + 1);
    text += head;
    text += json_text;
    text += '}';
    return text;
}

Result<Invocation> read_envelope(std::optional<std::string_view> message, const Invocation::AnswerChannel& answer)
{
    if (!message)
        return Error("malformed call: the message is not a text");
    auto parsed = wire::parse_json(*message);
    if (parsed.is_error())
        return Error("malformed call: " + parsed.error().message());
    Json envelope = parsed.release_value();
    if (!envelope.is_object())
        return Error("malformed call: the message is not a JSON object");
    auto cmd = envelope.find("cmd");
    if (cmd == envelope.end())
        return Error("malformed call: the command name `cmd` is missing");
    if (!cmd->is_string())
        return Error("malformed call: the command name `cmd` is not a string");
    std::string name = cmd->get<std::string>();

    if (auto bytes = envelope.find("bytes"); bytes != envelope.end() && bytes->is_string()) {
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (decoded.is_error())
            return Error("malformed call: " + decoded.error().message());
        return Invocation(std::move(name), decoded.release_value(), answer);
    }
    auto args = envelope.find("args");
    return Invocation(std::move(name), args == envelope.end() ? Json::object() : std::move(*args), answer);
}

}

void CallChannel::receive(std::optional<std::string_view> message, std::string_view page_uri, const AppHandle& app, Reply reply) const
{
    // Shared by the invocation and the guard below, and spent by the first answer.
    auto pending = std::make_shared<Reply>(std::move(reply));
    Invocation::AnswerChannel answer = [pending](bool ok, std::string json_text) {
        if (auto send = std::exchange(*pending, nullptr))
            send(answer_text(ok, json_text));
    };
    auto fail = [&](const std::string& message) { answer(false, wire::json_text(Json(message))); };

    std::string name;
    // Outside the try: unwinding must not answer for it before the handler below does.
    std::optional<Invocation> invocation;
    try {
        // Navigation elsewhere is refused anyway; this keeps a stray document from the commands.
        if (!is_page_uri(page_uri)) {
            fail("forbidden origin");
            return;
        }
        auto call = read_envelope(message, answer);
        if (call.is_error()) {
            fail(call.error().message());
            return;
        }
        invocation.emplace(call.release_value());
        name = invocation->name();
        route_invocation(m_handlers, *invocation, app);
    } catch (const std::exception& error) {
        fail("internal error in " + (name.empty() ? std::string("the call channel") : "command " + name) + ": " + error.what());
    } catch (...) {
        fail("internal error in " + (name.empty() ? std::string("the call channel") : "command " + name));
    }
}

}
