#pragma once

// Where the page lives: the program's own URI scheme, served from the embedded page files.

#include <string_view>

namespace platform {

inline constexpr std::string_view PAGE_SCHEME = "quenlory";
inline constexpr std::string_view PAGE_ORIGIN = "quenlory://localhost";

// Whether the URI names a document of the page's own origin: the origin itself or a path in it.
inline bool is_page_uri(std::string_view uri)
{
    return uri.starts_with(PAGE_ORIGIN) && (uri.size() == PAGE_ORIGIN.size() || uri[PAGE_ORIGIN.size()] == '/');
}

}
