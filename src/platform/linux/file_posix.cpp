#include "platform/file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <random>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Writes every byte; 0 from write() is reported as a short write.
Result<void> write_all(int fd, const char* data, std::size_t size, bool& short_write)
{
    short_write = false;
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Error::from_errno();
        if (written == 0) {
            short_write = true;
            return Error::from_errno(EIO);
        }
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

// The writer's process id when the name is one of temporary_name's.
std::optional<pid_t> temporary_owner(std::string_view name)
{
    if (!name.starts_with('.') || !name.ends_with(TEMPORARY_SUFFIX))
        return std::nullopt;
    name.remove_suffix(TEMPORARY_SUFFIX.size());
    auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos)
        return std::nullopt;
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
    pid_t pid = 0;
    auto [end, error] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), pid);
    if (error != std::errc() || end != parts[0].data() + parts[0].size() || pid <= 0)
        return std::nullopt;
    return pid;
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
                return std::optional<FolderEntry>();
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path;
            path.reserve(m_prefix.size() + name.size());
            path.append(m_prefix).append(name);
            return std::optional<FolderEntry>(FolderEntry(std::move(path), type_of(entry->d_type)));
        }
    }

private:
    std::string m_prefix;
    DIR* m_dir;
};

}

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FileMode mode)
{
    std::filesystem::path temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = temporary_name(path);
        // O_EXCL: a file of its own, never one another writer has open.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode == FileMode::OwnerOnly ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return Error::from_errno();
    }
    Descriptor file(fd);
    auto fail = [&](Error error) -> Result<void> {
        ::unlink(temporary.c_str());
        return error;
    };
    bool short_write = false;
    if (auto written = write_all(file.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), short_write); written.is_error())
        return fail(written.release_error());
    // The rename must not reach the disk before the data does, or a power cut can leave an
    // empty file under the target's name.
    if (::fsync(file.get()) != 0)
        return fail(Error::from_errno());
    if (auto closed = file.close(); closed.is_error())
        return fail(closed.release_error());
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(Error::from_errno());
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, FileMode mode)
{
    return write_file_atomically(path, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() }, mode);
}

void remove_stale_temporaries(const std::filesystem::path& folder)
{
    auto listing = FolderListing::open(folder);
    if (listing.is_error())
        return;
    auto now = std::chrono::system_clock::now();
    for_each_listed_entry(*listing.value(), [&](const FolderEntry& entry) {
        auto owner = temporary_owner(entry.name());
        if (!owner)
            return;
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return;
        auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
        if (process_is_gone(*owner) || now - changed > STALE_AFTER)
            ::unlink(entry.path().c_str());
    });
}

Result<void> write_file(const std::string& path, std::string_view content)
{
    // open() takes a C string: a NUL inside would silently name another file.
    if (path.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return Error::from_errno();
    bool short_write = false;
    if (auto written = write_all(file.get(), content.data(), content.size(), short_write); written.is_error())
        return short_write ? Error("failed to write whole buffer") : written.release_error();
    // A delayed write error (a full disk on a network file system) shows only here.
    return file.close();
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_bytes)
{
    if (path.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return Error::from_errno();
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return Error::from_errno();
    if (S_ISDIR(status.st_mode))
        return Error::from_errno(EISDIR);
    if (!S_ISREG(status.st_mode))
        return Error("Not a regular file: " + path);
    auto too_large = [&] { return Error("File too large: " + path + " is larger than " + std::to_string(max_bytes >> 20) + " MiB"); };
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
            return Error::from_errno();
        if (count == 0)
            return bytes;
        if (bytes.size() + std::size_t(count) > max_bytes)
            return too_large();
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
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
    return std::unique_ptr<FolderListing>(std::make_unique<PosixFolderListing>(folder, dir));
}

}
