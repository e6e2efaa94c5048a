#include "engine/timeline.h"

#include "engine/commands.h"
#include "engine/date_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace engine {

namespace {

bool is_valid_utf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length;
        std::uint32_t code;
        if (byte < 0x80) {
            ++at;
            continue;
        } else if ((byte & 0xe0) == 0xc0) {
            length = 2;
            code = byte & 0x1f;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3;
            code = byte & 0x0f;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        at += length;
    }
    return true;
}

// An optional "+" and one or more ASCII digits, at most 4294967295.
std::optional<std::uint32_t> read_hour(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return std::uint32_t(value);
}

// The name's stem and extension: split at the last dot, unless that dot is the name's first
// character (then there is no extension).
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

NameParts split_name(std::string_view name)
{
    if (name == "..")
        return { name, std::nullopt };
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return { name, std::nullopt };
    return { name.substr(0, dot), name.substr(dot + 1) };
}

std::string timeline_time(std::string_view stem)
{
    std::string time(stem);
    std::replace(time.begin(), time.end(), '-', ':');
    std::replace(time.begin(), time.end(), '_', ' ');
    return time;
}

}

void list_day_shots(nlohmann::json& items, const std::filesystem::path& base_dir, const std::string& folder_name,
    bool is_next_day)
{
    std::error_code error;
    std::filesystem::path folder = base_dir / folder_name;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        const std::filesystem::directory_entry& entry = *entries;
        // The name is looked at first: it costs no system call, and a name that fails spares
        // the file-type query.
        std::string name = entry.path().filename().string();
        NameParts parts = split_name(name);
        if (!parts.extension || *parts.extension != "jpg" || !is_valid_utf8(parts.stem))
            continue;
        std::string_view stem = parts.stem;
        auto hour = read_hour(stem.substr(0, stem.find('-')));
        if (!hour || (*hour >= DAY_START_HOUR) == is_next_day)
            continue;
        // Follows links: a link to a file counts, a broken link or a folder does not.
        std::error_code type_error;
        if (!entry.is_regular_file(type_error) || type_error)
            continue;
        items.push_back({
            { "isNextDay", is_next_day },
            { "path", entry.path().string() },
            { "time", timeline_time(stem) },
        });
    }
}

bool compare_timeline_items(const nlohmann::json& a, const nlohmann::json& b)
{
    auto flag = [](const nlohmann::json& item) {
        auto it = item.find("isNextDay");
        return it != item.end() && it->is_boolean() && it->get<bool>();
    };
    auto time = [](const nlohmann::json& item) -> std::string_view {
        auto it = item.find("time");
        if (it == item.end() || !it->is_string())
            return {};
        return it->get_ref<const std::string&>();
    };
    bool a_next = flag(a);
    bool b_next = flag(b);
    if (a_next != b_next)
        return !a_next;
    // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    return time(a) < time(b);
}

nlohmann::json get_timeline(const std::string& date, const std::string& base_dir)
{
    nlohmann::json items = nlohmann::json::array();
    auto day = read_date_text(date);
    if (!day)
        return items;
    list_day_shots(items, base_dir, date, false);
    if (auto next = next_day(*day))
        list_day_shots(items, base_dir, format_date(*next), true);
    std::stable_sort(items.begin(), items.end(), compare_timeline_items);
    return items;
}

}
