// The shell's names beside X11's, as the platform's X11 code sees them: inside namespace
// platform, with the shell's header included, `Window` is still X11's window id.

#include "shell/app.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <type_traits>

namespace platform {
namespace {

using WindowSeenInPlatform = Window;

}
}

TEST(ShellNames, X11sWindowIsNotHiddenInThePlatformsNamespace)
{
    EXPECT_TRUE((std::is_same_v<platform::WindowSeenInPlatform, XID>));
}
