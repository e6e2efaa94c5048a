#pragma once

#include "shell/app.h"

namespace platform {

// "plugin:store|<operation>": the page's access to the settings stores.
//   load {path}             opens the store (the same one every time)
//   get {path, key}         -> {exists, value}
//   set {path, key, value}  -> null
//   delete {path, key}      -> whether the key was there
//   keys {path}             -> [key, ...]
//   save {path}             -> null
// path is a bare file name inside the application data folder.
Facility store_facility();

}
