#include "platform/temporary_name.h"

#include <charconv>

namespace platform {

namespace {

constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

}

std::optional<TemporaryName> read_temporary_name(std::string_view name)
{
    if (!name.starts_with('.') || !name.ends_with(TEMPORARY_SUFFIX))
        return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(TEMPORARY_SUFFIX.size());
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos)
        return std::nullopt;
    std::string_view target = name.substr(0, dot);
    std::string_view tag = name.substr(dot + 1);
    std::string_view parts[3];
    for (auto& part : parts) {
        auto dash = tag.find('-');
        part = tag.substr(0, dash);
        tag = dash == std::string_view::npos ? std::string_view() : tag.substr(dash + 1);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
    }
    if (!tag.empty())
        return std::nullopt;
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), pid);
    if (error != std::errc() || end != parts[0].data() + parts[0].size() || pid == 0)
        return std::nullopt;
    return TemporaryName { target, pid };
}

std::optional<std::string_view> temporary_target(std::string_view name)
{
    auto parts = read_temporary_name(name);
    if (!parts)
        return std::nullopt;
    return parts->target;
}

}
