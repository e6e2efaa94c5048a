// The local calendar from the system's time zone, and the end of the process, under Wine.
// Wine takes its zone from the X side's TZ, so CTest runs this once per zone.

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/time_zone.h"
#include "platform/windows/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <windows.h>

namespace {

struct Expected {
    const char* utc;   // the moment
    const char* local; // "%Y-%m-%d %H:%M:%S" in the zone
    int daylight;
};

std::time_t utc_seconds(const char* text)
{
    std::tm parts {};
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return _mkgmtime(&parts);
}

TEST(WindowsTimeZone, LocalCalendarFollowsTheSystemsZone)
{
    const std::map<std::string, std::vector<Expected>> zones = {
        { "UTC", { { "2024-01-15 12:00:00", "2024-01-15 12:00:00", 0 }, { "2024-07-15 23:59:59", "2024-07-15 23:59:59", 0 } } },
        { "Asia/Kolkata", {
            { "2024-01-15 12:00:00", "2024-01-15 17:30:00", 0 },
            { "2024-03-10 21:29:59", "2024-03-11 02:59:59", 0 },
            { "2024-03-10 21:30:00", "2024-03-11 03:00:00", 0 },
        } },
        { "Europe/Berlin", {
            { "2024-01-15 12:00:00", "2024-01-15 13:00:00", 0 },
            { "2024-07-15 12:00:00", "2024-07-15 14:00:00", 1 },
            // The last second of winter time and the first of summer time.
            { "2024-03-31 00:59:59", "2024-03-31 01:59:59", 0 },
            { "2024-03-31 01:00:00", "2024-03-31 03:00:00", 1 },
        } },
        { "America/New_York", {
            { "2024-01-15 12:00:00", "2024-01-15 07:00:00", 0 },
            { "2024-07-15 12:00:00", "2024-07-15 08:00:00", 1 },
            { "2024-11-03 05:59:59", "2024-11-03 01:59:59", 1 },
            { "2024-11-03 06:00:00", "2024-11-03 01:00:00", 0 },
        } },
    };
    const char* zone = std::getenv("TZ");
    auto found = zones.find(zone && *zone ? zone : "UTC");
    ASSERT_NE(found, zones.end()) << "no expectations for the zone " << zone;
    for (const auto& moment : found->second) {
        SCOPED_TRACE(moment.utc);
        std::tm parts = platform::local_calendar(utc_seconds(moment.utc));
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        EXPECT_EQ(std::string(text), moment.local);
        EXPECT_EQ(parts.tm_isdst, moment.daylight);
        // The day of the week and of the year, as the C runtime counts them from the fields.
        std::tm normalised = parts;
        normalised.tm_isdst = -1;
        _mkgmtime(&normalised);
        EXPECT_EQ(parts.tm_wday, normalised.tm_wday);
        EXPECT_EQ(parts.tm_yday, normalised.tm_yday);
    }
    auto now = platform::real_clock().wall_now();
    EXPECT_EQ(platform::format_local(now, "%Y-%m-%d").size(), 10u);
}

// The child's part of the process-end test: what it writes is buffered, and the exit handlers
// and static destructors would write more.
struct WritesAtDestruction {
    ~WritesAtDestruction() { std::fputs("destructor ran\n", stdout); }
};

void end_as_child()
{
    static WritesAtDestruction object;
    std::atexit([] { std::fputs("exit handler ran\n", stdout); });
    std::fputs("buffered before the end\n", stdout);
    platform::end_process(7);
}

const bool child = [] {
    if (std::getenv("QUENLORY_TEST_END_PROCESS"))
        end_as_child();
    return false;
}();

TEST(WindowsProcess, EndProcessFlushesAndSkipsTheExitHandlers)
{
    ASSERT_FALSE(child);
    SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    SetEnvironmentVariableW(L"QUENLORY_TEST_END_PROCESS", L"1");
    PROCESS_INFORMATION process {};
    BOOL started = CreateProcessW(program, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"QUENLORY_TEST_END_PROCESS", nullptr);
    CloseHandle(write_end);
    ASSERT_TRUE(started);
    std::string output;
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0)
        output.append(buffer, count);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read_end);
    EXPECT_EQ(code, 7u);
    // The C runtime's text mode writes a line feed as CR LF.
    EXPECT_EQ(output, "buffered before the end\r\n");
}

}
