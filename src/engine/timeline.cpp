#include "engine/timeline.h"

#include "engine/commands.h"
#include "engine/date_text.h"
#include "engine/folder_entries.h"
#include "platform/folder_watch.h"
#include "platform/path_text.h"
#include "wire/json_text.h"
#include "wire/utf8.h"

#include <algorithm>
#include <initializer_list>
#include <list>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine {

namespace {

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

// The shot an entry would be by its name alone (its type not asked), when the name is that of a
// shot of this folder's part of the logical day.
std::optional<Shot> named_shot(const platform::FolderEntry& entry, bool is_next_day)
{
    NameParts parts = split_name(entry.name());
    if (!parts.extension || *parts.extension != "jpg" || !wire::is_valid_utf8(parts.stem))
        return std::nullopt;
    std::string_view stem = parts.stem;
    auto hour = read_hour(stem.substr(0, stem.find('-')));
    if (!hour || (*hour >= DAY_START_HOUR) == is_next_day)
        return std::nullopt;
    return Shot { is_next_day, platform::path_text(entry.native_path()), timeline_time(stem) };
}

// Calls add with each shot of the folder and the entry it was listed as.
template<typename Add>
void for_each_day_shot(const std::filesystem::path& base_dir, const std::string& folder_name, bool is_next_day, Add add)
{
    for_each_folder_entry(base_dir / platform::path_of_text(folder_name), [&](const platform::FolderEntry& entry) {
        // The name is looked at first: it costs no system call, and a name that fails spares
        // the file-type query. Follows links: a link to a file counts, a broken link or a
        // folder does not.
        auto shot = named_shot(entry, is_next_day);
        if (shot && entry.is_regular_file())
            add(std::move(*shot), entry);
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

void sort_shots(std::vector<Shot>& shots)
{
    std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        if (a.is_next_day != b.is_next_day)
            return !a.is_next_day;
        // string compares as unsigned bytes (char_traits<char>::compare is memcmp).
        return a.time < b.time;
    });
}

// The logical day's shots in timeline order: the day's own first, then by time text.
std::vector<Shot> day_shots(const std::string& date, const std::string& base_dir)
{
    std::vector<Shot> shots;
    auto day = read_date_text(date);
    if (!day)
        return shots;
    auto add = [&](Shot shot, const platform::FolderEntry&) { shots.push_back(std::move(shot)); };
    std::filesystem::path base = platform::path_of_text(base_dir);
    for_each_day_shot(base, date, false, add);
    if (auto next = next_day(*day))
        for_each_day_shot(base, format_date(*next), true, add);
    sort_shots(shots);
    return shots;
}

}

nlohmann::json get_timeline(const std::string& date, const std::string& base_dir)
{
    nlohmann::json items = nlohmann::json::array();
    for (Shot& shot : day_shots(date, base_dir))
        items.push_back(item_of(std::move(shot)));
    return items;
}

namespace {

// One TimelineItem's text.
void append_item(std::string& out, const Shot& shot)
{
    out += shot.is_next_day ? "{\"isNextDay\":true,\"path\":" : "{\"isNextDay\":false,\"path\":";
    wire::append_json_string(out, shot.path);
    out += ",\"time\":";
    wire::append_json_string(out, shot.time);
    out += '}';
}

// The items' texts joined by commas.
std::string items_text(const std::vector<Shot>& shots)
{
    std::size_t size = 0;
    for (const Shot& shot : shots)
        size += shot.path.size() + shot.time.size() + 40;
    std::string out;
    out.reserve(size);
    for (const Shot& shot : shots) {
        if (!out.empty())
            out += ',';
        append_item(out, shot);
    }
    return out;
}

// The answer of the parts' items in their order.
std::string answer_text(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 2 + parts.size();
    for (std::string_view part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (out.size() > 1)
            out += ',';
        out += part;
    }
    out += ']';
    return out;
}

// The folder names come from the page's texts and the stem is checked, so this only guards:
// a path is handed to the page as valid UTF-8.
Shot valid_text(Shot shot)
{
    wire::make_valid_utf8(shot.path);
    return shot;
}

constexpr std::size_t KEPT_FOLDERS = 4;
// The versions of a folder that is not there, and of one whose listing is not kept.
constexpr std::uint64_t ABSENT = 1;
constexpr std::uint64_t NOT_KEPT = 0;

// A day folder's listing kept while the watch reports each change of its entries. Only a
// folder whose shots are regular files with times of their own is kept: a link's target can
// change unseen, and the order of equal times is the file system's, which only a listing gives;
// another is listed every time.
struct KeptFolder {
    std::string key;
    std::filesystem::path folder;
    bool is_next_day;
    int watch;
    platform::FolderStamp stamp;
    std::vector<Shot> shots; // in time order
    std::uint64_t version;
    std::uint64_t used;
    // The shots' items_text, kept while written: a shot added at the end appends its item.
    std::string text {};
    bool text_written = false;
    bool followed = false; // changes were applied since the stamp was taken
    bool listed_only = false; // watched, but listed every time
    bool dropped = false;
};

bool times_unique(const std::vector<Shot>& shots)
{
    return std::adjacent_find(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.time == b.time; })
        == shots.end();
}

auto at_time(std::vector<Shot>& shots, const std::string& time)
{
    return std::lower_bound(shots.begin(), shots.end(), time, [](const Shot& shot, const std::string& t) { return shot.time < t; });
}

}

