#pragma once

// The JSON key-value settings store: one JSON object file per name in the per-user
// application data folder, one in-memory store per name per process, shared by the page
// and the native half. Each operation holds the store's own lock.

#include "core/result.h"
#include "platform/app_data_dir.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Settings files larger than this count as unreadable: they are set aside unread.
inline constexpr std::uint64_t MAX_SETTINGS_BYTES = std::uint64_t(4) << 20;

class SettingsStore {
public:
    // The one store for this file name in this process (SettingsStores::shared()).
    static Result<std::shared_ptr<SettingsStore>> open(std::string_view file_name);

    // An unshared store over one file; the shared stores are made by SettingsStores.
    static Result<std::shared_ptr<SettingsStore>> load_from(std::filesystem::path file);

    std::optional<nlohmann::json> get(std::string_view key) const;
    void set(std::string_view key, nlohmann::json value);
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;
    // Writes the file anew, indented, through a temporary file in the same folder renamed over
    // the old one; the folder is created when missing. Under a lock file beside it the save
    // reads the file as it is now and applies only this store's own sets and removals since
    // its last save, so that another process's saves of other keys stay; the store then holds
    // what was written.
    Result<void> save();

    const std::filesystem::path& file() const { return m_file; }
    // Where an unreadable file was moved aside on load, if it was.
    const std::optional<std::filesystem::path>& set_aside() const { return m_set_aside; }

    explicit SettingsStore(std::filesystem::path file);

private:
    std::filesystem::path m_file;
    std::optional<std::filesystem::path> m_set_aside;
    mutable std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
    // This store's changes not yet saved: a key's new value, or nothing for a removed key.
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> m_changes;
};

// The settings stores of one folder: one store per file name, read from disk on its first
// open, and the stale temporaries of a save cut short removed from the folder then.
class SettingsStores {
public:
    explicit SettingsStores(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    SettingsStores(const SettingsStores&) = delete;
    SettingsStores& operator=(const SettingsStores&) = delete;

    Result<std::shared_ptr<SettingsStore>> open(std::string_view file_name);

    // The process's own, over app_data_dir(), shared by the page and the native half.
    static SettingsStores& shared();

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>> m_stores;
};

}
