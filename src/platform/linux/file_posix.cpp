#include "platform/file.h"
#include "platform/temporary_name.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr auto STALE_AFTER = std::chrono::minutes(10);

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Closes the descriptor, reporting a delayed write error. The descriptor is gone after
    // close either way, so an EINTR is not retried.
    Result<void> close()
    {
        if (::close(std::exchange(m_fd, -1)) != 0 && errno != EINTR)
            return Error::from_errno();
        return {};
    }

private:
    int m_fd;
};

// Writes every byte; a write that the system accepts with 0 bytes fails.
Result<void> write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Error::from_errno();
        if (written == 0)
            return Error("failed to write whole buffer");
        data += written;
        size -= std::size_t(written);
    }
    return {};
}

// ".<target name>.<pid>-<counter>-<random>.tmp": hidden, never ending in the target's own
// extension, so the folder's readers pass over it; the process id tells whose it is.
std::filesystem::path temporary_name(const std::filesystem::path& path)
{
    static std::atomic<unsigned> counter { 0 };
    thread_local std::minstd_rand random(unsigned(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ unsigned(std::hash<std::thread::id> {}(std::this_thread::get_id())) ^ unsigned(::getpid()));
    std::string name = "." + path.filename().string() + "." + std::to_string(::getpid()) + "-"
        + std::to_string(counter++) + "-" + std::to_string(random() & 0xffffff) + std::string(TEMPORARY_SUFFIX);
    return path.parent_path() / name;
}

bool process_is_gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

FolderEntry::Type type_of(unsigned char d_type)
{
    switch (d_type) {
    case DT_REG:
        return FolderEntry::Type::File;
    case DT_DIR:
        return FolderEntry::Type::Folder;
    case DT_LNK:
        return FolderEntry::Type::Link;
    case DT_UNKNOWN:
        return FolderEntry::Type::Unknown;
    default:
        return FolderEntry::Type::Other;
    }
}

// Whether an entry the listing gave as `listed` is of the wanted type, whose file type bits
// are `format`; the file system is asked, through any link, only when the listing did not tell.
bool listed_as(FolderEntry::Type listed, const std::string& path, FolderEntry::Type wanted, mode_t format)
{
    if (listed == wanted)
        return true;
    if (listed != FolderEntry::Type::Link && listed != FolderEntry::Type::Unknown)
        return false;
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == format;
}

class PosixFolderListing final : public FolderListing {
public:
    // The entries' paths are the folder's joined with their names, as operator/ joins them.
    PosixFolderListing(const std::filesystem::path& folder, DIR* dir) : m_prefix((folder / "").native()), m_dir(dir) {}
    ~PosixFolderListing() override { ::closedir(m_dir); }

    Result<std::optional<FolderEntry>> next() override
    {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(m_dir);
            if (!entry) {
                if (errno != 0)
                    return Error::from_errno();
                return std::nullopt;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path;
            path.reserve(m_prefix.size() + name.size());
            path.append(m_prefix).append(name);
            return FolderEntry(std::move(path), type_of(entry->d_type));
        }
    }

private:
    std::string m_prefix;
    DIR* m_dir;
};

}

namespace {

constexpr int MAX_LINK_HOPS = 40;

// The path that a write to `path` lands on: the final target of a chain of symbolic links,
// each link read relative to its own folder. A path that is no link is itself.
Result<std::filesystem::path> link_target(std::filesystem::path path)
{
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return Error::from_errno();
        target.resize(std::size_t(length));
        path = path.parent_path() / target;
    }
    return Error::from_errno(ELOOP);
}

// Flushes the folder, so that a rename into it reaches the disk. A file system that cannot
// sync a folder says so with EINVAL; that is no failure of the write.
Result<void> sync_folder(const std::filesystem::path& folder)
{
    Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return Error::from_errno();
    if (::fsync(dir.get()) != 0 && errno != EINVAL)
        return Error::from_errno();
    return {};
}

}

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FileMode mode)
{
    std::filesystem::path target = TRY(link_target(path));
    mode_t permissions = mode == FileMode::OwnerOnly ? 0600 : 0666;
    bool keep_permissions = false;
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            return Error::from_errno(EISDIR);
        // A pipe or a device is no file to replace: writing would wait for a reader or go
        // nowhere, and a rename would put a file in its place.
        if (!S_ISREG(existing.st_mode))
            return Error("Not a regular file: " + path.string());
        permissions = existing.st_mode & 07777;
        keep_permissions = true;
    }

    std::filesystem::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(target);
        // O_EXCL: a file of its own, never one another writer has open.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep_permissions ? 0600 : permissions);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return Error::from_errno();
    }
    Descriptor file(fd);
    auto fail = [&](Error error) -> Result<void> {
        ::unlink(temporary.c_str());
        return error;
    };
    // The new file takes the old one's permissions exactly, whatever the umask would allow.
    if (keep_permissions && ::fchmod(file.get(), permissions) != 0)
        return fail(Error::from_errno());
    if (auto written = write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()); written.is_error())
        return fail(written.release_error());
    // The rename must not reach the disk before the data does, or a power cut can leave an
    // empty file under the target's name.
    if (::fsync(file.get()) != 0)
        return fail(Error::from_errno());
    if (auto closed = file.close(); closed.is_error())
        return fail(closed.release_error());
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(Error::from_errno());
    // Until the folder is flushed the rename itself can be lost.
    return sync_folder(target.parent_path());
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, FileMode mode)
{
    return write_file_atomically(path, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() }, mode);
}

