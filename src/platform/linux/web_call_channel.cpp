#include "platform/linux/web_call_channel.h"

#include "platform/linux/glib_ptr.h"
#include "platform/memory.h"

#include <string>

namespace platform::linux_ui {

namespace {

using Reply = glib::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

constexpr std::size_t LARGE_ANSWER_BYTES = 64 * 1024;

// The message's text, byte for byte; none for anything but a string.
std::optional<std::string> message_text(JSCValue* message)
{
    if (!jsc_value_is_string(message))
        return std::nullopt;
    glib::Bytes bytes(jsc_value_to_string_as_bytes(message));
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

}

WebCallChannel::WebCallChannel(WebKitWebView* web_view, const AppBuilder::Parts& parts, std::weak_ptr<AppCore> app)
    : m_web_view(web_view)
    , m_content(webkit_web_view_get_user_content_manager(web_view))
    , m_channel(parts)
    , m_app(std::move(app))
{
    std::string signal = std::string("script-message-with-reply-received::") + NAME;
    m_handler = g_signal_connect(m_content, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, NAME, nullptr);
}

WebCallChannel::~WebCallChannel()
{
    webkit_user_content_manager_unregister_script_message_handler(m_content, NAME);
    g_signal_handler_disconnect(m_content, m_handler);
}

gboolean WebCallChannel::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    static_cast<WebCallChannel*>(self)->receive(message, reply);
    return TRUE;
}

void WebCallChannel::receive(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // The reply and the script context it answers into stay alive until the call is
    // answered, which a dialog does only when it closes.
    auto held_reply = std::make_shared<Reply>(webkit_script_message_reply_ref(reply));
    auto context = std::make_shared<glib::Object<JSCContext>>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
    CallChannel::Reply answer = [held_reply, context](std::string answer_text) {
        std::size_t size = answer_text.size();
        // Handed over with its length: JavaScriptCore then takes an ASCII text as it is, where a
        // C string would be measured and widened to UTF-16 first (milliseconds for a shot).
        auto* text = new std::string(std::move(answer_text));
        glib::Bytes bytes(g_bytes_new_with_free_func(text->data(), size, [](gpointer held) { delete static_cast<std::string*>(held); }, text));
        glib::Object<JSCValue> value(jsc_value_new_string_from_bytes(context->get(), bytes.get()));
        webkit_script_message_reply_return_value(held_reply->get(), value.get());
        // A shot's text is hundreds of KB to MBs: the heap gives its pages back once it is sent.
        if (size >= LARGE_ANSWER_BYTES) {
            value.reset();
            bytes.reset();
            return_free_memory();
        }
    };

    auto core = m_app.lock();
    if (!core) {
        answer(R"({"ok":false,"value":"the program is ending"})");
        return;
    }
    const char* uri = webkit_web_view_get_uri(m_web_view);
    auto text = message_text(message);
    m_channel.receive(text ? std::optional<std::string_view>(*text) : std::nullopt, uri ? uri : "", AppHandle(core), std::move(answer));
}

}
