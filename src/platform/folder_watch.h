#pragma once

// What changed in watched folders, so that a listing kept in memory can follow the changes
// instead of being read whole again.

#include "platform/file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A folder's identity and the time of the last change of its entries, links followed. Equal
// stamps say the same folder whose entries have not changed since, as far as the file system's
// clock tells: two changes within one tick of it leave the same time.
struct FolderStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FolderStamp&) const = default;
};

// None when the path names no folder that can be read.
std::optional<FolderStamp> folder_stamp(const std::filesystem::path& folder);

// The entry at path as a listing of its folder would give it (a link as a link); none when
// there is none.
std::optional<FolderEntry> folder_entry_at(const std::filesystem::path& path);

class FolderWatch {
public:
    struct Change {
        enum class Kind {
            Added,   // an entry came under this name (created, moved in, moved over another)
            Removed, // the entry of this name went (deleted, moved away)
            Folder,  // the folder itself changed (its rights, moved, removed): read it again
        };
        int folder;
        Kind kind;
        std::string name;
    };

    // None where the system offers no watch (or refuses one now).
    static std::unique_ptr<FolderWatch> create();
    virtual ~FolderWatch() = default;

    // Starts watching the folder's entries; none when it cannot be watched. A folder watched
    // under two paths has one id.
    virtual std::optional<int> watch(const std::filesystem::path& folder) = 0;
    virtual void unwatch(int folder) = 0;

    // Appends the changes noticed since the last call, in their order, without waiting. False
    // when changes were lost: then no watched folder can be trusted.
    virtual bool take_changes(std::vector<Change>& changes) = 0;
};

}
