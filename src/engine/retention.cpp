#include "engine/retention.h"

#include "engine/date_text.h"
#include "engine/folder_entries.h"
#include "engine/shot_names.h"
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

namespace {

// Empties an old day folder of what the capture task wrote there, and removes the folder
// when nothing else is left. Whatever else the folder holds is the user's and stays, and so
// does the folder with it. What could not be removed stays for a later pass.
void remove_day_folder(const platform::FolderEntry& folder)
{
    std::error_code error;
    // A link goes itself; what it points to is never touched.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(folder.path(), error))) {
        std::filesystem::remove(folder.path(), error);
        return;
    }
    for_each_folder_entry(folder.path(), [](const platform::FolderEntry& entry) {
        if (!is_capture_file_name(entry.name()))
            return;
        std::error_code ignored;
        // Only files: a folder or a link of such a name is no shot of the program's.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(entry.path(), ignored)))
            std::filesystem::remove(entry.path(), ignored);
    });
    // Removes the folder only when it is empty.
    std::filesystem::remove(folder.path(), error);
}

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
        remove_day_folder(entry);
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
