#pragma once

// The tray icon and its menu (a StatusNotifierItem with a D-Bus menu on Linux).

#include "core/result.h"

#include <string>

namespace platform {

// One item of the tray menu. Its text can change while the program runs; set_text is
// called on the user-interface thread.
class TrayMenuItem {
public:
    virtual ~TrayMenuItem() = default;
    virtual const std::string& id() const = 0;
    virtual const std::string& text() const = 0;
    virtual Result<void> set_text(std::string text) = 0;
};

}
