#include "core/result.h"

#include <gtest/gtest.h>

#include <csignal>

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

}
