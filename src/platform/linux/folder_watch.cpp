#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Entries' own rights and times change nothing a listing shows: only the folder's own do.
constexpr std::uint32_t WATCHED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR;

class InotifyWatch final : public FolderWatch {
public:
    explicit InotifyWatch(int fd) : m_fd(fd) {}
    ~InotifyWatch() override { ::close(m_fd); }

    std::optional<int> watch(const std::filesystem::path& folder) override
    {
        int id = ::inotify_add_watch(m_fd, folder.c_str(), WATCHED);
        if (id < 0)
            return std::nullopt;
        return id;
    }

    void unwatch(int folder) override { ::inotify_rm_watch(m_fd, folder); }

    bool take_changes(std::vector<Change>& changes) override
    {
        bool whole = true;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                return whole && (size == 0 || errno == EAGAIN || errno == EWOULDBLOCK);
            for (ssize_t at = 0; at < size;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                at += ssize_t(sizeof event + event.len);
                if (event.mask & IN_Q_OVERFLOW) {
                    whole = false;
                    continue;
                }
                bool named = event.len > 0 && name[0] != '\0';
                if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)
                    || (!named && (event.mask & IN_ATTRIB)))
                    changes.push_back({ event.wd, Change::Kind::Folder, {} });
                else if (named && (event.mask & (IN_CREATE | IN_MOVED_TO)))
                    changes.push_back({ event.wd, Change::Kind::Added, name });
                else if (named && (event.mask & (IN_DELETE | IN_MOVED_FROM)))
                    changes.push_back({ event.wd, Change::Kind::Removed, name });
            }
        }
    }

private:
    int m_fd;
};

}

std::optional<FolderStamp> folder_stamp(const std::filesystem::path& folder)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderStamp { std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), nanoseconds(status.st_mtim) };
}

std::optional<FolderEntry> folder_entry_at(const std::filesystem::path& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    auto type = S_ISREG(status.st_mode) ? FolderEntry::Type::File
        : S_ISDIR(status.st_mode)       ? FolderEntry::Type::Folder
        : S_ISLNK(status.st_mode)       ? FolderEntry::Type::Link
                                        : FolderEntry::Type::Other;
    return FolderEntry(path, type);
}

std::unique_ptr<FolderWatch> FolderWatch::create()
{
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<InotifyWatch>(fd);
}

}
