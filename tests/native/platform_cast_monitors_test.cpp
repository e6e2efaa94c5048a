// Which monitor each position-less stream of a screen cast shows: the one its node names, as
// KWin names its nodes, whatever order the streams come in; by order where no node names one.

#include "platform/cast_monitors.h"

#include <gtest/gtest.h>

namespace {

TEST(CastMonitors, EachStreamShowsTheMonitorItsNodeNamesElseTheNextInOrder)
{
    const std::vector<std::string> sway { "HEADLESS-1", "HEADLESS-2", "HEADLESS-3" };
    struct Case {
        const char* what;
        std::vector<std::string> nodes;
        std::vector<std::string> connectors;
        std::vector<std::size_t> monitors;
    };
    const Case cases[] = {
        { "picked right to left", { "kwin-screencast-HEADLESS-3", "kwin-screencast-HEADLESS-1", "kwin-screencast-HEADLESS-2" }, sway,
            { 2, 0, 1 } },
        { "no node names a monitor (GNOME's, the tests' own)", { "gnome-a", "gnome-b", "" }, sway, { 0, 1, 2 } },
        { "one named, the others take the rest in order", { "", "kwin-screencast-HEADLESS-1", "" }, sway, { 1, 0, 2 } },
        { "a connector no monitor has", { "kwin-screencast-DP-9", "kwin-screencast-HEADLESS-1", "" }, sway, { 1, 0, 2 } },
        { "two nodes naming one monitor", { "kwin-screencast-HEADLESS-2", "kwin-screencast-HEADLESS-2", "" }, sway, { 1, 0, 2 } },
        { "the name alone, without KWin's prefix", { "HEADLESS-2", "HEADLESS-1" }, { "HEADLESS-1", "HEADLESS-2" }, { 0, 1 } },
        { "monitors GDK could not name", { "kwin-screencast-", "kwin-screencast-HEADLESS-1" }, { "", "" }, { 0, 1 } },
        { "one monitor", { "kwin-screencast-Virtual-0" }, { "Virtual-0" }, { 0 } },
        { "more streams than monitors", { "", "" }, { "Virtual-0" }, { 0, 1 } },
        { "no stream", {}, sway, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::monitors_of_streams(c.nodes, c.connectors), c.monitors);
    }
}

}
