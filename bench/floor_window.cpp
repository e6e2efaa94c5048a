// The floor of the start, memory and page figures: a WebKitGTK window that serves one page
// from its own scheme. Prints the wall clock (ns since the epoch) once the page has painted a
// frame; ends then unless started with --stay, and hides its window then with --hidden.
// --size WxH asks for another window size than 1200x800 (the program's, where its window's
// buffers count), --at X,Y for a place on the screen.
//
// --page hover --image A.jpg ... --layout QUERY: an image at the rectangle i{x,y,w,h} that takes
// the next image's data: URL at each pointer move over the rectangle s{x,y,w,h}.
// --page text --layout QUERY: a button at b{x,y,w,h} whose click changes one text at t{x,y,w,h}.
// Without --page: one trivial page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <cstdio>
#include <string>
#include <vector>

static gboolean stay = FALSE;
static gboolean hidden = FALSE;
static GtkWidget* window = nullptr;
static std::string page_text = "<!doctype html><html><body><h1>floor</h1><p>One trivial page.</p></body></html>";

static const char PLACE_SCRIPT[] = R"(
const q = new URLSearchParams(location.search);
const place = (element, p) => Object.assign(element.style, { position: 'absolute', left: q.get(p + 'x') + 'px',
  top: q.get(p + 'y') + 'px', width: q.get(p + 'w') + 'px', height: q.get(p + 'h') + 'px' });
)";

static std::string hover_page(const std::vector<std::string>& images)
{
    std::string urls = "[";
    for (const std::string& path : images) {
        gchar* bytes = nullptr;
        gsize size = 0;
        if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) {
            std::fprintf(stderr, "floor_window: cannot read %s\n", path.c_str());
            std::exit(2);
        }
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
        urls += std::string("'data:image/jpeg;base64,") + base64 + "',";
        g_free(base64);
        g_free(bytes);
    }
    urls += "]";
    return "<!doctype html><html><body style=\"margin:0;overflow:hidden\"><div id=strip></div>"
           "<img id=shot style=\"object-fit:contain\"><script>"
        + std::string(PLACE_SCRIPT) + "const urls = " + urls + R"(;
place(strip, 's');
place(shot, 'i');
let k = 0;
shot.src = urls[0];
strip.addEventListener('mousemove', () => { k = (k + 1) % urls.length; shot.src = urls[k]; });
</script></body></html>)";
}

static std::string text_page()
{
    return "<!doctype html><html><body style=\"margin:0;font-family:sans-serif\"><button id=range>7 days</button>"
           "<div id=total style=\"font-size:30px;font-weight:bold\">120</div><script>"
        + std::string(PLACE_SCRIPT) + R"(
place(range, 'b');
place(total, 't');
range.addEventListener('click', () => { total.textContent = String(Number(total.textContent) % 900 + 37); });
</script></body></html>)";
}

static void serve(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(page_text.data(), gssize(page_text.size()), NULL);
    webkit_uri_scheme_request_finish(request, stream, gint64(page_text.size()), "text/html");
    g_object_unref(stream);
}

static void painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    printf("painted %" G_GINT64_FORMAT "\n", g_get_real_time() * 1000);
    fflush(stdout);
    if (value)
        g_object_unref(value);
    if (hidden)
        gtk_widget_hide(window);
    if (!stay)
        gtk_main_quit();
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    static const char frame[] = "await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))";
    webkit_web_view_call_async_javascript_function(view, frame, -1, NULL, NULL, NULL, NULL, painted, NULL);
}

int main(int argc, char** argv)
{
    int width = 1200, height = 800, x = -1, y = -1;
    std::string page, layout;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        if (g_str_equal(argv[i], "--stay"))
            stay = TRUE;
        else if (g_str_equal(argv[i], "--hidden"))
            hidden = TRUE;
        else if (g_str_equal(argv[i], "--size") && i + 1 < argc && sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            ++i;
        else if (g_str_equal(argv[i], "--at") && i + 1 < argc && sscanf(argv[i + 1], "%d,%d", &x, &y) == 2)
            ++i;
        else if (g_str_equal(argv[i], "--page") && i + 1 < argc)
            page = argv[++i];
        else if (g_str_equal(argv[i], "--layout") && i + 1 < argc)
            layout = argv[++i];
        else if (g_str_equal(argv[i], "--image") && i + 1 < argc)
            images.push_back(argv[++i]);
    }
    if (page == "hover")
        page_text = hover_page(images);
    else if (page == "text")
        page_text = text_page();
    std::string uri = "floor://page" + (layout.empty() ? "" : "?" + layout);
    gtk_init(&argc, &argv);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, NULL, NULL);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (x >= 0)
        gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