void remove_stale_temporaries(const std::filesystem::path& folder, const std::function<bool(std::string_view target)>& is_own_target)
{
    auto listing = FolderListing::open(folder);
    if (listing.is_error())
        return;
    auto now = std::chrono::system_clock::now();
    for_each_listed_entry(*listing.value(), [&](const FolderEntry& entry) {
        auto parts = read_temporary_name(entry.name());
        if (!parts || !is_own_target(parts->target))
            return;
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        if (process_is_gone(pid_t(parts->pid)) || now - changed > STALE_AFTER)
            ::unlink(entry.path().c_str());
    });
}

Result<void> write_file(const std::string& path, std::string_view content)
{
    // open() takes a C string: a NUL inside would silently name another file.
    if (path.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    return write_file_atomically(path, content, FileMode::Shared);
}

Result<void> create_private_folders(const std::filesystem::path& folder)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return {};
        return Error::from_errno(EEXIST);
    }
    if (errno != ENOENT)
        return Error::from_errno();
    auto parent = folder.parent_path();
    if (!folder.has_relative_path() || parent == folder)
        return Error::from_errno(ENOENT);
    // "a/b/" names b: its parent is "a", not "a/b".
    if (!folder.has_filename())
        return create_private_folders(parent);
    if (!parent.empty())
        TRY(create_private_folders(parent));
    // Made with these permissions at once, never widened first: nothing of the record is
    // ever open to others, not even for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_errno();
    return {};
}

Result<void> create_private_file(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return Error::from_errno();
    return file.close();
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_bytes, ReadFailure* failure)
{
    auto fail = [&](ReadFailure why, Error error) -> Result<std::vector<std::uint8_t>> {
        if (failure)
            *failure = why;
        return error;
    };
    if (path.find('\0') != std::string::npos)
        return fail(ReadFailure::System, Error("file name contained an unexpected NUL byte"));
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(errno == ENOENT ? ReadFailure::Missing : ReadFailure::System, Error::from_errno());
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return fail(ReadFailure::System, Error::from_errno());
    if (S_ISDIR(status.st_mode))
        return fail(ReadFailure::Refused, Error::from_errno(EISDIR));
    if (!S_ISREG(status.st_mode))
        return fail(ReadFailure::Refused, Error("Not a regular file: " + path));
    auto too_large = [&] {
        return fail(ReadFailure::Refused,
            Error("File too large: " + path + " is larger than " + std::to_string(max_bytes >> 20) + " MiB"));
    };
    if (std::uint64_t(status.st_size) > max_bytes)
        return too_large();

    // Sized from fstat; a file that grows meanwhile is read on up to the limit.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(status.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(ReadFailure::System, Error::from_errno());
        if (count == 0)
            return bytes;
        if (bytes.size() + std::size_t(count) > max_bytes)
            return too_large();
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file)
{
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::from_errno();
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return Error::from_errno();
    }
    return lock;
}

FileLock::~FileLock()
{
    // Closing the descriptor lets the lock go.
    if (m_handle >= 0)
        ::close(int(m_handle));
}

std::string_view FolderEntry::name() const
{
    const std::string& native = m_path;
    auto slash = native.rfind('/');
    return std::string_view(native).substr(slash == std::string::npos ? 0 : slash + 1);
}

bool FolderEntry::is_regular_file() const
{
    return listed_as(m_type, m_path, Type::File, S_IFREG);
}

bool FolderEntry::is_folder() const
{
    return listed_as(m_type, m_path, Type::Folder, S_IFDIR);
}

Result<std::unique_ptr<FolderListing>> FolderListing::open(const std::filesystem::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return Error::from_errno();
    return std::make_unique<PosixFolderListing>(folder, dir);
}

}
