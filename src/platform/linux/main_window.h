#pragma once

#include "core/result.h"
#include "platform/linux/glib_ptr.h"
#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::linux_ui {

// The program's one window: a GTK toplevel holding the web view that shows the page.
// The web view goes nowhere but the page's own origin and opens no other window. The
// window and its handlers go when this object goes.
class GtkMainWindow final : public AppWindow {
public:
    // Called on a close request; returns whether the window may close.
    using CloseRequest = std::function<bool(GtkMainWindow&)>;

    static Result<std::unique_ptr<GtkMainWindow>> create(const WindowConfig& config, WebKitWebContext* context,
        WebKitUserContentManager* content, bool automation, CloseRequest on_close_request);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    const std::string& label() const override { return m_label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    bool is_visible() const override;

    WebKitWebView* web_view() const { return m_web_view.get(); }
    // Shows the window and loads the page at the path of the page's origin.
    void open(const std::string& page);
    // The colour the window shows where the page has not painted yet; asked for again each
    // time the window is shown, so that it follows the page's palette.
    void set_background(std::function<GdkRGBA()> colour) { m_background = std::move(colour); }

private:
    GtkMainWindow(std::string label, CloseRequest on_close_request);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    void paint_background();

    std::string m_label;
    CloseRequest m_on_close_request;
    glib::Object<WebKitWebView> m_web_view;
    GtkWidget* m_window { nullptr };
    std::function<GdkRGBA()> m_background;
    glib::Object<GtkCssProvider> m_background_css;
};

}
