// File dialogs as GtkFileChooserNative (a portal dialog where the desktop offers one, a
// GTK dialog otherwise), shown without a nested main loop: the choice is handed on from the
// dialog's response handler.

#include "platform/file_dialog.h"

#include "platform/linux/glib_ptr.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace {

struct PendingDialog {
    std::function<void(DialogChoice)> done;
    glib::Object<GtkFileChooserNative> dialog;
};

using WindowList = glib::Owned<GList, g_list_free>;

// The program has one window; the dialog sits on top of it while it is shown.
GtkWindow* visible_toplevel()
{
    WindowList toplevels(gtk_window_list_toplevels());
    for (GList* entry = toplevels.get(); entry; entry = entry->next) {
        GtkWindow* window = GTK_WINDOW(entry->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL)
            return window;
    }
    return nullptr;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    // Owns the dialog: it goes when its response has been handled.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // Nothing for a place that is not a local file: the page can only use paths.
        if (glib::Text path { gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) }) {
            // The page's texts are Unicode; a path in another encoding could not be given
            // back to the program unchanged.
            if (!g_utf8_validate(path.get(), -1, nullptr)) {
                glib::Text shown(g_filename_display_name(path.get()));
                pending->done(Error(std::string("The chosen path is not valid UTF-8 and cannot be used: ") + shown.get()));
                return;
            }
            chosen = std::string(path.get());
        }
    }
    pending->done(std::move(chosen));
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving)
{
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
        return;
    }
    glib::Text folder(g_path_get_dirname(default_path.c_str()));
    glib::Text name(g_path_get_basename(default_path.c_str()));
    bool has_folder = default_path.find('/') != std::string::npos;
    if (has_folder && g_file_test(folder.get(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.get());
    else if (!has_folder)
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir()); // not the working folder
    if (saving)
        gtk_file_chooser_set_current_name(chooser, name.get());
    else if (g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_set_filename(chooser, default_path.c_str());
}

}

void show_file_dialog(const AppHandle&, DialogOptions options, FileDialogKind kind, std::function<void(DialogChoice)> done)
{
    bool saving = kind == FileDialogKind::Save;
    GtkFileChooserAction action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
        : options.directory               ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;

    GtkWindow* parent = visible_toplevel();
    glib::Object<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        options.title ? options.title->c_str() : nullptr, parent, action, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), parent != nullptr);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (saving)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
        for (const auto& filter : options.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new(); // floating: the chooser takes it
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions)
                gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
    }
    if (options.default_path && !options.default_path->empty())
        apply_default_path(chooser, *options.default_path, saving);
    else
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());

    GtkNativeDialog* shown = GTK_NATIVE_DIALOG(dialog.get());
    auto* pending = new PendingDialog { std::move(done), std::move(dialog) };
    g_signal_connect(shown, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(shown);
}

}
