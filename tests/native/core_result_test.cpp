#include "core/result.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace {

Result<int> succeeds() { return 7; }
Result<int> fails() { return Error("disk gone"); }
Result<void> fails_void() { return Error("window gone"); }

TEST(Must, YieldsTheValueOfASuccess)
{
    EXPECT_EQ(MUST(succeeds()), 7);
    MUST(Result<void>());
}

TEST(MustDeathTest, AFailureEndsTheProcessWithTheFatalText)
{
    EXPECT_DEATH(MUST(fails()), "^quenlory: fatal error: disk gone\n$");
    EXPECT_DEATH(MUST(fails_void()), "^quenlory: fatal error: window gone\n$");
}

TEST(FatalDeathTest, PrintsTheTextAsItIsAndAborts)
{
    EXPECT_EXIT(fatal("Cannot start the capture task: no threads"), testing::KilledBySignal(SIGABRT),
        "^Cannot start the capture task: no threads\n$");
}

TEST(FatalDeathTest, AnErrorIsNamedFatalAndAStartThatCannotGoOnExitsWithOne)
{
    EXPECT_EXIT(fatal(Error("the journal is gone")), testing::KilledBySignal(SIGABRT),
        "^quenlory: fatal error: the journal is gone\n$");
    EXPECT_EXIT(fatal(Error("Cannot create the window"), FatalEnd::Exit), testing::ExitedWithCode(1),
        "^quenlory: fatal error: Cannot create the window\n$");
}

TEST(ErrorCode, TravelsBesideTheTextAndThroughAPrefix)
{
    Error plain("no window");
    EXPECT_FALSE(plain.code());

    Error coded("Permission denied (os error 13)", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(coded.code(), std::errc::permission_denied);

    Error prefixed = coded.prefixed("Cannot open the journal: ");
    EXPECT_EQ(prefixed.message(), "Cannot open the journal: Permission denied (os error 13)");
    EXPECT_EQ(prefixed.code(), std::errc::permission_denied);
    EXPECT_EQ(coded.message(), "Permission denied (os error 13)") << "the prefix makes a new error";
}

struct Base {
    virtual ~Base() = default;
    virtual int kind() const { return 1; }
};
struct Derived : Base {
    int kind() const override { return 2; }
};

Result<std::unique_ptr<Base>> derived() { return std::make_unique<Derived>(); }
Result<std::optional<std::string>> nothing() { return std::nullopt; }
Result<std::optional<std::string>> named() { return "journal.db"; }

TEST(ResultOf, TakesWhatMakesItsValue)
{
    EXPECT_EQ(derived().value()->kind(), 2);
    EXPECT_EQ(nothing().value(), std::nullopt);
    EXPECT_EQ(named().value(), "journal.db");
}

// TRY on a Result held in a variable moves its value out rather than copying it: a value
// that cannot be copied passes through.
Result<int> kind_of(Result<std::unique_ptr<Base>> held)
{
    std::unique_ptr<Base> pointer = TRY(held);
    return pointer->kind();
}

TEST(Try, PassesAHeldValueOnAndAHeldErrorBack)
{
    EXPECT_EQ(kind_of(std::make_unique<Derived>()).value(), 2);
    auto failed = kind_of(Error("Broken pipe (os error 32)", std::make_error_code(std::errc::broken_pipe)));
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message(), "Broken pipe (os error 32)");
    EXPECT_EQ(failed.error().code(), std::errc::broken_pipe);
}

}
