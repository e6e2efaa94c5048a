#include "engine/timeline.h"

#include "engine/commands.h"
#include "engine/date_text.h"
#include "engine/folder_entries.h"
#include "platform/path_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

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
    for_each_folder_entry(base_dir / folder_name, [&](const platform::FolderEntry& entry) {
        // The name is looked at first: it costs no system call, and a name that fails spares
        // the file-type query.
        const std::string& full_path = platform::path_text(entry.path().native());
        NameParts parts = split_name(entry.name());
        if (!parts.extension || *parts.extension != "jpg" || !is_valid_utf8(parts.stem))
            return;
        std::string_view stem = parts.stem;
        auto hour = read_hour(stem.substr(0, stem.find('-')));
        if (!hour || (*hour >= DAY_START_HOUR) == is_next_day)
            return;
        // Follows links: a link to a file counts, a broken link or a folder does not.
        if (!entry.is_regular_file())
            return;
        nlohmann::json item = nlohmann::json::object();
        item["isNextDay"] = is_next_day;
        item["path"] = full_path;
        item["time"] = timeline_time(stem);
        items.push_back(std::move(item));
    });
}

namespace {

// What timeline order looks at in an item: its flag (true only for the JSON boolean true)
// and its time text (the empty text when missing or not a text).
struct TimelineKey {
    bool is_next_day;
    std::string_view time;
};

TimelineKey timeline_key(const nlohmann::json& item)
{
    TimelineKey key { false, {} };
    if (auto it = item.find("isNextDay"); it != item.end() && it->is_boolean())
        key.is_next_day = it->get<bool>();
    if (auto it = item.find("time"); it != item.end() && it->is_string())
        key.time = it->get_ref<const std::string&>();
    return key;
}

bool key_before(const TimelineKey& a, const TimelineKey& b)
{
    if (a.is_next_day != b.is_next_day)
        return !a.is_next_day;
    // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    return a.time < b.time;
}

}

bool compare_timeline_items(const nlohmann::json& a, const nlohmann::json& b)
{
    return key_before(timeline_key(a), timeline_key(b));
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

    // The stable sort by compare_timeline_items, on keys read once per item rather than
    // looked up in both objects at every comparison.
    std::vector<std::pair<TimelineKey, std::size_t>> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        order.emplace_back(timeline_key(items[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return key_before(a.first, b.first); });
    nlohmann::json sorted = nlohmann::json::array();
    sorted.get_ref<nlohmann::json::array_t&>().reserve(items.size());
    for (const auto& [key, index] : order)
        sorted.push_back(std::move(items[index]));
    return sorted;
}

}
