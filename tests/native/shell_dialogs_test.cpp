// The dialog facility's reading of the page's options.

#include "shell/dialogs.h"

#include <gtest/gtest.h>

using platform::Json;

namespace {

Result<platform::DialogOptions> read_options(std::string_view operation, const char* args_text)
{
    const Json args = Json::parse(args_text);
    return platform::read_dialog_options(wire::Arguments(operation, &args));
}

}

TEST(DialogOptions, ReadsWhatThePageSends)
{
    auto options = read_options("open", R"({"options":{"directory":false,
        "filters":[{"name":"SQLite","extensions":["db"]},{"name":"All","extensions":["*","sqlite3"]}],
        "defaultPath":"/tmp/x.db","title":"选择数据库","multiple":false}})");
    ASSERT_FALSE(options.is_error()) << options.error().message();
    EXPECT_FALSE(options.value().directory);
    ASSERT_EQ(options.value().filters.size(), 2u);
    EXPECT_EQ(options.value().filters[0].name, "SQLite");
    EXPECT_EQ(options.value().filters[0].extensions, std::vector<std::string> { "db" });
    EXPECT_EQ(options.value().filters[1].extensions, (std::vector<std::string> { "*", "sqlite3" }));
    EXPECT_EQ(options.value().default_path, "/tmp/x.db");
    EXPECT_EQ(options.value().title, "选择数据库");
}

TEST(DialogOptions, AbsentAndNullTakeTheDefaults)
{
    for (const char* args : { "{}", R"({"options":null})", R"({"options":{}})",
             R"({"options":{"directory":null,"filters":null,"defaultPath":null,"title":null}})" }) {
        SCOPED_TRACE(args);
        auto options = read_options("save", args);
        ASSERT_FALSE(options.is_error());
        EXPECT_FALSE(options.value().directory);
        EXPECT_TRUE(options.value().filters.empty());
        EXPECT_FALSE(options.value().default_path);
        EXPECT_FALSE(options.value().title);
    }
}

TEST(DialogOptions, MalformedOptionsAreRefused)
{
    struct Row {
        const char* args;
        const char* expected;
    };
    const Row rows[] = {
        { R"({"options":"folder"})", "invalid args `options` for command `open`: expected an object of dialog options" },
        { R"({"options":{"directory":1}})", "invalid args `options` for command `open`: `directory` must be a boolean" },
        { R"({"options":{"title":5}})", "invalid args `options` for command `open`: `title` must be a string" },
        { R"({"options":{"filters":{"name":"x"}}})", "invalid args `options` for command `open`: `filters` must be an array" },
        { R"({"options":{"filters":[{"name":"x","extensions":"db"}]}})",
            "invalid args `options` for command `open`: a filter must be an object with a string `name` and an array `extensions`" },
        { R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})", "invalid args `options` for command `open`: a filter's `extensions` must be strings" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        auto options = read_options("open", row.args);
        ASSERT_TRUE(options.is_error());
        EXPECT_EQ(options.error().message(), row.expected);
    }
    auto bytes = platform::read_dialog_options(wire::Arguments("save", nullptr));
    ASSERT_TRUE(bytes.is_error());
    EXPECT_EQ(bytes.error().message(), "invalid args `options` for command `save`: the IPC call used a bytes payload");
}
