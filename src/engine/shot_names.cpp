#include "engine/shot_names.h"

#include "platform/file.h"

namespace engine {

namespace {

// Two ASCII digits that read as a number up to max.
bool two_digits_up_to(std::string_view text, int max)
{
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    return (text[0] - '0') * 10 + (text[1] - '0') <= max;
}

}

bool is_shot_name(std::string_view name)
{
    constexpr std::string_view EXTENSION = ".jpg";
    if (!name.ends_with(EXTENSION) || name.size() < 8 + EXTENSION.size())
        return false;
    name.remove_suffix(EXTENSION.size());
    // strftime's %S reaches 60 in a leap second.
    if (!two_digits_up_to(name.substr(0, 2), 23) || name[2] != '-' || !two_digits_up_to(name.substr(3, 2), 59)
        || name[5] != '-' || !two_digits_up_to(name.substr(6, 2), 60))
        return false;
    std::string_view number = name.substr(8);
    if (number.empty())
        return true;
    if (number[0] != '_')
        return false;
    number.remove_prefix(1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos
        || number[0] == '0')
        return false;
    return number != "1";
}

std::string shot_file_name(std::string_view stem, unsigned number)
{
    std::string name(stem);
    if (number > 1)
        name += "_" + std::to_string(number);
    return name + ".jpg";
}

bool is_capture_file_name(std::string_view name)
{
    if (is_shot_name(name))
        return true;
    auto target = platform::temporary_target(name);
    return target && is_shot_name(*target);
}

}
