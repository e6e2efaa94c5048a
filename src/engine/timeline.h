#pragma once

// The listing of a logical day's shots. A logical day runs from 03:00 of its date to 03:00
// of the next: the shots of the early hours lie in the next calendar day's folder.

namespace engine {

// get_timeline and get_timeline_text (engine/commands.h) list the day.
inline constexpr unsigned DAY_START_HOUR = 3;

}
