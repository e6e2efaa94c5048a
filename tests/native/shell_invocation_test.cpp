// One call is answered exactly once, however often its invocation is moved on, as the
// dialogs and notifications do to answer later.

#include "shell/app.h"
#include "support/call_answer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using platform::Invocation;
using platform::Json;

TEST(Invocation, MovedOnItIsAnsweredOnceByItsLastHolder)
{
    auto answer = std::make_shared<CallAnswer>();
    std::optional<Invocation> first(std::in_place, "plugin:dialog|open", Json::object(), record_into(answer));
    Invocation second(std::move(*first));
    first.reset();
    EXPECT_EQ(answer->answers, 0);

    auto later = std::make_unique<Invocation>(std::move(second));
    EXPECT_TRUE(second.answered());
    later->resolve("/tmp/x.db");
    later.reset();
    EXPECT_EQ(answer->answers, 1);
    EXPECT_EQ(answer->json_text, "\"/tmp/x.db\"");
}

TEST(Invocation, DroppedUnansweredItRejectsAsNotFound)
{
    auto dropped = std::make_shared<CallAnswer>();
    auto kept = std::make_shared<CallAnswer>();
    {
        Invocation target("a", Json::object(), record_into(dropped));
        Invocation source("b", std::vector<std::uint8_t> { 1 }, record_into(kept));
        // Assigning over an unanswered call answers that call first.
        target = std::move(source);
        EXPECT_EQ(dropped->answers, 1);
        EXPECT_EQ(dropped->error(), "Command a not found");
        EXPECT_TRUE(target.is_raw());
    }
    EXPECT_EQ(kept->answers, 1);
    EXPECT_EQ(kept->error(), "Command b not found");
}

TEST(Invocation, EveryAnswerReachesThePageAsValidUtf8)
{
    // Texts from SQLite or the file system may hold bytes that are not UTF-8; serialising
    // them used to throw out of the call channel and end the program. A written result is
    // checked by the program's own UTF-8 check alone, so its rows hold the check's bounds.
    struct Case {
        const char* title;
        std::function<void(Invocation&)> answer;
        bool ok;
        std::string json_text;
    };
    const Case cases[] = {
        { "a rejection", [](Invocation& call) { call.reject("no such vfs: \xFF"); }, false, "\"no such vfs: \xEF\xBF\xBD\"" },
        { "a JSON result", [](Invocation& call) { call.resolve(Json { { "name", "a\xC3(b" } }); }, true, "{\"name\":\"a\xEF\xBF\xBD(b\"}" },
        { "a written result", [](Invocation& call) { call.resolve_json_text("[\"\xED\xA0\x80\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "valid text untouched", [](Invocation& call) { call.resolve_json_text("[\"岚栖\"]"); }, true, "[\"岚栖\"]" },
        // Above U+10FFFF: F4 takes 80 to 8F after it, no more.
        { "beyond the last code point", [](Invocation& call) { call.resolve_json_text("[\"\xF4\x90\x80\x80\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "the last code point kept", [](Invocation& call) { call.resolve_json_text("[\"\xF4\x8F\xBF\xBF\"]"); }, true,
            "[\"\xF4\x8F\xBF\xBF\"]" },
        // Overlong forms: F0 needs 90 or more after it, E0 needs A0 or more.
        { "an overlong four-byte form", [](Invocation& call) { call.resolve_json_text("[\"\xF0\x8F\xBF\xBF\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "the lowest overlong four-byte form", [](Invocation& call) { call.resolve_json_text("[\"\xF0\x80\x80\x80\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "the first four-byte form kept", [](Invocation& call) { call.resolve_json_text("[\"\xF0\x90\x80\x80\"]"); }, true,
            "[\"\xF0\x90\x80\x80\"]" },
        { "an overlong three-byte form", [](Invocation& call) { call.resolve_json_text("[\"\xE0\x9F\xBF\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "the lowest overlong three-byte form", [](Invocation& call) { call.resolve_json_text("[\"\xE0\x80\x80\"]"); }, true,
            "[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]" },
        { "the first three-byte form kept", [](Invocation& call) { call.resolve_json_text("[\"\xE0\xA0\x80\"]"); }, true,
            "[\"\xE0\xA0\x80\"]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto answer = std::make_shared<CallAnswer>();
        Invocation call("x", Json::object(), record_into(answer));
        c.answer(call);
        EXPECT_EQ(answer->answers, 1);
        EXPECT_EQ(answer->ok, c.ok);
        EXPECT_EQ(answer->json_text, c.json_text);
    }
}
