#pragma once

// The names the capture task gives its files in a day folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// "HH-MM-SS.jpg", or "HH-MM-SS_N.jpg" (N from 2 up) for a second shot of the same clock
// reading, when the clock went back over an hour that was recorded already.
bool is_shot_name(std::string_view name);

// The name of a shot of the stem "HH-MM-SS": number 1 is "HH-MM-SS.jpg", a later one
// "HH-MM-SS_N.jpg".
std::string shot_file_name(std::string_view stem, unsigned number);

// Whether the day folder entry is a file the capture task writes there: a shot, or the
// temporary of one (platform/file.h) that a write cut short left behind.
bool is_capture_file_name(std::string_view name);

}
