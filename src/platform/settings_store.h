#pragma once

// The JSON key-value settings store: one JSON object file per name in the per-user
// application data folder, one in-memory store per name per process, shared by the page
// and the native half. Each operation holds the store's own lock.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SettingsStore {
public:
    // The one store for this file name in this process, resolved in the application data
    // folder and read from disk on the first open.
    static Result<std::shared_ptr<SettingsStore>> open(std::string_view file_name);

    // An unshared store over one file; the shared stores are made by open().
    static Result<std::shared_ptr<SettingsStore>> load_from(std::filesystem::path file);

    std::optional<nlohmann::json> get(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;
    // Writes the whole store, indented, to a temporary file in the same folder and renames
    // it over the old file; the folder is created when missing.
    Result<void> save() const;

    const std::filesystem::path& file() const { return m_file; }
    // Where an unreadable file was moved aside on load, if it was.
    const std::optional<std::filesystem::path>& set_aside() const { return m_set_aside; }

    explicit SettingsStore(std::filesystem::path file);

private:
    std::filesystem::path m_file;
    std::optional<std::filesystem::path> m_set_aside;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
};

// The per-user folder of this application's data ($XDG_CONFIG_HOME/<identifier> here).
std::filesystem::path app_data_dir();

// The application identifier that names app_data_dir().
inline constexpr std::string_view APP_IDENTIFIER = "com.quenlory.app";

}
