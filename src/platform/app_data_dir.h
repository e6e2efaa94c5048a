#pragma once

// Where the program keeps its data for the user.

#include <filesystem>
#include <string_view>

namespace platform {

// The per-user folder of this application's data ($XDG_CONFIG_HOME/<identifier> on Linux,
// %APPDATA%\<identifier> on Windows).
std::filesystem::path app_data_dir();

// The application identifier that names app_data_dir().
inline constexpr std::string_view APP_IDENTIFIER = "com.quenlory.app";

}
