#include "platform/file.h"
#include "platform/temporary_name.h"

#include "platform/windows/handle.h"
#include "platform/windows/text.h"

#include <atomic>
#include <chrono>
#include <random>

#include <windows.h>

namespace platform {

namespace {

using windows::Handle;
using windows::last_error;
using windows::system_error;
using windows::wide;

constexpr std::wstring_view TEMPORARY_SUFFIX = L".tmp";
constexpr auto STALE_AFTER = std::chrono::minutes(10);
// Readers and writers of the program's files never lock each other out, and a file open
// elsewhere can still be renamed over or removed.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// L".<target name>.<pid>-<counter>-<random>.tmp", as on the other systems: the process id
// tells whose it is.
std::filesystem::path temporary_name(const std::filesystem::path& path)
{
    static std::atomic<unsigned> counter { 0 };
    thread_local std::minstd_rand random(unsigned(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ unsigned(GetCurrentThreadId()) ^ unsigned(GetCurrentProcessId()));
    std::wstring name = L"." + path.filename().native() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-"
        + std::to_wstring(counter++) + L"-" + std::to_wstring(random() & 0xffffff) + std::wstring(TEMPORARY_SUFFIX);
    return path.parent_path() / name;
}

bool process_is_gone(DWORD pid)
{
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process; denied means it lives
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// A temporary of write_file_atomically for a target the caller owns whose writer is gone or
// that is older than a writer could take.
bool is_stale_temporary(const FolderEntry& entry, const std::function<bool(std::string_view target)>& is_own_target,
    std::chrono::system_clock::time_point now)
{
    auto parts = read_temporary_name(entry.name());
    if (!parts || !is_own_target(parts->target))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA attributes {};
    if (!GetFileAttributesExW(entry.native_path().c_str(), GetFileExInfoStandard, &attributes)
        || (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    // FILETIME counts 100 ns from 1601; the system clock, from 1970.
    ULARGE_INTEGER ticks { { attributes.ftLastWriteTime.dwLowDateTime, attributes.ftLastWriteTime.dwHighDateTime } };
    auto since_1970 = std::chrono::duration<long long, std::ratio<1, 10000000>>(static_cast<long long>(ticks.QuadPart) - 116444736000000000LL);
    auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
    return process_is_gone(DWORD(parts->pid)) || now - changed > STALE_AFTER;
}

Result<void> write_all(HANDLE file, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        DWORD chunk = DWORD(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr))
            return last_error();
        if (written == 0)
            return Error("failed to write whole buffer");
        data += written;
        size -= written;
    }
    return {};
}

// Wide text of a UTF-8 path; a NUL inside would silently name another file.
Result<std::wstring> wide_path(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    return wide(path);
}

FolderEntry::Type type_of(const WIN32_FIND_DATAW& found)
{
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return FolderEntry::Type::Link;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FolderEntry::Type::Folder;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return FolderEntry::Type::Other;
    return FolderEntry::Type::File;
}

// What the path names, through any link: nothing when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> file_information(const std::wstring& path)
{
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information {};
    if (!file || !GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    return information;
}

bool listed_as(FolderEntry::Type listed, const std::wstring& path, FolderEntry::Type wanted)
{
    if (listed == wanted)
        return true;
    if (listed != FolderEntry::Type::Link && listed != FolderEntry::Type::Unknown)
        return false;
    auto information = file_information(path);
    if (!information)
        return false;
    bool folder = information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    return wanted == FolderEntry::Type::Folder ? folder : !folder && !(information->dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
}

// A folder without even "." and "..": a drive's empty root.
class EmptyListing final : public FolderListing {
public:
    Result<std::optional<FolderEntry>> next() override { return std::nullopt; }
};

class WindowsFolderListing final : public FolderListing {
public:
    WindowsFolderListing(std::wstring prefix, HANDLE find, const WIN32_FIND_DATAW& first)
        : m_prefix(std::move(prefix))
        , m_find(find)
        , m_found(first)
        , m_pending(true)
    {
    }
    ~WindowsFolderListing() override { FindClose(m_find); }

    Result<std::optional<FolderEntry>> next() override
    {
        for (;;) {
            if (m_ended)
                return std::nullopt;
            if (!m_pending) {
                if (!FindNextFileW(m_find, &m_found)) {
                    DWORD error = GetLastError();
                    if (error == ERROR_NO_MORE_FILES) {
                        m_ended = true;
                        return std::nullopt;
                    }
                    return system_error(error);
                }
            }
            m_pending = false;
            std::wstring_view name = m_found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path;
            path.reserve(m_prefix.size() + name.size());
            path.append(m_prefix).append(name);
            return FolderEntry(std::move(path), type_of(m_found));
        }
    }

private:
    std::wstring m_prefix;
    HANDLE m_find;
    WIN32_FIND_DATAW m_found;
    bool m_pending;
    bool m_ended { false };
};

}

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FileMode)
{
    // FileMode: the per-user folders the program writes in are the user's alone already.
    std::filesystem::path temporary;
    Handle file;
    for (unsigned attempt = 0; !file; ++attempt) {
        temporary = temporary_name(path);
        // CREATE_NEW: a file of its own, never one another writer has open.
        file = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && (GetLastError() != ERROR_FILE_EXISTS || attempt >= 100))
            return last_error();
    }
    auto fail = [&](Error error) -> Result<void> {
        file.close();
        DeleteFileW(temporary.c_str());
        return error;
    };
    if (auto written = write_all(file.get(), bytes.data(), bytes.size()); written.is_error())
        return fail(written.release_error());
    // The rename must not reach the disk before the data does.
    if (!FlushFileBuffers(file.get()))
        return fail(last_error());
    if (!file.close())
        return fail(last_error());
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(last_error());
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, FileMode mode)
{
    return write_file_atomically(path, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() }, mode);
}

Result<void> write_file(const std::string& path, std::string_view content)
{
    std::wstring name = TRY(wide_path(path));
    // A folder at the target is refused as on the other systems; a device or a pipe cannot be
    // renamed over, so the write fails there.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return system_error(ERROR_ACCESS_DENIED);
    return write_file_atomically(std::filesystem::path(name), content, FileMode::Shared);
}

Result<void> create_private_folders(const std::filesystem::path& folder)
{
    // The per-user folders are the user's alone already: no permissions to set.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error;
    return {};
}

Result<void> create_private_file(const std::string& path)
{
    std::wstring name = TRY(wide_path(path));
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return last_error();
    if (!file.close())
        return last_error();
    return {};
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_bytes, ReadFailure* failure)
{
    auto fail = [&](ReadFailure why, Error error) -> Result<std::vector<std::uint8_t>> {
        if (failure)
            *failure = why;
        return error;
    };
    auto name = wide_path(path);
    if (name.is_error())
        return fail(ReadFailure::System, name.release_error());
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so it is told apart below; a pipe or a
    // device is refused before anything is read from it.
    Handle file(CreateFileW(name.value().c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        DWORD error = GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return fail(missing ? ReadFailure::Missing : ReadFailure::System, system_error(error));
    }
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return fail(ReadFailure::Refused, Error("Not a regular file: " + path));
    if (!GetFileInformationByHandle(file.get(), &information))
        return fail(ReadFailure::System, last_error());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(ReadFailure::Refused, system_error(ERROR_ACCESS_DENIED));
    auto too_large = [&] {
        return fail(ReadFailure::Refused,
            Error("File too large: " + path + " is larger than " + std::to_string(max_bytes >> 20) + " MiB"));
    };
    std::uint64_t size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > max_bytes)
        return too_large();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(size));
    std::uint8_t chunk[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &count, nullptr))
            return fail(ReadFailure::System, last_error());
        if (count == 0)
            return bytes;
        if (bytes.size() + count > max_bytes)
            return too_large();
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

void remove_stale_temporaries(const std::filesystem::path& folder, const std::function<bool(std::string_view target)>& is_own_target)
{
    if (auto listing = FolderListing::open(folder); !listing.is_error()) {
        auto now = std::chrono::system_clock::now();
        for_each_listed_entry(*listing.value(), [&](const FolderEntry& entry) {
            if (is_stale_temporary(entry, is_own_target, now))
                DeleteFileW(entry.native_path().c_str());
        });
    }
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file)
{
    HANDLE handle = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    FileLock lock(reinterpret_cast<std::intptr_t>(handle));
    OVERLAPPED whole {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
        return last_error();
    return lock;
}

FileLock::~FileLock()
{
    // Closing the handle lets the lock go.
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

std::string_view FolderEntry::name() const
{
    if (m_name.empty()) {
        auto separator = m_path.find_last_of(L"\\/");
        m_name = windows::narrow(std::wstring_view(m_path).substr(separator == std::wstring::npos ? 0 : separator + 1));
    }
    return m_name;
}

bool FolderEntry::is_regular_file() const
{
    return listed_as(m_type, m_path, Type::File);
}

bool FolderEntry::is_folder() const
{
    return listed_as(m_type, m_path, Type::Folder);
}

Result<std::unique_ptr<FolderListing>> FolderListing::open(const std::filesystem::path& folder)
{
    // The entries' paths are the folder's joined with their names, as operator/ joins them:
    // a backslash between, unless the folder's path ends with a separator already.
    std::wstring prefix = (folder / "").native();
    std::wstring pattern = prefix + L"*";
    WIN32_FIND_DATAW first {};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // An empty folder has no first entry; a missing one is an error.
        if (error != ERROR_FILE_NOT_FOUND)
            return system_error(error);
        DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return system_error(ERROR_PATH_NOT_FOUND);
        return std::make_unique<EmptyListing>();
    }
    return std::make_unique<WindowsFolderListing>(std::move(prefix), find, first);
}

}
