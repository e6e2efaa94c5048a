#include "engine/timeline.h"

#include "engine/commands.h"
#include "engine/date_text.h"
#include "engine/folder_entries.h"
#include "platform/json_text.h"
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

// One listed shot, before it becomes a TimelineItem.
struct Shot {
    bool is_next_day;
    std::string path;
    std::string time;
};

template<typename Add>
void for_each_day_shot(const std::filesystem::path& base_dir, const std::string& folder_name, bool is_next_day, Add add)
{
    for_each_folder_entry(base_dir / platform::path_of_text(folder_name), [&](const platform::FolderEntry& entry) {
        // The name is looked at first: it costs no system call, and a name that fails spares
        // the file-type query.
        const std::string& full_path = platform::path_text(entry.native_path());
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
        add(Shot { is_next_day, full_path, timeline_time(stem) });
    });
}

nlohmann::json item_of(Shot shot)
{
    nlohmann::json item = nlohmann::json::object();
    item["isNextDay"] = shot.is_next_day;
    item["path"] = std::move(shot.path);
    item["time"] = std::move(shot.time);
    return item;
}

// The logical day's shots in timeline order: the day's own first, then by time text.
std::vector<Shot> day_shots(const std::string& date, const std::string& base_dir)
{
    std::vector<Shot> shots;
    auto day = read_date_text(date);
    if (!day)
        return shots;
    auto add = [&](Shot shot) { shots.push_back(std::move(shot)); };
    std::filesystem::path base = platform::path_of_text(base_dir);
    for_each_day_shot(base, date, false, add);
    if (auto next = next_day(*day))
        for_each_day_shot(base, format_date(*next), true, add);
    std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        if (a.is_next_day != b.is_next_day)
            return !a.is_next_day;
        // string compares as unsigned bytes (char_traits<char>::compare is memcmp).
        return a.time < b.time;
    });
    return shots;
}

// A JSON string as platform::json_text writes it: valid UTF-8 as it is, the escapes of
// nlohmann::json::dump.
void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, at - plain));
        plain = at + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

}

nlohmann::json get_timeline(const std::string& date, const std::string& base_dir)
{
    nlohmann::json items = nlohmann::json::array();
    for (Shot& shot : day_shots(date, base_dir))
        items.push_back(item_of(std::move(shot)));
    return items;
}

std::string get_timeline_text(const std::string& date, const std::string& base_dir)
{
    std::vector<Shot> shots = day_shots(date, base_dir);
    std::string out;
    std::size_t size = 2;
    for (const Shot& shot : shots)
        size += shot.path.size() + shot.time.size() + 40;
    out.reserve(size);
    out += '[';
    for (Shot& shot : shots) {
        if (out.size() > 1)
            out += ',';
        // The folder names come from the page's texts and the stem is checked, so this only
        // guards: a path is handed to the page as valid UTF-8.
        platform::make_valid_utf8(shot.path);
        out += shot.is_next_day ? "{\"isNextDay\":true,\"path\":" : "{\"isNextDay\":false,\"path\":";
        append_json_string(out, shot.path);
        out += ",\"time\":";
        append_json_string(out, shot.time);
        out += '}';
    }
    out += ']';
    return out;
}

}
