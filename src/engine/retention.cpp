#include "engine/retention.h"

#include "engine/date_text.h"
#include "engine/folder_entries.h"
#include "platform/clock.h"
#include "platform/path_text.h"
#include "platform/tasks.h"

#include <filesystem>
#include <system_error>

namespace engine {

std::uint64_t retain_days_from(const std::optional<nlohmann::json>& value)
{
    if (value && value->is_number_unsigned())
        return value->get<std::uint64_t>();
    if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return std::uint64_t(value->get<std::int64_t>());
    return DEFAULT_RETAIN_DAYS;
}

void prune_old_days_in(const platform::SettingsStore& settings, std::chrono::year_month_day today)
{
    auto save_path = settings.get("savePath");
    if (!save_path || !save_path->is_string())
        return;
    std::filesystem::path root = platform::path_of_text(save_path->get<std::string>());
    std::error_code error;
    if (!std::filesystem::exists(root, error) || error)
        return;
    std::uint64_t retain_days = retain_days_from(settings.get("retainDays"));

    for_each_folder_entry(root, [&](const platform::FolderEntry& entry) {
        // Links followed: a link to a folder counts as a day folder.
        if (!entry.is_folder())
            return;
        auto date = read_date_text(std::string(entry.name()));
        if (!date)
            return;
        auto age = (std::chrono::sys_days(today) - std::chrono::sys_days(*date)).count();
        if (age <= 0 || std::uint64_t(age) <= retain_days)
            return;
        // remove_all removes a link itself and never descends through one. What it could not
        // remove stays for a later pass.
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    });
}

void prune_old_days(const platform::AppHandle&)
{
    auto settings = platform::SettingsStore::open("config.json");
    if (settings.is_error())
        return;
    prune_old_days_in(*settings.value(), platform::local_date(platform::real_clock().wall_now()));
}

void retention_loop(platform::AppHandle app)
{
    platform::PeriodicTimer timer(RETENTION_PERIOD);
    for (;;) {
        timer.tick();
        prune_old_days(app);
    }
}

}
