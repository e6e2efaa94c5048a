// The end of the process, in a child process with a detached task that keeps using a static
// object, as the capture task does while the user quits.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

int report_fd = -1;

// Tells the parent when it is destroyed.
struct StaticState {
    std::atomic<long> uses { 0 };
    ~StaticState()
    {
        if (write(report_fd, "destroyed;", 10) != 10)
            _exit(99);
    }
};

struct Ended {
    int status;
    std::string reported;
    std::string output;
};

bool exited_with_zero(const Ended& ended)
{
    return WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0;
}

// Runs ending in a child whose detached task uses a static object all the while.
template<typename Ending>
Ended end_child(Ending ending)
{
    int report[2];
    int output[2];
    if (pipe(report) != 0 || pipe(output) != 0)
        std::abort();
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(output[0]);
        report_fd = report[1];
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        static StaticState state;
        std::atomic<bool> started = false;
        std::thread([&] {
            started = true;
            for (;;)
                state.uses++;
        }).detach();
        while (!started) { }
        // Buffered, not yet written: the end must flush it.
        std::printf("last line");
        ending();
    }
    close(report[1]);
    close(output[1]);
    Ended ended {};
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        ended.reported.append(buffer, std::size_t(n));
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        ended.output.append(buffer, std::size_t(n));
    close(report[0]);
    close(output[0]);
    waitpid(child, &ended.status, 0);
    return ended;
}

TEST(EndProcess, KeepsTheExitCodeFlushesOutputAndDestroysNothingUnderARunningTask)
{
    for (int code : { 0, 3 }) {
        Ended ended = end_child([code] { platform::end_process(code); });
        ASSERT_TRUE(WIFEXITED(ended.status));
        EXPECT_EQ(WEXITSTATUS(ended.status), code);
        EXPECT_EQ(ended.output, "last line");
        EXPECT_EQ(ended.reported, "") << "no static object is destroyed while the task runs";
    }
    // What an ordinary exit would do instead.
    Ended ordinary = end_child([] { std::exit(0); });
    EXPECT_EQ(ordinary.reported, "destroyed;");
}

// Memory whose last pointer is gone when this returns.
[[gnu::noinline]] void lose_memory()
{
    int* volatile lost = new int[64] {};
    lost[0] = 1;
    lost = nullptr;
}

// The sanitizer build's checks hold for the real program, which ends through end_process:
// a leak and undefined behaviour each end it with a report and a failing exit code.
TEST(SanitizerBuild, ALeakIsReportedAtTheEndAndFailsTheProcess)
{
    if (!sanitized)
        GTEST_SKIP() << "built without the sanitizers";
    Ended ended = end_child([] {
        lose_memory();
        platform::end_process(0);
    });
    EXPECT_FALSE(exited_with_zero(ended)) << ended.output;
    EXPECT_NE(ended.output.find("LeakSanitizer: detected memory leaks"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("lose_memory"), std::string::npos) << ended.output;
}

TEST(SanitizerBuild, UndefinedBehaviourEndsTheProcess)
{
    if (!sanitized)
        GTEST_SKIP() << "built without the sanitizers";
    Ended ended = end_child([] {
        volatile int largest = std::numeric_limits<int>::max();
        volatile int past = largest + 1;
        std::printf("went on past %d", int(past));
        platform::end_process(0);
    });
    EXPECT_FALSE(exited_with_zero(ended)) << ended.output;
    EXPECT_NE(ended.output.find("runtime error: signed integer overflow"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("went on past"), std::string::npos) << ended.output;
}

}
