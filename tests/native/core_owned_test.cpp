// The generic owner of C handles: released exactly once, by the owner that holds the handle
// last, never when empty, whatever the release function returns.

#include "core/owned.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Handle {
    int id;
};

std::vector<int> released;

void release_handle(Handle* handle) { released.push_back(handle->id); }
// Like XFree: takes any pointer and returns a status.
int release_any(void* handle)
{
    released.push_back(static_cast<Handle*>(handle)->id);
    return 1;
}

TEST(Owned, ReleasesEachHandleOnceByItsLastOwner)
{
    Handle one { 1 };
    Handle two { 2 };
    Handle three { 3 };
    released.clear();
    {
        Owned<Handle, release_handle> first(&one);
        Owned<Handle, release_handle> moved = std::move(first);
        EXPECT_EQ(first, nullptr);
        EXPECT_TRUE(released.empty());

        moved.reset(&two);
        EXPECT_EQ(released, std::vector<int> { 1 });

        Owned<Handle, release_any> given_up(&three);
        EXPECT_EQ(given_up.release(), &three);

        Owned<Handle, release_any> empty;
        Owned<Handle, release_any> status_returning(&three);
    }
    EXPECT_EQ(released, (std::vector<int> { 1, 3, 2 }));
}

}