struct TimelineCache::State {
    std::unique_ptr<platform::FolderWatch> watch = platform::FolderWatch::create();
    std::list<KeptFolder> folders; // each stays in place while others come and go
    std::uint64_t next_version = ABSENT + 1;
    std::uint64_t clock = 0;

    std::string text_date, text_base;
    std::uint64_t text_own = NOT_KEPT, text_next = NOT_KEPT;
    std::string text;

    // One folder's shots in time order, kept or listed for this call, and the version naming them.
    struct Listed {
        std::vector<Shot> listed;
        KeptFolder* kept;
        std::uint64_t version;
        std::string written {};

        std::string_view text()
        {
            if (!kept) {
                written = items_text(listed);
                return written;
            }
            if (!kept->text_written) {
                kept->text = items_text(kept->shots);
                kept->text_written = true;
            }
            return kept->text;
        }
    };

    void follow_changes()
    {
        if (!watch || folders.empty())
            return;
        std::vector<platform::FolderWatch::Change> changes;
        if (!watch->take_changes(changes)) {
            for (KeptFolder& folder : folders)
                folder.dropped = true;
        }
        for (const auto& change : changes) {
            for (KeptFolder& folder : folders) {
                if (folder.watch != change.folder || folder.dropped)
                    continue;
                if (folder.listed_only && change.kind != platform::FolderWatch::Change::Kind::Folder)
                    continue;
                if (change.kind == platform::FolderWatch::Change::Kind::Folder)
                    folder.dropped = true;
                else
                    apply(folder, change.kind == platform::FolderWatch::Change::Kind::Added, change.name);
            }
        }
        forget_dropped();
    }

    void apply(KeptFolder& folder, bool added, const std::string& name)
    {
        // Every change of an entry moves the folder's stamp on, also that of a name not listed.
        folder.followed = true;
        // Joined as a listing joins an entry's name to its folder.
        std::filesystem::path path = folder.folder / name;
        auto shot = named_shot(platform::FolderEntry(path, platform::FolderEntry::Type::Unknown), folder.is_next_day);
        if (!shot)
            return;
        shot = valid_text(std::move(*shot));
        auto at = at_time(folder.shots, shot->time);
        bool listed = at != folder.shots.end() && at->time == shot->time;
        if (listed && at->path != shot->path) {
            // Another name of the same time: a removal keeps the order of the rest, an
            // addition needs the file system's order.
            if (added)
                folder.dropped = true;
            return;
        }
        if (listed)
            at = folder.shots.erase(at);
        if (added) {
            auto entry = platform::folder_entry_at(path);
            if (entry && entry->listed_type() == platform::FolderEntry::Type::Link) {
                folder.dropped = true;
            } else if (entry && entry->listed_type() == platform::FolderEntry::Type::File) {
                // The capture's case: a new last shot adds its item to the text.
                if (folder.text_written && !listed && at == folder.shots.end()) {
                    if (!folder.text.empty())
                        folder.text += ',';
                    append_item(folder.text, *shot);
                } else {
                    folder.text_written = false;
                }
                folder.shots.insert(at, std::move(*shot));
            } else if (!listed) {
                return;
            }
        } else if (!listed) {
            return;
        } else {
            folder.text_written = false;
        }
        folder.version = next_version++;
    }

    void forget_dropped()
    {
        for (KeptFolder& folder : folders) {
            if (!folder.dropped)
                continue;
            bool shared = std::any_of(folders.begin(), folders.end(),
                [&](const KeptFolder& other) { return !other.dropped && other.watch == folder.watch; });
            if (!shared)
                watch->unwatch(folder.watch);
        }
        std::erase_if(folders, [](const KeptFolder& folder) { return folder.dropped; });
    }

