// The call channel on its own: whatever a message holds and whatever a handler does, the
// call gets exactly one answer, and the channel serves the next call. The handlers here
// stand in for the command table so that one can throw; the real table behind the real
// web view is driven by the desktop tests.

#include "shell/call_channel.h"

#include "shell/settings_store.h"
#include "shell/store_facility.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using platform::Json;

namespace {

constexpr const char* PAGE = "quenlory://localhost/index.html";

class CallChannelTest : public ::testing::Test {
protected:
    CallChannelTest()
    {
        handlers.command_handler = [this](platform::Invocation& call, const platform::AppHandle&) {
            const std::string& name = call.name();
            if (name == "echo")
                call.resolve(call.args());
            else if (name == "size")
                call.resolve(call.is_raw() ? Json(call.bytes()) : Json("json"));
            else if (name == "reject_raw_bytes")
                call.reject("no such vfs: \xFF\xFE.");
            else if (name == "throw")
                throw std::runtime_error("broken body");
            else if (name == "throw_int")
                throw 42;
            else if (name == "keep_then_throw") {
                kept.emplace(std::move(call)); // answered later, as a dialog does
                throw std::logic_error("after the hand-over");
            } else
                return false;
            return true;
        };
    }

    // Every answer the page would receive for one message.
    std::vector<std::string> send(std::optional<std::string> message, const char* page_uri = PAGE)
    {
        auto answers = std::make_shared<std::vector<std::string>>();
        platform::CallChannel channel(handlers);
        channel.receive(message ? std::optional<std::string_view>(*message) : std::nullopt, page_uri, app,
            [answers](std::string text) { answers->push_back(std::move(text)); });
        if (kept) {
            kept->resolve("late");
            kept.reset();
        }
        return *answers;
    }

