// The application host. The window's page needs a WebView2 host, which is built only where the
// WebView2 SDK is at hand; this build has none and says so instead of starting.

#include "shell/app.h"

namespace platform {

Result<int> run_platform_app(AppHandlers, const AppConfig&)
{
    return Error("This build has no web view: the window needs the WebView2 host, which is built with the WebView2 SDK");
}

}
