#pragma once

// The call channel: one message from the page in, exactly one answer out. The platform's
// web view hands over the message's text and the address of the calling page; the channel
// reads the envelope, builds the invocation, routes it and sends back the answer text.
//   message  {"cmd": name, "args": JSON value}  or  {"cmd": name, "bytes": base64 text}
//   answer   {"ok": true, "value": result}      or  {"ok": false, "value": error text}
// Whatever the message holds and whatever a handler throws, the call gets one answer, an
// error with a text that says what was wrong, and the program goes on.

#include "shell/app.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class CallChannel {
public:
    // Takes the answer's text; called once per message, now or later (a dialog answers
    // when it closes), on the user-interface thread.
    using Reply = std::function<void(std::string answer_text)>;

    explicit CallChannel(const AppHandlers& handlers) : m_handlers(handlers) {}

    // message: the message's text, or none when the page posted something else.
    // page_uri: the address of the page that posted it; only the page's own origin may call.
    void receive(std::optional<std::string_view> message, std::string_view page_uri, const AppHandle& app, Reply reply) const;

private:
    const AppHandlers& m_handlers;
};

}
