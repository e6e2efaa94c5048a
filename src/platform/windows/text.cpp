#include "platform/windows/text.h"

#include "platform/path_text.h"

#include <windows.h>

namespace platform::windows {

std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

Error system_error(unsigned long code)
{
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring_view message(buffer ? buffer : L"", length);
    // The system's texts end with a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.remove_suffix(1);
    std::string text = message.empty() ? "Unknown error" : narrow(message);
    if (buffer)
        LocalFree(buffer);
    return Error(text + " (os error " + std::to_string(code) + ")", std::error_code(int(code), std::system_category()));
}

Error last_error()
{
    return system_error(GetLastError());
}

}

namespace platform {

std::string path_text(const std::wstring& native)
{
    return windows::narrow(native);
}

std::filesystem::path path_of_text(const std::string& text)
{
    return windows::wide(text);
}

}
