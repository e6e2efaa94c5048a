// What the dialog and notification facilities answer without the desktop: the permission
// that is never asked for, the calls they refuse (with their readers' texts) before a dialog
// or notification is shown, and the operations they leave to the router. The desktop's own
// part is covered by the desktop tests.

#include "shell/dialogs.h"
#include "shell/notification_facility.h"

#include "support/call_answer.h"
#include "support/recording_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using platform::Json;

namespace {

constexpr const char* BYTES = nullptr;

struct Row {
    platform::Facility (*facility)();
    const char* operation;
    const char* args; // JSON text, or BYTES for a call that carries bytes
    // The answer's JSON text; none when the facility leaves the call to the router.
    std::optional<std::string> answer;
    bool ok { false };
};

}

TEST(Facilities, AnswersThatNeedNoDesktop)
{
    using platform::dialog_facility;
    using platform::notification_facility;
    const Row rows[] = {
        { notification_facility, "is_permission_granted", "{}", "true", true },
        { notification_facility, "request_permission", "{}", "\"granted\"", true },
        { notification_facility, "notify", BYTES, "\"invalid args `title` for command `notify`: the IPC call used a bytes payload\"" },
        { notification_facility, "notify", R"({"title":5})", "\"invalid args `title` for command `notify`: expected a string\"" },
        { notification_facility, "cancel", "{}", std::nullopt },
        { dialog_facility, "open", BYTES, "\"invalid args `options` for command `open`: the IPC call used a bytes payload\"" },
        { dialog_facility, "save", BYTES, "\"invalid args `options` for command `save`: the IPC call used a bytes payload\"" },
        { dialog_facility, "open", R"({"options":[]})", "\"invalid args `options` for command `open`: expected an object of dialog options\"" },
        { dialog_facility, "save", R"({"options":{"defaultPath":1}})", "\"invalid args `options` for command `save`: `defaultPath` must be a string\"" },
        { dialog_facility, "message", "{}", std::nullopt },
    };
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    for (const auto& row : rows) {
        auto facility = row.facility();
        SCOPED_TRACE(facility.name + "|" + row.operation + " " + (row.args ? row.args : "bytes"));
        auto answer = std::make_shared<CallAnswer>();
        std::string name = "plugin:" + facility.name + "|" + row.operation;
        platform::Invocation call = row.args ? platform::Invocation(name, Json::parse(row.args), record_into(answer))
                                             : platform::Invocation(name, std::vector<std::uint8_t> { 1, 2 }, record_into(answer));
        facility.handle(row.operation, call, app);
        if (!row.answer) {
            EXPECT_FALSE(call.answered());
            continue;
        }
        EXPECT_EQ(answer->answers, 1);
        EXPECT_EQ(answer->ok, row.ok);
        EXPECT_EQ(answer->json_text, *row.answer);
    }
}
