#include "platform/app_data_dir.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace platform {

// %APPDATA%\com.quenlory.app: the roaming per-user data folder.
std::filesystem::path app_data_dir()
{
    wchar_t* folder = nullptr;
    std::filesystem::path base;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        base = folder;
    CoTaskMemFree(folder);
    if (base.empty()) {
        // Without a known folder, the variable the system sets for it.
        if (const wchar_t* variable = _wgetenv(L"APPDATA"))
            base = variable;
    }
    return base / std::string(APP_IDENTIFIER);
}

}
