#include "platform/settings_store.h"

#include "platform/file.h"
#include "platform/json_text.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace platform {

namespace {

std::string read_whole_file(const std::filesystem::path& file, std::error_code& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::error_code(errno ? errno : ENOENT, std::generic_category());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The next free "<name>.corrupt-N" beside the file.
std::filesystem::path set_aside_name(const std::filesystem::path& file)
{
    for (int n = 1;; ++n) {
        auto candidate = file;
        candidate += ".corrupt-" + std::to_string(n);
        std::error_code error;
        if (!std::filesystem::exists(candidate, error))
            return candidate;
    }
}

Result<void> save_whole_file(const std::filesystem::path& file, const std::string& text)
{
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return Error::from_errno(error.value());
    return write_file_atomically(file, text, FileMode::OwnerOnly);
}

}

SettingsStore::SettingsStore(std::filesystem::path file)
    : m_file(std::move(file))
{
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::load_from(std::filesystem::path file)
{
    auto store = std::make_shared<SettingsStore>(std::move(file));
    std::error_code error;
    std::string text = read_whole_file(store->m_file, error);
    if (error) {
        if (error.value() == ENOENT)
            return store;
        return Error::from_errno(error.value());
    }
    // Nested deeper than the limit counts as unreadable: a save would walk it without bound.
    auto parsed = parse_json(text);
    if (!parsed.is_error() && parsed.value().is_object()) {
        store->m_values = parsed.release_value();
        return store;
    }
    // An unreadable file must not lock the user out: keep it under another name and start
    // empty, so the next save does not destroy what it held.
    auto aside = set_aside_name(store->m_file);
    std::filesystem::rename(store->m_file, aside, error);
    if (error)
        return Error::from_errno(error.value());
    store->m_set_aside = aside;
    return store;
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(std::string_view file_name)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>> registry;

    std::lock_guard lock(registry_mutex);
    if (auto it = registry.find(file_name); it != registry.end())
        return it->second;
    auto file = app_data_dir() / std::filesystem::path(std::string(file_name));
    // What a save cut short by a crash left beside the file.
    remove_stale_temporaries(file.parent_path());
    auto store = TRY(load_from(std::move(file)));
    registry.emplace(std::string(file_name), store);
    return store;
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
    m_values[std::string(key)] = std::move(value);
}

bool SettingsStore::remove(std::string_view key)
{
    std::lock_guard lock(m_mutex);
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

Result<void> SettingsStore::save() const
{
    // The whole save is one operation: a set from another thread waits for it.
    std::lock_guard lock(m_mutex);
    return save_whole_file(m_file, m_values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}
