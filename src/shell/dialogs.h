#pragma once

// The page's native file dialogs, served as the facility "dialog":
//   plugin:dialog|open  { options: { directory, filters: [{ name, extensions }], defaultPath, title } }
//   plugin:dialog|save  { options: { filters, defaultPath, title } }
// Each answers the chosen path, or null when the user cancels. The dialog does not block
// the event loop: the call is answered later, from the dialog's response.

#include "core/result.h"
#include "shell/app.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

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

// Reads the "options" argument; absent or null members take their defaults.
Result<DialogOptions> read_dialog_options(std::string_view operation, const Json& args);

Facility dialog_facility();

}
