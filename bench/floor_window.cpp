// The floor of the start and memory figures: a WebKitGTK window that serves one trivial page
// from its own scheme. Prints the wall clock (ns since the epoch) once the page has painted a
// frame; ends then unless started with --stay. --size WxH asks for another window size than
// 1200x800 (the program's, where its window's buffers count).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <cstdio>

static gboolean stay = FALSE;

static void serve(WebKitURISchemeRequest* request, gpointer)
{
    static const char page[] = "<!doctype html><html><body><h1>floor</h1><p>One trivial page.</p></body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

static void painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
    printf("painted %" G_GINT64_FORMAT "\n", g_get_real_time() * 1000);
    fflush(stdout);
    if (value)
        g_object_unref(value);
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
    int width = 1200, height = 800;
    for (int i = 1; i < argc; ++i) {
        if (g_str_equal(argv[i], "--stay"))
            stay = TRUE;
        else if (g_str_equal(argv[i], "--size") && i + 1 < argc && sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            ++i;
    }
    gtk_init(&argc, &argv);
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, NULL, NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
