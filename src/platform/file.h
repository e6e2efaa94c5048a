#pragma once

// Files and folders: whole-file writes, the bounded read of one regular file, and folder
// listings that name each entry with the type the listing reported.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class FileMode {
    Shared,    // read and write for everyone the umask allows
    OwnerOnly, // read and write for the owner alone
};

// Writes the bytes to a new file, created exclusively under a name of its own in the target's
// folder, flushes it to the disk, renames it over the target and flushes the folder: a reader
// sees the old file or the whole new one, also when several writers race for the same target,
// and a save that reported success outlasts a power cut. A target that is a symbolic link is
// written where the link points, the link kept; a file that exists keeps its permissions, a new
// one gets those of the mode. Something other than a regular file at the target is refused.
// Fails with the system's error text; no temporary file is left behind.
Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
    FileMode mode = FileMode::Shared);
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
    FileMode mode = FileMode::Shared);

// The name of the file that a temporary of write_file_atomically was to replace, when the name
// is exactly one such temporary's (".<target>.<pid>-<counter>-<random>.tmp").
std::optional<std::string_view> temporary_target(std::string_view name);

// Removes the temporary files of write_file_atomically that a writer left in the folder when it
// ended before its rename, for targets that is_own_target accepts: those of a process that is
// gone, and any older than ten minutes. Those of a writer still at work stay, and so does every
// other file, whatever its name looks like. Reports nothing.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::function<bool(std::string_view target)>& is_own_target);

// write_file_atomically for a file the user names (an export): the old file stays whole
// until the new one is complete.
Result<void> write_file(const std::string& path, std::string_view content);

// Creates the folder and every missing parent, each for the owner alone; folders that exist
// keep their permissions. Fails with the system's error text.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Creates an empty file for the owner alone when nothing is at the path (a link, even a
// broken one, counts as something). Fails with the system's error text, EEXIST included.
Result<void> create_private_file(const std::string& path);

// Why read_regular_file read nothing.
enum class ReadFailure {
    Missing, // nothing at the path
    Refused, // not a regular file (a folder, a pipe, a device), or larger than the limit
    System,  // any other error of the system
};

// The bytes of a regular file of at most max_bytes. The file is opened without blocking, so a
// named pipe or a device fails at once instead of waiting or reading without end. A failure
// tells why in `failure` when it is given.
Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_bytes,
    ReadFailure* failure = nullptr);

// An exclusive lock on a lock file, shared by every process that takes the same file; held
// until the object goes. The lock file is created when missing and stays.
class FileLock {
public:
    // Waits until the lock is free.
    static Result<FileLock> acquire(const std::filesystem::path& lock_file);

    FileLock(FileLock&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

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
    // Links followed; a broken link or a path whose state cannot be read is neither. Asks the
    // file system only when the listing did not tell.
    bool is_regular_file() const;
    bool is_folder() const;

private:
    std::filesystem::path::string_type m_path;
    Type m_type;
#ifdef _WIN32
    // The name as UTF-8, made on the first name(): the system's paths are UTF-16.
    mutable std::string m_name;
#endif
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
