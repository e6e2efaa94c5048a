#include "platform/linux/web_call_channel.h"

#include "platform/linux/glib_ptr.h"
#include "platform/memory.h"

#include <string>
#include <thread>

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

// One call from the page until it is answered. It keeps nothing of JavaScriptCore's: WebKit
// drops its script context after ten idle seconds, and a context kept past that would be
// answered into stale and then torn down, VM and all, by whoever lets go of it last.
struct PendingCall {
    explicit PendingCall(WebKitScriptMessageReply* reply, WebKitWebView* web_view)
        : reply(webkit_script_message_reply_ref(reply))
        , ui_thread(std::this_thread::get_id())
    {
        g_weak_ref_init(&view, web_view);
    }
    ~PendingCall() { g_weak_ref_clear(&view); }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    Reply reply;
    std::thread::id ui_thread;
    // The message's context while its handler runs (WebKit holds it then); null after.
    JSCContext* handler_context { nullptr };
    GWeakRef view;
};

void send_answer(WebKitScriptMessageReply* reply, JSCContext* context, std::string answer_text)
{
    std::size_t size = answer_text.size();
    // Handed over with its length: JavaScriptCore then takes an ASCII text as it is, where a
    // C string would be measured and widened to UTF-16 first (milliseconds for a shot).
    auto* text = new std::string(std::move(answer_text));
    glib::Bytes bytes(g_bytes_new_with_free_func(text->data(), size, [](gpointer held) { delete static_cast<std::string*>(held); }, text));
    glib::Object<JSCValue> value(jsc_value_new_string_from_bytes(context, bytes.get()));
    webkit_script_message_reply_return_value(reply, value.get());
    // A shot's text is hundreds of KB to MBs: the heap gives its pages back once it is sent.
    if (size >= LARGE_ANSWER_BYTES) {
        value.reset();
        bytes.reset();
        return_free_memory();
    }
}

struct LateAnswer {
    std::shared_ptr<PendingCall> call;
    std::string text;
};

// A value that WebKit has just made lives in the context it holds now: the answer goes there.
void on_current_context(GObject* web_view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
    glib::Object<JSCValue> current(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr));
    // No page to run in: WebKit answers the call itself when the reply goes.
    if (current)
        send_answer(late->call->reply.get(), jsc_value_get_context(current.get()), std::move(late->text));
}

void answer(const std::shared_ptr<PendingCall>& call, std::string text)
{
    // WebKit and JavaScriptCore are the user-interface thread's alone.
    if (std::this_thread::get_id() != call->ui_thread)
        fatal(Error("a call from the page was answered off the user-interface thread"));
    if (call->handler_context) {
        send_answer(call->reply.get(), call->handler_context, std::move(text));
        return;
    }
    // Answered later (a dialog that was open): the message's context may be gone by now.
    glib::Object<WebKitWebView> web_view(static_cast<WebKitWebView*>(g_weak_ref_get(&call->view)));
    if (!web_view)
        return;
    webkit_web_view_evaluate_javascript(web_view.get(), "0", -1, nullptr, nullptr, nullptr, on_current_context,
        new LateAnswer { call, std::move(text) });
}

}

WebCallChannel::WebCallChannel(WebKitWebView* web_view, const AppHandlers& handlers, std::weak_ptr<AppCore> app)
    : m_web_view(web_view)
    , m_content(webkit_web_view_get_user_content_manager(web_view))
    , m_channel(handlers)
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
    // The reply stays alive until the call is answered, which a dialog does only when it closes.
    auto call = std::make_shared<PendingCall>(reply, m_web_view);
    call->handler_context = jsc_value_get_context(message);
    CallChannel::Reply reply_to_page = [call](std::string answer_text) { answer(call, std::move(answer_text)); };

    auto core = m_app.lock();
    if (!core) {
        reply_to_page(R"({"ok":false,"value":"the program is ending"})");
    } else {
        const char* uri = webkit_web_view_get_uri(m_web_view);
        auto text = message_text(message);
        m_channel.receive(text ? std::optional<std::string_view>(*text) : std::nullopt, uri ? uri : "", AppHandle(core), std::move(reply_to_page));
    }
    call->handler_context = nullptr;
}

}
