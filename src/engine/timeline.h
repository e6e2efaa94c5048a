#pragma once

// The listing of a logical day's shots. A logical day runs from 03:00 of its date to 03:00
// of the next: the shots of the early hours lie in the next calendar day's folder.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

inline constexpr unsigned DAY_START_HOUR = 3;

// Appends a TimelineItem {isNextDay, path, time} for every shot of base_dir/folder_name
// that belongs to the logical day: hours from DAY_START_HOUR up from the day's own folder,
// hours below it from the next day's. A folder that cannot be listed adds nothing.
void list_day_shots(nlohmann::json& items, const std::filesystem::path& base_dir, const std::string& folder_name,
    bool is_next_day);

// True when a comes before b: the day's own shots first, then by the time text, bytewise.
bool compare_timeline_items(const nlohmann::json& a, const nlohmann::json& b);

// The answer texts of get_timeline, with the day folders' listings kept between calls and
// followed by their changes as the system reports them: a folder that did not change is not
// read again, a new shot costs its own entry, and an answer is written once per change. Each
// text equals that of a fresh listing. Where no change can be followed, the folder is listed
// every time.
class TimelineCache {
public:
    TimelineCache();
    ~TimelineCache();
    TimelineCache(const TimelineCache&) = delete;
    TimelineCache& operator=(const TimelineCache&) = delete;

    std::string text(const std::string& date, const std::string& base_dir);

private:
    struct State;
    std::mutex m_mutex;
    std::unique_ptr<State> m_state;
};

}
