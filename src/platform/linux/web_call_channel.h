#pragma once

#include "shell/app.h"
#include "shell/call_channel.h"

#include <webkit2/webkit2.h>

#include <memory>

namespace platform::linux_ui {

// The page's call channel on a web view: the script message handler "quenlory" with reply.
// Each message goes to CallChannel with the address of the web view's page; its answer
// goes back as the reply. The handler is disconnected when this object goes.
class WebCallChannel {
public:
    WebCallChannel(WebKitWebView* web_view, const AppHandlers& handlers, std::weak_ptr<AppCore> app);
    ~WebCallChannel();
    WebCallChannel(const WebCallChannel&) = delete;
    WebCallChannel& operator=(const WebCallChannel&) = delete;

    // The name under which the page's transport posts its calls.
    static constexpr const char* NAME = "quenlory";

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);
    void receive(JSCValue* message, WebKitScriptMessageReply* reply);

    WebKitWebView* m_web_view;
    WebKitUserContentManager* m_content;
    CallChannel m_channel;
    std::weak_ptr<AppCore> m_app;
    gulong m_handler { 0 };
};

}
