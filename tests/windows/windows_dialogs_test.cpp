// The file dialogs of the shell under Wine, answered by a thread of the test as a user would:
// the dialog's name field and file types are read, a name is typed, the dialog accepted or
// cancelled.

#include "platform/windows/text.h"
#include "shell/dialogs.h"

#include "support/call_answer.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include <windows.h>

namespace fs = std::filesystem;
using platform::windows::narrow;
using platform::windows::wide;

namespace {

std::string window_text(HWND window)
{
    wchar_t text[512] {};
    GetWindowTextW(window, text, 512);
    return narrow(text);
}

std::string class_of(HWND window)
{
    wchar_t name[64] {};
    GetClassNameW(window, name, 64);
    return narrow(name);
}

// What the dialog showed when it came up.
struct Shown {
    std::string title;
    std::vector<std::string> edits;     // the texts of its visible edit fields
    std::vector<std::string> file_types; // the entries of its visible combo boxes
};

// Waits for the dialog, reads it, then types the name (when given) and presses the button.
std::thread answer_dialog(Shown& shown, std::optional<std::wstring> name, WPARAM button)
{
    return std::thread([&shown, name, button] {
        HWND dialog = nullptr;
        while (!(dialog = FindWindowW(L"#32770", nullptr)) || !IsWindowVisible(dialog))
            Sleep(5);
        shown.title = window_text(dialog);
        HWND name_field = nullptr;
        std::pair<Shown*, HWND*> found(&shown, &name_field);
        EnumChildWindows(dialog, [](HWND child, LPARAM data) -> BOOL {
            auto& context = *reinterpret_cast<std::pair<Shown*, HWND*>*>(data);
            if (!IsWindowVisible(child))
                return TRUE;
            std::string type = class_of(child);
            if (type == "Edit" && GetDlgCtrlID(child) != 0) {
                context.first->edits.push_back(window_text(child));
                if (!*context.second)
                    *context.second = child;
            } else if (type == "ComboBox") {
                for (int index = 0, count = int(SendMessageW(child, CB_GETCOUNT, 0, 0)); index < count; ++index) {
                    wchar_t entry[256] {};
                    SendMessageW(child, CB_GETLBTEXT, WPARAM(index), LPARAM(entry));
                    context.first->file_types.push_back(narrow(entry));
                }
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&found));
        if (name && name_field)
            SendMessageW(name_field, WM_SETTEXT, 0, LPARAM(name->c_str()));
        PostMessageW(dialog, WM_COMMAND, button, 0);
    });
}

std::shared_ptr<CallAnswer> call_dialog(const char* operation, platform::Json options, Shown& shown,
    std::optional<std::wstring> name, WPARAM button)
{
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    auto answer = std::make_shared<CallAnswer>();
    std::thread user = answer_dialog(shown, std::move(name), button);
    platform::Invocation call(std::string("plugin:dialog|") + operation, platform::Json { { "options", options } }, record_into(answer));
    // The stand-in application runs the dialog's task at once; the dialog's own loop serves
    // the window while it is up.
    platform::dialog_facility().handle(operation, call, app);
    user.join();
    return answer;
}

TEST(WindowsDialogs, SaveOffersTheDefaultNameAndTheFilters)
{
    TempDir temp;
    std::string folder = narrow(temp.path().native());
    Shown shown;
    auto answer = call_dialog("save",
        { { "title", "导出数据" }, { "defaultPath", folder + "\\岚栖导出.json" },
            { "filters", { { { "name", "JSON" }, { "extensions", { "json" } } } } } },
        shown, std::nullopt, IDOK);
    EXPECT_EQ(shown.title, "导出数据");
    EXPECT_NE(std::find(shown.edits.begin(), shown.edits.end(), "岚栖导出.json"), shown.edits.end()) << ::testing::PrintToString(shown.edits);
    EXPECT_FALSE(shown.file_types.empty());
    ASSERT_EQ(answer->answers, 1);
    EXPECT_TRUE(answer->ok) << answer->json_text;
    EXPECT_EQ(platform::Json::parse(answer->json_text), folder + "\\岚栖导出.json");
}

TEST(WindowsDialogs, OpenAnswersTheChosenFileAndNullWhenCancelled)
{
    TempDir temp;
    std::string folder = narrow(temp.path().native());
    write_text_file(temp.path() / L"journal.db", "x");
    Shown shown;
    auto chosen = call_dialog("open",
        { { "defaultPath", folder }, { "filters", { { { "name", "数据库" }, { "extensions", { "db", "sqlite" } } } } } },
        shown, wide(folder + "\\journal.db"), IDOK);
    ASSERT_EQ(chosen->answers, 1);
    EXPECT_TRUE(chosen->ok) << chosen->json_text;
    EXPECT_EQ(platform::Json::parse(chosen->json_text), folder + "\\journal.db");

    Shown cancelled_shown;
    auto cancelled = call_dialog("open", nullptr, cancelled_shown, std::nullopt, IDCANCEL);
    ASSERT_EQ(cancelled->answers, 1);
    EXPECT_TRUE(cancelled->ok);
    EXPECT_EQ(cancelled->json_text, "null");
}

TEST(WindowsDialogs, AFolderDialogAnswersTheChosenFolder)
{
    TempDir temp;
    std::filesystem::create_directory(temp.path() / L"截图");
    std::string folder = narrow(temp.path().native());
    Shown shown;
    auto chosen = call_dialog("open", { { "directory", true }, { "defaultPath", folder }, { "title", "选择保存位置" } },
        shown, wide(folder + "\\截图"), IDOK);
    EXPECT_EQ(shown.title, "选择保存位置");
    ASSERT_EQ(chosen->answers, 1);
    EXPECT_TRUE(chosen->ok) << chosen->json_text;
    EXPECT_EQ(platform::Json::parse(chosen->json_text), folder + "\\截图");
}

TEST(WindowsDialogs, BadOptionsAreRejectedWithoutADialog)
{
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    auto answer = std::make_shared<CallAnswer>();
    platform::Invocation call("plugin:dialog|open", platform::Json { { "options", { { "directory", "yes" } } } }, record_into(answer));
    platform::dialog_facility().handle("open", call, app);
    ASSERT_EQ(answer->answers, 1);
    EXPECT_EQ(answer->error(), "invalid args `options` for command `open`: `directory` must be a boolean");
}

}
