#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::linux_ui {

// Serves the embedded page files on the program's own URI scheme in the context, every
// response with the content security policy. The context owns the server from then on.
void serve_page(WebKitWebContext* context, std::string content_security_policy);

}
