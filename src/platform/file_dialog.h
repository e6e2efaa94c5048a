#pragma once

// The system's file dialog: a file or folder to open, or where to save.

#include "core/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AppHandle;

struct FileFilter {
    std::string name;
    // Without the dot: "db".
    std::vector<std::string> extensions;
};

struct DialogOptions {
    bool directory { false };
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
    std::optional<std::string> title;
};

enum class FileDialogKind {
    Open,
    Save,
};

// The chosen path, or nothing when the user cancelled.
using DialogChoice = Result<std::optional<std::string>>;

// Shows the dialog without blocking the event loop: done gets the choice once the dialog
// has closed, on the user-interface thread. User-interface thread.
void show_file_dialog(const AppHandle& app, DialogOptions options, FileDialogKind kind, std::function<void(DialogChoice)> done);

}
