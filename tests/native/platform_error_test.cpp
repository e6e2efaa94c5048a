// The system's errors: the platform's text for a code, with the code kept beside it, and a
// Result made straight from a std::error_code.

#include "core/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>
#include <system_error>

namespace {

TEST(SystemError, AnErrnoValueKeepsItsCodeBesideTheText)
{
    struct Case {
        int value;
        std::errc code;
    };
    for (Case test : { Case { ENOENT, std::errc::no_such_file_or_directory }, Case { EACCES, std::errc::permission_denied },
             Case { EEXIST, std::errc::file_exists } }) {
        SCOPED_TRACE(test.value);
        Error error = Error::from_errno(test.value);
        EXPECT_EQ(error.code(), test.code);
        std::string suffix = " (os error " + std::to_string(test.value) + ")";
        ASSERT_GT(error.message().size(), suffix.size());
        EXPECT_EQ(error.message().substr(error.message().size() - suffix.size()), suffix);
    }
    errno = ENOTDIR;
    EXPECT_EQ(Error::from_errno().code(), std::errc::not_a_directory);
}

TEST(SystemError, AnErrorCodeHasTheTextOfItsKind)
{
    // The C and C++ runtimes' codes are errno values, with errno's texts.
    auto generic = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(Error::from_error_code(generic).message(), Error::from_errno(ENOENT).message());
    EXPECT_EQ(Error::from_error_code(generic).code(), generic);
    // Any other kind keeps its own message.
    auto future = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(Error::from_error_code(future).message(), future.message());
    EXPECT_EQ(Error::from_error_code(future).code(), future);
}

Result<int> unreadable() { return std::make_error_code(std::errc::io_error); }
Result<void> unwritable() { return std::make_error_code(std::errc::read_only_file_system); }

TEST(SystemError, AResultTakesAnErrorCode)
{
    EXPECT_EQ(unreadable().error().message(), Error::from_errno(EIO).message());
    EXPECT_EQ(unreadable().error().code(), std::errc::io_error);
    EXPECT_EQ(unwritable().error().message(), Error::from_errno(EROFS).message());
    EXPECT_EQ(unwritable().error().code(), std::errc::read_only_file_system);
}

}
