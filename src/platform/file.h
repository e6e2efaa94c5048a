#pragma once

// Files and folders: whole-file writes, the bounded read of one regular file, and folder
// listings that name each entry with the type the listing reported.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileMode {
    Shared,    // read and write for everyone the umask allows
    OwnerOnly, // read and write for the owner alone
};

// Writes the bytes to a new file, created exclusively under a name of its own in the target's
// folder, flushes it to the disk and renames it over the target: a reader sees the old file or
// the whole new one, also when several writers race for the same target. Fails with the
// system's error text; no temporary file is left behind.
Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
    FileMode mode = FileMode::Shared);
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
    FileMode mode = FileMode::Shared);

// Removes the temporary files of write_file_atomically that a writer left in the folder when it
// ended before its rename: those of a process that is gone, and any older than ten minutes.
// Those of a writer still at work stay. Reports nothing.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Creates the file or truncates it, then writes the whole text in place.
Result<void> write_file(const std::string& path, std::string_view content);

// The bytes of a regular file of at most max_bytes. The file is opened without blocking, so a
// named pipe or a device fails at once instead of waiting or reading without end.
Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_bytes);

// One entry of a folder listing: its name, its full path and the type the listing reported.
class FolderEntry {
public:
    enum class Type { File, Folder, Link, Other, Unknown };

    FolderEntry(std::filesystem::path path, Type type) : m_path(std::move(path).native()), m_type(type) {}
    // The path as the system's text: a listing of thousands of entries makes no path objects.
    FolderEntry(std::filesystem::path::string_type native_path, Type type) : m_path(std::move(native_path)), m_type(type) {}

    std::filesystem::path path() const { return m_path; }
    const std::filesystem::path::string_type& native_path() const { return m_path; }
    std::string_view name() const;
    Type listed_type() const { return m_type; }
    // Links followed; a broken link or a path whose state cannot be read is neither. Asks the
    // file system only when the listing did not tell.
    bool is_regular_file() const;
    bool is_folder() const;

private:
    std::filesystem::path::string_type m_path;
    Type m_type;
};

// An open folder, read one entry at a time in the order the file system lists them.
class FolderListing {
public:
    virtual ~FolderListing() = default;
    static Result<std::unique_ptr<FolderListing>> open(const std::filesystem::path& folder);

    // The next entry, nothing at the end, or the error of an entry that could not be read,
    // after which the listing can go on.
    virtual Result<std::optional<FolderEntry>> next() = 0;
};

// Failed reads in a row after which a listing is taken to be broken for good.
inline constexpr unsigned MAX_FAILED_ENTRY_READS = 8;

// Calls visit with each entry of the listing, in its order. An entry that cannot be read is
// skipped; only a listing that keeps failing ends the walk early.
template<typename Listing, typename Visit>
void for_each_listed_entry(Listing& listing, Visit&& visit)
{
    for (unsigned failures = 0; failures < MAX_FAILED_ENTRY_READS;) {
        auto entry = listing.next();
        if (entry.is_error()) {
            ++failures;
            continue;
        }
        if (!entry.value())
            return;
        failures = 0;
        visit(*entry.value());
    }
}

}
