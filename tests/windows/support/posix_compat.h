#pragma once

// The few POSIX calls of the portable tests' support code that MinGW's C runtime lacks,
// included ahead of every portable test in the Windows build.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A new folder named by the template's trailing "XXXXXX", replaced in place; null on failure.
inline char* mkdtemp(char* pattern)
{
    std::string text(pattern);
    if (text.size() < 6 || text.compare(text.size() - 6, 6, "XXXXXX") != 0)
        return nullptr;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t index = text.size() - 6; index < text.size(); ++index)
            text[index] = letters[random() % (sizeof letters - 1)];
        std::error_code error;
        if (std::filesystem::create_directory(std::filesystem::u8path(text), error)) {
            text.copy(pattern, text.size());
            return pattern;
        }
    }
    return nullptr;
}

// The C runtime's _putenv_s sets and, with an empty value, removes a variable.
inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
