// Files and folders through the Windows API, on the disk of the test's Wine prefix.

#include "platform/file.h"
#include "platform/path_text.h"
#include "platform/windows/text.h"
#include "shell/settings_store.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <windows.h>

namespace fs = std::filesystem;
using platform::windows::narrow;
using platform::windows::wide;

namespace {

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(narrow(entry.path().filename().native()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(const fs::path& path)
{
    auto bytes = platform::read_regular_file(narrow(path.native()), 1 << 20);
    EXPECT_FALSE(bytes.is_error()) << bytes.error().message();
    return bytes.is_error() ? std::string() : std::string(bytes.value().begin(), bytes.value().end());
}

std::string message_of(DWORD code)
{
    return platform::windows::system_error(code).message();
}

TEST(WindowsText, Utf8AndUtf16RoundTrip)
{
    const std::string texts[] = { "", "config.json", "岚栖 - 时间记录", "😀 emoji", std::string(300, 'x') + "长" };
    for (const auto& text : texts) {
        EXPECT_EQ(narrow(wide(text)), text);
        EXPECT_EQ(platform::path_text(wide(text)), text);
    }
    EXPECT_EQ(wide("岚栖"), L"\u5c9a\u6816");
    // Invalid bytes and unpaired surrogates become U+FFFD instead of vanishing.
    EXPECT_EQ(wide("a\xff" "b"), L"a\ufffd" L"b");
    EXPECT_EQ(narrow(std::wstring(L"a\xd800" L"b")), "a\xef\xbf\xbd" "b");
}

TEST(WindowsErrors, TheSystemsMessageWithTheCode)
{
    // Wine's wording differs from Windows': the text is the system's own for the code,
    // whatever it says, and ends with the code.
    for (DWORD code : { DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_DISK_FULL) }) {
        std::string text = message_of(code);
        std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), suffix.size());
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
    EXPECT_NE(message_of(ERROR_FILE_NOT_FOUND), message_of(ERROR_ACCESS_DENIED));
    EXPECT_EQ(message_of(0x20001234), "Unknown error (os error 536875572)");
    // The C runtime's errno values keep the C runtime's texts.
    EXPECT_EQ(Error::from_errno(ENOENT).message(), "No such file or directory (os error 2)");
    // The code travels beside the text, and a system code gives the system's text.
    EXPECT_EQ(platform::windows::system_error(ERROR_ACCESS_DENIED).code(), std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
    EXPECT_EQ(Error::from_error_code(std::error_code(ERROR_DISK_FULL, std::system_category())).message(), message_of(ERROR_DISK_FULL));
    EXPECT_EQ(Error::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
        Error::from_errno(ENOENT).message());
}

TEST(WindowsFiles, AtomicWriteReplacesAnExistingFile)
{
    TempDir temp;
    for (const std::string& name : { std::string("config.json"), std::string("岚栖 设置.json"), std::string(150, 'n') + ".json" }) {
        SCOPED_TRACE(name);
        fs::path target = temp.path() / wide(name);
        ASSERT_FALSE(platform::write_file_atomically(target, std::string_view("old content")).is_error());
        EXPECT_EQ(read_all(target), "old content");
        auto written = platform::write_file_atomically(target, std::string_view("new"), platform::FileMode::OwnerOnly);
        ASSERT_FALSE(written.is_error()) << written.error().message();
        EXPECT_EQ(read_all(target), "new");
    }
    // Nothing but the targets: no temporary stays behind.
    EXPECT_EQ(names_in(temp.path()).size(), 3u);
}

TEST(WindowsFiles, AFailedAtomicWriteLeavesNoTemporary)
{
    TempDir temp;
    fs::path folder = temp.path() / L"occupied";
    fs::create_directory(folder);
    auto written = platform::write_file_atomically(folder, std::string_view("bytes"));
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message(), message_of(ERROR_ACCESS_DENIED));
    EXPECT_EQ(names_in(temp.path()), std::vector<std::string> { "occupied" });

    auto missing = platform::write_file_atomically(temp.path() / L"missing" / L"file.json", std::string_view("bytes"));
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), message_of(ERROR_PATH_NOT_FOUND));
}

TEST(WindowsFiles, WriteFileTruncatesAndNamesUtf8Paths)
{
    TempDir temp;
    std::string path = narrow((temp.path() / L"导出.json").native());
    ASSERT_FALSE(platform::write_file(path, "a longer first content").is_error());
    ASSERT_FALSE(platform::write_file(path, "short").is_error());
    EXPECT_EQ(read_all(temp.path() / L"导出.json"), "short");
    EXPECT_EQ(platform::write_file(path + std::string(1, '\0') + "x", "x").error().message(),
        "file name contained an unexpected NUL byte");
    EXPECT_EQ(platform::write_file(narrow(temp.path().native()), "x").error().message(), message_of(ERROR_ACCESS_DENIED));
}

