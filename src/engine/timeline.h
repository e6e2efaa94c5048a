#pragma once

// The listing of a logical day's shots. A logical day runs from 03:00 of its date to 03:00
// of the next: the shots of the early hours lie in the next calendar day's folder.

#include <memory>
#include <mutex>
#include <string>

namespace engine {

// get_timeline and get_timeline_text (engine/commands.h) list the day.
inline constexpr unsigned DAY_START_HOUR = 3;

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