    Listed list(const std::string& base_dir, const std::string& folder_name, bool is_next_day)
    {
        std::filesystem::path folder_path = platform::path_of_text(base_dir) / platform::path_of_text(folder_name);
        std::string key = std::string(is_next_day ? "1" : "0") + platform::path_text(folder_path.native());
        auto kept = std::find_if(folders.begin(), folders.end(), [&](const KeptFolder& folder) { return folder.key == key; });
        auto stamp = platform::folder_stamp(folder_path);
        if (kept != folders.end()) {
            // With the watch's changes applied the stamp has moved on; without, a new stamp
            // is a change the watch did not see (a remote file system): the folder is read
            // again. Another folder under the path needs a watch of its own.
            bool same_folder = stamp && stamp->device == kept->stamp.device && stamp->inode == kept->stamp.inode;
            if (same_folder && !kept->listed_only && (kept->stamp == *stamp || kept->followed)) {
                kept->stamp = *stamp;
                kept->followed = false;
                kept->used = ++clock;
                return { {}, &*kept, kept->version };
            }
            if (!same_folder) {
                kept->dropped = true;
                forget_dropped();
                kept = folders.end();
            }
        }
        Listed listed { {}, nullptr, stamp ? NOT_KEPT : ABSENT };
        if (!stamp)
            return listed;
        // Watched before it is read: a change during the listing is then reported too. A
        // folder stays watched while it is kept, also one listed every time: taking a watch
        // off waits for the kernel.
        if (kept == folders.end()) {
            auto id = watch ? watch->watch(folder_path) : std::nullopt;
            if (id) {
                if (folders.size() >= KEPT_FOLDERS) {
                    std::min_element(folders.begin(), folders.end(), [](const KeptFolder& a, const KeptFolder& b) {
                        return a.used < b.used;
                    })->dropped = true;
                    forget_dropped();
                }
                folders.push_back({ key, folder_path, is_next_day, *id, *stamp, {}, NOT_KEPT, 0 });
                kept = std::prev(folders.end());
            }
        }
        bool keep = kept != folders.end();
        for_each_day_shot(platform::path_of_text(base_dir), folder_name, is_next_day, [&](Shot shot, const platform::FolderEntry& entry) {
            if (entry.listed_type() != platform::FolderEntry::Type::File)
                keep = false;
            listed.listed.push_back(valid_text(std::move(shot)));
        });
        sort_shots(listed.listed);
        keep = keep && times_unique(listed.listed);
        if (kept == folders.end())
            return listed;
        kept->stamp = *stamp;
        kept->followed = false;
        kept->used = ++clock;
        kept->text_written = false;
        kept->listed_only = !keep;
        if (!keep) {
            kept->shots.clear();
            kept->version = NOT_KEPT;
            return listed;
        }
        kept->shots = std::move(listed.listed);
        kept->version = next_version++;
        return { {}, &*kept, kept->version };
    }

    std::string answer(const std::string& date, const std::string& base_dir)
    {
        auto day = read_date_text(date);
        if (!day)
            return "[]";
        follow_changes();
        Listed own = list(base_dir, date, false);
        auto next = next_day(*day);
        Listed next_listed = next ? list(base_dir, format_date(*next), true) : Listed { {}, nullptr, ABSENT };
        bool same = own.version != NOT_KEPT && next_listed.version != NOT_KEPT && own.version == text_own
            && next_listed.version == text_next && date == text_date && base_dir == text_base;
        if (same)
            return text;
        std::string written = answer_text({ own.text(), next_listed.text() });
        if (own.version == NOT_KEPT || next_listed.version == NOT_KEPT) {
            text_own = text_next = NOT_KEPT;
            text.clear();
            return written;
        }
        text_date = date;
        text_base = base_dir;
        text_own = own.version;
        text_next = next_listed.version;
        text = written;
        return written;
    }
};

TimelineCache::TimelineCache() : m_state(std::make_unique<State>()) {}

TimelineCache::~TimelineCache()
{
    if (m_state->watch)
        for (const KeptFolder& folder : m_state->folders)
        m_state->watch->unwatch(folder.watch);
}

std::string TimelineCache::text(const std::string& date, const std::string& base_dir)
{
    std::lock_guard lock(m_mutex);
    return m_state->answer(date, base_dir);
}

std::string get_timeline_text(const std::string& date, const std::string& base_dir)
{
    static TimelineCache cache;
    return cache.text(date, base_dir);
}

}
