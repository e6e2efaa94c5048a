// Hand-off to the user-interface thread on the real default main context: post() always
// waits for the loop's next turn; run_or_post() runs at once only on the thread that owns
// the context.

#include "platform/linux/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::linux_ui::post;
using platform::linux_ui::Priority;
using platform::linux_ui::run_or_post;

// The test thread stands in for the user-interface thread: it owns the default context
// while the test runs and turns the loop by hand.
class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }

    void TearDown() override
    {
        turn_loop();
        g_main_context_release(g_main_context_default());
    }

    // Runs everything that waits in the loop.
    static void turn_loop()
    {
        while (g_main_context_iteration(g_main_context_default(), FALSE)) { }
    }

    std::vector<std::string> ran;
};

TEST_F(UiThreadTest, RunsAtOnceOnlyWhenAskedToOnTheOwningThread)
{
    enum class From { OwningThread, OtherThread };
    struct Case {
        const char* title;
        From from;
        bool run_now;
        bool ran_before_the_loop_turns;
    };
    const Case cases[] = {
        { "post on the owning thread", From::OwningThread, false, false },
        { "post from another thread", From::OtherThread, false, false },
        { "run_or_post on the owning thread", From::OwningThread, true, true },
        { "run_or_post from another thread", From::OtherThread, true, false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        ran.clear();
        auto hand_over = [&] {
            auto work = [this] { ran.push_back("work"); };
            if (row.run_now)
                run_or_post(work);
            else
                post(work);
        };
        if (row.from == From::OwningThread)
            hand_over();
        else
            std::thread(hand_over).join();
        EXPECT_EQ(ran.size(), row.ran_before_the_loop_turns ? 1u : 0u);
        turn_loop();
        EXPECT_EQ(ran, std::vector<std::string> { "work" });
    }
}

TEST_F(UiThreadTest, PostedWorkRunsInOrderAndFirstBeforeEverythingWaiting)
{
    post([this] { ran.push_back("a"); });
    post([this] { ran.push_back("b"); });
    post([this] { ran.push_back("first"); }, Priority::First);
    // Work posted by work that runs waits for a later turn, after what already waits.
    post([this] { post([this] { ran.push_back("posted by c"); }); ran.push_back("c"); });
    post([this] { ran.push_back("d"); });
    turn_loop();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "a", "b", "c", "d", "posted by c" }));
}

}
