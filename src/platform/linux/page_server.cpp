// The page server: the program's own URI scheme, answered from the page files compiled
// into the program, with the content security policy on every response.

#include "platform/linux/page_server.h"

#include "platform/linux/glib_ptr.h"
#include "platform/page_origin.h"
#include "platform/web_assets.h"

#include <libsoup/soup.h>

namespace platform::linux_ui {

namespace {

class PageServer {
public:
    explicit PageServer(std::string content_security_policy) : m_policy(std::move(content_security_policy)) {}

    void serve(WebKitURISchemeRequest* request) const
    {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        const WebAsset* asset = nullptr;
        if (uri && is_page_uri(uri))
            asset = find_web_asset(path ? path : "/");

        static constexpr char NOT_FOUND[] = "not found";
        std::string content_type = "text/plain; charset=utf-8";
        glib::Object<GInputStream> stream;
        glib::Object<WebKitURISchemeResponse> response;
        if (asset) {
            stream.reset(g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
            response.reset(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
            webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
            content_type = asset->content_type;
            if (content_type.starts_with("text/") || content_type == "application/json" || content_type == "image/svg+xml")
                content_type += "; charset=utf-8";
        } else {
            stream.reset(g_memory_input_stream_new_from_data(NOT_FOUND, sizeof NOT_FOUND - 1, nullptr));
            response.reset(webkit_uri_scheme_response_new(stream.get(), sizeof NOT_FOUND - 1));
            webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
        }
        webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", content_type.c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", m_policy.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

private:
    std::string m_policy;
};

}

void serve_page(WebKitWebContext* context, std::string content_security_policy)
{
    const std::string scheme(PAGE_SCHEME);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer server) { static_cast<const PageServer*>(server)->serve(request); },
        new PageServer(std::move(content_security_policy)),
        [](gpointer server) { delete static_cast<PageServer*>(server); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}
