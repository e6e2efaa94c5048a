#include "shell/settings_store.h"

#include "platform/file.h"
#include "wire/json_text.h"

#include <system_error>

namespace platform {

namespace {

// The next free "<name>.corrupt-N" beside the file; a link of that name counts as taken.
std::filesystem::path set_aside_name(const std::filesystem::path& file)
{
    for (int n = 1;; ++n) {
        auto candidate = file;
        candidate += ".corrupt-" + std::to_string(n);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error)))
            return candidate;
    }
}

// What the file holds now: its object, nothing when it is missing or unreadable.
enum class FileState { Object, Missing, Unreadable, Failed };

struct ReadSettings {
    FileState state;
    nlohmann::json values;
    std::optional<Error> error;
};

ReadSettings read_settings(const std::filesystem::path& file)
{
    // Opened without blocking and bounded: a pipe, a device or a huge file is never read.
    ReadFailure failure = ReadFailure::System;
    auto bytes = read_regular_file(file.string(), MAX_SETTINGS_BYTES, &failure);
    if (bytes.is_error()) {
        switch (failure) {
        case ReadFailure::Missing:
            return { FileState::Missing, {}, {} };
        case ReadFailure::Refused:
            return { FileState::Unreadable, {}, {} };
        case ReadFailure::System:
            return { FileState::Failed, {}, bytes.release_error() };
        }
    }
    const auto& data = bytes.value();
    // Nested deeper than the limit counts as unreadable: a save would walk it without bound.
    auto parsed = wire::parse_json(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (parsed.is_error() || !parsed.value().is_object())
        return { FileState::Unreadable, {}, {} };
    return { FileState::Object, parsed.release_value(), {} };
}

std::filesystem::path lock_file_of(const std::filesystem::path& file)
{
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

}

SettingsStore::SettingsStore(std::filesystem::path file)
    : m_file(std::move(file))
{
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::load_from(std::filesystem::path file)
{
    auto store = std::make_shared<SettingsStore>(std::move(file));
    auto read = read_settings(store->m_file);
    switch (read.state) {
    case FileState::Object:
        store->m_values = std::move(read.values);
        return store;
    case FileState::Missing:
        return store;
    case FileState::Failed:
        return std::move(*read.error);
    case FileState::Unreadable:
        break;
    }
    // An unreadable file must not lock the user out: keep it under another name and start
    // empty, so the next save does not destroy what it held. A link or a pipe is moved
    // itself, never what it leads to.
    auto aside = set_aside_name(store->m_file);
    std::error_code error;
    std::filesystem::rename(store->m_file, aside, error);
    if (error)
        return error;
    store->m_set_aside = aside;
    return store;
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(std::string_view file_name)
{
    return SettingsStores::shared().open(file_name);
}

Result<std::shared_ptr<SettingsStore>> SettingsStores::open(std::string_view file_name)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_stores.find(file_name); it != m_stores.end())
        return it->second;
    std::string own_name(file_name);
    // What a save of this file cut short by a crash left beside it.
    remove_stale_temporaries(m_folder, [&](std::string_view target) { return target == own_name; });
    auto store = TRY(SettingsStore::load_from(m_folder / own_name));
    m_stores.emplace(std::move(own_name), store);
    return store;
}

SettingsStores& SettingsStores::shared()
{
    static SettingsStores stores(app_data_dir());
    return stores;
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

void SettingsStore::set(std::string_view key, nlohmann::json value)
{
    std::lock_guard lock(m_mutex);
    m_values[std::string(key)] = value;
    m_changes.insert_or_assign(std::string(key), std::move(value));
}

bool SettingsStore::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    m_changes.insert_or_assign(std::string(key), std::nullopt);
    return m_values.erase(std::string(key)) > 0;
}

std::vector<std::string> SettingsStore::keys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> keys;
    for (const auto& item : m_values.items())
        keys.push_back(item.key());
    return keys;
}

Result<void> SettingsStore::save()
{
    // The whole save is one operation: a set from another thread waits for it.
    std::lock_guard lock(m_mutex);
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    if (error)
        return error;
    // Another process (a second instance) saves the same file: between its read and its
    // write no other save may land, or that save's keys would be lost.
    auto file_lock = TRY(FileLock::acquire(lock_file_of(m_file)));
    auto current = read_settings(m_file);
    // A file that is gone or unreadable now gives nothing to keep: the store's own view is
    // written whole, as it stands.
    nlohmann::json values = current.state == FileState::Object ? std::move(current.values) : m_values;
    for (const auto& [key, value] : m_changes) {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
    TRY(write_file_atomically(m_file, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), FileMode::OwnerOnly));
    m_values = std::move(values);
    m_changes.clear();
    return {};
}

}
