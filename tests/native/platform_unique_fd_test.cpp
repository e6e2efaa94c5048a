// The owned file descriptor, on real descriptors: closed once by its last owner, left open
// when given up, and -1 stands for none.

#include "platform/linux/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

using platform::UniqueFd;

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe.
std::pair<int, int> two_descriptors()
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    return { ends[0], ends[1] };
}

TEST(UniqueFd, ClosesOnceByItsLastOwner)
{
    auto [a, b] = two_descriptors();
    {
        UniqueFd first(a);
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), -1);
        EXPECT_EQ(moved.get(), a);
        EXPECT_TRUE(is_open(a));

        UniqueFd other(b);
        other = std::move(moved);
        EXPECT_FALSE(is_open(b)) << "the descriptor replaced by the assignment is closed";
        EXPECT_TRUE(is_open(a));
    }
    EXPECT_FALSE(is_open(a));
}

TEST(UniqueFd, ResetClosesTheOldOneAndReleaseGivesItUp)
{
    auto [a, b] = two_descriptors();
    UniqueFd owner(a);
    owner.reset(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(owner.release(), b);
    EXPECT_FALSE(owner);
    owner.reset();
    EXPECT_TRUE(is_open(b)) << "a given-up descriptor is the caller's";
    close(b);

    for (int none : { -1, -2 }) {
        UniqueFd empty(none);
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.get(), -1);
    }
}

}
