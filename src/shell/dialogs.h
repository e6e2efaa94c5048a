#pragma once

// The page's native file dialogs, served as the facility "dialog":
//   plugin:dialog|open  { options: { directory, filters: [{ name, extensions }], defaultPath, title } }
//   plugin:dialog|save  { options: { filters, defaultPath, title } }
// Each answers the chosen path, or null when the user cancels. The dialog does not block
// the event loop: the call is answered later, from the dialog's response.

#include "core/result.h"
#include "platform/file_dialog.h"
#include "shell/app.h"
#include "wire/arguments.h"

#include <string_view>

namespace platform {

// Reads the "options" argument; absent or null members take their defaults. A call that
// carried bytes fails.
Result<DialogOptions> read_dialog_options(const wire::Arguments& args);

Facility dialog_facility();

}