    platform::AppHandlers handlers;
    std::optional<platform::Invocation> kept;
    std::shared_ptr<RecordingApp> core { std::make_shared<RecordingApp>() };
    platform::AppHandle app { core };
};

std::string nested_args(int depth)
{
    // The envelope object is one level; "args" holds the rest.
    return R"({"cmd":"echo","args":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST_F(CallChannelTest, EveryMessageGetsExactlyOneAnswer)
{
    struct Case {
        const char* title;
        std::optional<std::string> message;
        const char* page_uri;
        // The whole answer text, or the start of its error text.
        std::string expected;
        bool prefix_only { false };
    };
    const Case cases[] = {
        { "a call", R"({"cmd":"echo","args":{"a":[1,"二"]}})", PAGE, R"({"ok":true,"value":{"a":[1,"二"]}})" },
        { "no args", R"({"cmd":"echo"})", PAGE, R"({"ok":true,"value":{}})" },
        { "raw bytes", R"({"cmd":"size","bytes":"AAEC/w=="})", PAGE, R"({"ok":true,"value":[0,1,2,255]})" },
        { "unknown name", R"({"cmd":"nothing"})", PAGE, R"({"ok":false,"value":"Command nothing not found"})" },
        { "not a text", std::nullopt, PAGE, R"({"ok":false,"value":"malformed call: the message is not a text"})" },
        { "not JSON", "cmd=echo", PAGE, R"({"ok":false,"value":"malformed call: parse error at line 1, column 1: )", true },
        { "empty", "", PAGE, R"({"ok":false,"value":"malformed call: parse error)", true },
        { "not an object", R"(["echo"])", PAGE, R"({"ok":false,"value":"malformed call: the message is not a JSON object"})" },
        { "no name", R"({"args":{}})", PAGE, R"({"ok":false,"value":"malformed call: the command name `cmd` is missing"})" },
        { "name not a string", R"({"cmd":7})", PAGE, R"({"ok":false,"value":"malformed call: the command name `cmd` is not a string"})" },
        { "name null", R"({"cmd":null})", PAGE, R"({"ok":false,"value":"malformed call: the command name `cmd` is not a string"})" },
        { "bytes not base64", R"({"cmd":"size","bytes":"a*b="})", PAGE, R"({"ok":false,"value":"malformed call: `bytes` is not base64 text"})" },
        { "lone surrogate", R"({"cmd":"echo","args":{"t":"\ud800"}})", PAGE,
            R"({"ok":false,"value":"malformed call: parse error at line 1, column 34: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF)", true },
        { "number out of range", R"({"cmd":"echo","args":{"n":1e400}})", PAGE,
            R"({"ok":false,"value":"malformed call: number overflow parsing '1e400'"})" },
        { "nested at the limit", nested_args(512), PAGE, R"({"ok":true,"value":)" + std::string(511, '[') + std::string(511, ']') + "}" },
        { "nested one deeper", nested_args(513), PAGE, R"({"ok":false,"value":"malformed call: JSON nested deeper than 512 levels"})" },
        { "nested far deeper", nested_args(100000), PAGE, R"({"ok":false,"value":"malformed call: JSON nested deeper than 512 levels"})" },
        { "foreign origin", R"({"cmd":"echo"})", "https://example.com/", R"({"ok":false,"value":"forbidden origin"})" },
        { "blank page", R"({"cmd":"echo"})", "about:blank", R"({"ok":false,"value":"forbidden origin"})" },
        { "origin as a prefix", R"({"cmd":"echo"})", "quenlory://localhost.example.com/", R"({"ok":false,"value":"forbidden origin"})" },
        { "the origin alone", R"({"cmd":"echo"})", "quenlory://localhost", R"({"ok":true,"value":{}})" },
        { "bytes that are not UTF-8", R"({"cmd":"reject_raw_bytes"})", PAGE, "{\"ok\":false,\"value\":\"no such vfs: \xEF\xBF\xBD\xEF\xBF\xBD.\"}" },
        { "exception in a body", R"({"cmd":"throw"})", PAGE, R"({"ok":false,"value":"internal error in command throw: broken body"})" },
        { "not an std::exception", R"({"cmd":"throw_int"})", PAGE, R"({"ok":false,"value":"internal error in command throw_int"})" },
        { "thrown after the hand-over", R"({"cmd":"keep_then_throw"})", PAGE,
            R"({"ok":false,"value":"internal error in command keep_then_throw: after the hand-over"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto answers = send(c.message, c.page_uri);
        ASSERT_EQ(answers.size(), 1u);
        auto parsed = Json::parse(answers[0], nullptr, false);
        EXPECT_TRUE(parsed.is_object() && parsed.size() == 2) << answers[0];
        if (c.prefix_only)
            EXPECT_TRUE(answers[0].starts_with(c.expected)) << answers[0];
        else
            EXPECT_EQ(answers[0], c.expected);
        // The channel goes on serving.
        EXPECT_EQ(send(R"({"cmd":"echo","args":1})"), std::vector<std::string> { R"({"ok":true,"value":1})" });
    }
}

}

namespace {

// A store value nested depth levels deep, built without recursion.
Json nested_value(int depth)
{
    Json value = Json::array();
    for (int i = 1; i < depth; ++i)
        value = Json::array({ std::move(value) });
    return value;
}

TEST_F(CallChannelTest, StoreValuesStayWithinWhatTheNextStartCanRead)
{
    TempDir config;
    platform::SettingsStores stores(config.path());
    handlers.facilities.push_back(platform::store_facility(stores));
    const std::string args = R"({"path":"config.json","key":"deep","value":)";

    // The deepest value a call can carry: the envelope and its args take two levels.
    auto stored = send(R"({"cmd":"plugin:store|set","args":)" + args + nested_value(510).dump() + "}}");
    EXPECT_EQ(stored, std::vector<std::string> { R"({"ok":true,"value":null})" });
    EXPECT_EQ(send(R"({"cmd":"plugin:store|save","args":{"path":"config.json"}})"),
        std::vector<std::string> { R"({"ok":true,"value":null})" });
    auto reloaded = platform::SettingsStore::load_from(config.path() / "config.json").release_value();
    EXPECT_FALSE(reloaded->set_aside().has_value());
    EXPECT_EQ(reloaded->get("deep"), nested_value(510));

    // Handed to the facility directly, a value one level deeper than the file may hold
    // under its key is refused.
    for (int depth : { 511, 512 }) {
        SCOPED_TRACE(depth);
        auto answer = std::make_shared<std::string>();
        Json call_args = Json::parse(args + "null}");
        call_args["value"] = nested_value(depth);
        platform::Invocation call("plugin:store|set", std::move(call_args), [answer](bool, std::string text) { *answer = text; });
        platform::store_facility(stores).handle("set", call, app);
        EXPECT_EQ(*answer, depth == 511 ? "null" : R"("invalid value for key deep: nested deeper than 511 levels")");
    }
    EXPECT_EQ(send(R"({"cmd":"plugin:store|save","args":{"path":"config.json"}})"),
        std::vector<std::string> { R"({"ok":true,"value":null})" });
    reloaded = platform::SettingsStore::load_from(config.path() / "config.json").release_value();
    EXPECT_FALSE(reloaded->set_aside().has_value());
    EXPECT_EQ(reloaded->get("deep"), nested_value(511));
}

TEST_F(CallChannelTest, StoreArgumentsAreReadByKey)
{
    TempDir config;
    platform::SettingsStores stores(config.path());
    handlers.facilities.push_back(platform::store_facility(stores));
    struct Case {
        const char* call;
        const char* args; // the message's members after "cmd"
        std::string answer;
    };
    const Case cases[] = {
        { "get", R"("args":{})", R"({"ok":false,"value":"missing required key path"})" },
        { "get", R"("args":5)", R"({"ok":false,"value":"missing required key path"})" },
        { "keys", R"("bytes":"AAE=")", R"({"ok":false,"value":"missing required key path"})" },
        { "get", R"("args":{"path":5})", R"({"ok":false,"value":"invalid type for key path, expected a string"})" },
        { "get", R"("args":{"path":null})", R"({"ok":false,"value":"invalid type for key path, expected a string"})" },
        { "load", R"("args":{"path":"../arguments.json"})", R"({"ok":false,"value":"invalid store path: ../arguments.json"})" },
        { "get", R"("args":{"path":"arguments.json"})", R"({"ok":false,"value":"missing required key key"})" },
        { "delete", R"("args":{"path":"arguments.json","key":["k"]})", R"({"ok":false,"value":"invalid type for key key, expected a string"})" },
        { "set", R"("args":{"path":"arguments.json","key":"k"})", R"({"ok":true,"value":null})" },
        { "get", R"("args":{"path":"arguments.json","key":"k"})", R"({"ok":true,"value":{"exists":true,"value":null}})" },
        { "set", R"("args":{"path":"arguments.json","key":"k","value":{"a":[1]}})", R"({"ok":true,"value":null})" },
        { "get", R"("args":{"path":"arguments.json","key":"k","value":"ignored"})", R"({"ok":true,"value":{"exists":true,"value":{"a":[1]}}})" },
        { "nothing", R"("args":{"path":"arguments.json"})", R"({"ok":false,"value":"Command plugin:store|nothing not found"})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.args);
        EXPECT_EQ(send(std::string(R"({"cmd":"plugin:store|)") + c.call + "\"," + c.args + "}"), std::vector<std::string> { c.answer });
    }
}

}