TEST(WindowsFiles, ReadRegularFileRefusesWhatIsNotOneAndKeepsTheLimit)
{
    TempDir temp;
    std::string file = narrow((temp.path() / L"shot.jpg").native());
    ASSERT_FALSE(platform::write_file(file, std::string(3 << 20, 'j')).is_error());
    EXPECT_EQ(platform::read_regular_file(file, 3 << 20).value().size(), std::size_t(3 << 20));
    EXPECT_EQ(platform::read_regular_file(file, (3 << 20) - 1).error().message(),
        "File too large: " + file + " is larger than 2 MiB");

    EXPECT_EQ(platform::read_regular_file(narrow(temp.path().native()), 100).error().message(), message_of(ERROR_ACCESS_DENIED));
    EXPECT_EQ(platform::read_regular_file(file + ".missing", 100).error().message(), message_of(ERROR_FILE_NOT_FOUND));
    // A device and a named pipe fail at once, without a read that could wait.
    EXPECT_EQ(platform::read_regular_file("NUL", 100).error().message(), "Not a regular file: NUL");
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\quenlory-test-read", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::read_regular_file("\\\\.\\pipe\\quenlory-test-read", 100).error().message(),
        "Not a regular file: \\\\.\\pipe\\quenlory-test-read");
    CloseHandle(pipe);
}

TEST(WindowsFolders, ListingNamesEntriesInUtf8JoinedWithABackslash)
{
    TempDir temp;
    fs::create_directory(temp.path() / L"2024-03-10");
    write_text_file(temp.path() / L"14-00-00.jpg", "x");
    write_text_file(temp.path() / L"岚栖.jpg", "x");

    struct Case {
        std::wstring folder;
        std::wstring prefix; // what stands before each entry's name
    };
    std::wstring base = temp.path().native();
    const Case cases[] = {
        { base, base + L"\\" },
        { base + L"\\", base + L"\\" },
        { base + L"/", base + L"/" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(narrow(test.folder));
        auto listing = platform::FolderListing::open(test.folder);
        ASSERT_FALSE(listing.is_error()) << listing.error().message();
        std::map<std::string, platform::FolderEntry> entries;
        platform::for_each_listed_entry(*listing.value(), [&](const platform::FolderEntry& entry) {
            entries.emplace(std::string(entry.name()), entry);
        });
        ASSERT_EQ(entries.size(), 3u);
        for (const auto& [name, entry] : entries) {
            EXPECT_EQ(entry.native_path(), test.prefix + wide(name));
            EXPECT_EQ(entry.is_folder(), name == "2024-03-10") << name;
            EXPECT_EQ(entry.is_regular_file(), name != "2024-03-10") << name;
        }
        EXPECT_TRUE(entries.contains("岚栖.jpg"));
    }
    auto missing = platform::FolderListing::open(temp.path() / L"missing");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), message_of(ERROR_PATH_NOT_FOUND));
}

TEST(WindowsFolders, StaleTemporariesOfGoneWritersAndOldOnesGo)
{
    TempDir temp;
    auto temporary = [&](DWORD pid) { return L".shot.jpg." + std::to_wstring(pid) + L"-0-77.tmp"; };
    // A process that has ended: its id is not reused while the handle stays open.
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child {};
    wchar_t command[] = L"cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child));
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD alive = GetCurrentProcessId();
    write_text_file(temp.path() / temporary(child.dwProcessId), "gone");
    write_text_file(temp.path() / temporary(alive), "at work");
    write_text_file(temp.path() / (L"old" + temporary(alive)), "not one of the names");
    write_text_file(temp.path() / L".shot.jpg.12-0-77.tmp.jpg", "not one of the names");
    // A gone writer's, but for a target the caller does not own.
    write_text_file(temp.path() / (L".notes.txt." + std::to_wstring(child.dwProcessId) + L"-0-77.tmp"), "the user's");
    // One of this process's, but older than ten minutes: its writer cannot still be at it.
    fs::path old = temp.path() / (L".config.json." + std::to_wstring(alive) + L"-1-5.tmp");
    write_text_file(old, "old");
    HANDLE file = CreateFileW(old.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks { { now.dwLowDateTime, now.dwHighDateTime } };
    ticks.QuadPart -= 11ULL * 60 * 10000000;
    FILETIME before { ticks.LowPart, ticks.HighPart };
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &before));
    CloseHandle(file);

    platform::remove_stale_temporaries(temp.path(), [](std::string_view target) { return target == "shot.jpg" || target == "config.json"; });
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    std::vector<std::string> kept { narrow(temporary(alive)), ".shot.jpg.12-0-77.tmp.jpg", narrow(L"old" + temporary(alive)),
        narrow(L".notes.txt." + std::to_wstring(child.dwProcessId) + L"-0-77.tmp") };
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(temp.path()), kept);
}

TEST(WindowsDataFolder, TheSettingsLiveInTheRoamingAppDataFolder)
{
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    ASSERT_NE(appdata, nullptr);
    EXPECT_EQ(platform::app_data_dir().native(), std::wstring(appdata) + L"\\com.quenlory.app");

    std::error_code ignored;
    fs::remove_all(platform::app_data_dir(), ignored);
    auto store = platform::SettingsStore::open("config.json");
    ASSERT_FALSE(store.is_error()) << store.error().message();
    store.value()->set("savePath", "D:\\岚栖");
    ASSERT_FALSE(store.value()->save().is_error());
    std::string saved = read_all(fs::path(appdata) / L"com.quenlory.app" / L"config.json");
    EXPECT_NE(saved.find("\"savePath\": \"D:\\\\岚栖\""), std::string::npos) << saved;
    fs::remove_all(platform::app_data_dir(), ignored);
}

}
