#pragma once

// A path's text as the journal and the page hold it (UTF-8). Where the system keeps paths as
// narrow text that is the path's own text, unchanged and not copied.

#include <filesystem>
#include <string>

namespace platform {

inline const std::string& path_text(const std::string& native)
{
    return native;
}

// Where the system keeps paths as wide text, its part of the platform layer converts them.
std::string path_text(const std::wstring& native);

// The path named by a UTF-8 text (from the page or the settings). Where paths are narrow text
// that is the text itself; where they are wide, the system's part converts it (the standard
// library would read the text in the local code page instead).
#ifdef _WIN32
std::filesystem::path path_of_text(const std::string& text);
#else
inline std::filesystem::path path_of_text(const std::string& text)
{
    return text;
}
#endif

}
