#include "platform/folder_watch.h"

#include <windows.h>

namespace platform {

namespace {

std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes_of(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return data;
}

}

std::optional<FolderStamp> folder_stamp(const std::filesystem::path& folder)
{
    auto data = attributes_of(folder);
    if (!data || !(data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // FILETIME counts 100 ns; the folder's identity is not asked for, as nothing is watched.
    ULARGE_INTEGER ticks { { data->ftLastWriteTime.dwLowDateTime, data->ftLastWriteTime.dwHighDateTime } };
    return FolderStamp { 0, 0, std::int64_t(ticks.QuadPart) * 100 };
}

std::optional<FolderEntry> folder_entry_at(const std::filesystem::path& path)
{
    auto data = attributes_of(path);
    if (!data)
        return std::nullopt;
    FolderEntry::Type type = (data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderEntry::Type::Link
        : (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)                       ? FolderEntry::Type::Folder
                                                                                     : FolderEntry::Type::File;
    return FolderEntry(path, type);
}

// No watch here yet: every day folder is listed on every call, as without a cache.
std::unique_ptr<FolderWatch> FolderWatch::create()
{
    return nullptr;
}

}
