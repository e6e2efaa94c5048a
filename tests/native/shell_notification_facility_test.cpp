// The reading of notify's arguments, the same for every system's notifications.

#include "shell/notification_facility.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::Json;

TEST(Notifications, ReadTitleAndBody)
{
    struct Case {
        std::optional<Json> args; // none: the call carried bytes
        std::string title, body, error;
    };
    const Case cases[] = {
        { Json { { "title", "提醒" }, { "body", "该休息了" } }, "提醒", "该休息了", "" },
        { Json { { "title", "only a title" } }, "only a title", "", "" },
        { Json { { "title", "t" }, { "body", nullptr }, { "extra", 1 } }, "t", "", "" },
        { Json { { "body", "no title" } }, "", "", "invalid args `title` for command `notify`: command notify missing required key title" },
        { Json { { "title", nullptr } }, "", "", "invalid args `title` for command `notify`: command notify missing required key title" },
        { Json::array({ "t", "b" }), "", "", "invalid args `title` for command `notify`: command notify missing required key title" },
        { Json { { "title", 5 } }, "", "", "invalid args `title` for command `notify`: expected a string" },
        { Json { { "title", "t" }, { "body", false } }, "", "", "invalid args `body` for command `notify`: expected a string" },
        { std::nullopt, "", "", "invalid args `title` for command `notify`: the IPC call used a bytes payload" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args ? c.args->dump() : "bytes");
        auto read = platform::read_notification(wire::Arguments("notify", c.args ? &*c.args : nullptr));
        EXPECT_EQ(read.is_error() ? read.error().message() : "", c.error);
        if (!read.is_error()) {
            EXPECT_EQ(read.value().title, c.title);
            EXPECT_EQ(read.value().body, c.body);
        }
    }
}
