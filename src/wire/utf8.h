#pragma once

// Well-formed UTF-8, the only text the page's side takes: no overlong forms, no surrogates,
// nothing above U+10FFFF. Texts from SQLite or the file system may hold other bytes.

#include <string>
#include <string_view>

namespace wire {

bool is_valid_utf8(std::string_view text);

// Replaces every byte that is not part of well-formed UTF-8 by U+FFFD, in place; a valid
// text is left untouched and not copied.
void make_valid_utf8(std::string& text);

}
