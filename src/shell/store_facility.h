#pragma once

#include "shell/app.h"
#include "shell/settings_store.h"

namespace platform {

// "plugin:store|<operation>": the page's access to the settings stores.
//   load {path}             opens the store (the same one every time)
//   get {path, key}         -> {exists, value}
//   set {path, key, value}  -> null
//   delete {path, key}      -> whether the key was there
//   keys {path}             -> [key, ...]
//   save {path}             -> null
// path is a bare file name inside the stores' folder (the application data folder for the
// process's own stores).
Facility store_facility(SettingsStores& stores = SettingsStores::shared());

}
