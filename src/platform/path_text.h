#pragma once

// A path's text as the journal and the page hold it (UTF-8). Where the system keeps paths as
// narrow text that is the path's own text, unchanged and not copied.

#include <string>

namespace platform {

inline const std::string& path_text(const std::string& native)
{
    return native;
}

// Where the system keeps paths as wide text, its part of the platform layer converts them.
std::string path_text(const std::wstring& native);

}
