// The program's tray on Wine's notification area: the icon's callback messages as the shell
// sends them, its menu opened with TrackPopupMenu and picked from with keys, and the balloon
// notifications.

#include "engine/app_state.h"
#include "platform/windows/text.h"
#include "platform/windows/tray_win32.h"
#include "shell/notification_facility.h"
#include "tray.h"

#include "support/call_answer.h"
#include "support/recording_app.h"
#include "support/windows_desktop.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <thread>

using platform::windows::narrow;

namespace {

// What the menu showed, read by a thread of its own while the user-interface thread sits in
// TrackPopupMenu.
struct MenuVisit {
    std::vector<std::string> texts;
    std::atomic<bool> done { false };
};

// Waits for the popup menu, reads its entries, then presses the keys in it.
std::thread visit_menu(MenuVisit& visit, std::vector<WPARAM> keys)
{
    return std::thread([&visit, keys] {
        HWND menu = nullptr;
        while (!(menu = FindWindowW(L"#32768", nullptr)) || !IsWindowVisible(menu))
            Sleep(5);
        auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
        for (int index = 0, count = GetMenuItemCount(handle); index < count; ++index) {
            wchar_t text[128] {};
            GetMenuStringW(handle, UINT(index), text, 128, MF_BYPOSITION);
            visit.texts.push_back(narrow(text));
        }
        for (WPARAM key : keys) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
            PostMessageW(menu, WM_KEYUP, key, 0);
        }
        visit.done = true;
    });
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_core->main_window = std::make_unique<RecordingWindow>("main");
        m_core->main_window->visible = false;
        m_app.manage(m_state);
        auto created = create_tray(m_app);
        ASSERT_FALSE(created.is_error()) << created.error().message();
        m_window = FindWindowW(platform::windows::TRAY_WINDOW_CLASS, nullptr);
        ASSERT_NE(m_window, nullptr);
    }

    void TearDown() override
    {
        // The registry owns the icon; it goes with the application's state.
        m_app.manage<platform::windows::TrayIcon>(nullptr);
        pump_messages();
    }

    // A mouse message on the icon, as the shell posts it.
    void click(UINT mouse_message) { PostMessageW(m_window, platform::windows::TRAY_CALLBACK, 1, mouse_message); }

    // Opens the menu with the right button; the keys are pressed in it. What it showed.
    std::vector<std::string> pick(std::vector<WPARAM> keys)
    {
        MenuVisit visit;
        std::thread visitor = visit_menu(visit, std::move(keys));
        click(WM_RBUTTONUP);
        // TrackPopupMenu runs inside a dispatch of this pump until a key closes the menu.
        pump_until([&] { return visit.done.load() && !IsWindowVisible(FindWindowW(L"#32768", nullptr)); });
        visitor.join();
        pump_messages();
        return visit.texts;
    }

    std::shared_ptr<RecordingApp> m_core { std::make_shared<RecordingApp>() };
    platform::AppHandle m_app { m_core };
    std::shared_ptr<AppState> m_state { std::make_shared<AppState>() };
    HWND m_window { nullptr };
};

TEST_F(Tray, TheIconIsInTheNotificationArea)
{
    // A change to an icon the shell does not hold fails.
    NOTIFYICONDATAW data {};
    data.cbSize = sizeof data;
    data.hWnd = m_window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"岚栖");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    data.uID = 2;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST_F(Tray, ALeftClickOpensTheWindow)
{
    click(WM_LBUTTONUP);
    pump_until([&] { return !m_core->main_window->calls.empty(); });
    EXPECT_EQ(m_core->main_window->calls, (std::vector<std::string> { "show", "focus" }));
    EXPECT_TRUE(m_core->main_window->visible);
}

TEST_F(Tray, TheMenuPausesResumesAndQuits)
{
    const std::vector<std::string> running { TRAY_LABEL_OPEN, TRAY_LABEL_PAUSE, TRAY_LABEL_QUIT };
    const std::vector<std::string> paused { TRAY_LABEL_OPEN, TRAY_LABEL_RESUME, TRAY_LABEL_QUIT };

    EXPECT_EQ(pick({ VK_DOWN, VK_DOWN, VK_RETURN }), running);
    EXPECT_TRUE(m_state->is_paused->load());
    // The toggle entry says what it would do now.
    EXPECT_EQ(pick({ VK_ESCAPE }), paused);
    EXPECT_TRUE(m_state->is_paused->load());
    EXPECT_EQ(pick({ VK_DOWN, VK_DOWN, VK_RETURN }), paused);
    EXPECT_FALSE(m_state->is_paused->load());

    EXPECT_EQ(pick({ VK_DOWN, VK_RETURN }), running);
    EXPECT_EQ(m_core->main_window->calls, (std::vector<std::string> { "show", "focus" }));
    EXPECT_TRUE(m_core->exit_codes().empty());
    EXPECT_EQ(pick({ VK_UP, VK_RETURN }), running);
    EXPECT_EQ(m_core->exit_codes(), std::vector<int> { 0 });
}

TEST_F(Tray, NotificationsShowInTheIconsBalloon)
{
    auto facility = platform::notification_facility();
    struct Case {
        platform::Json args;
        bool ok;
        std::string answer;
    };
    const Case cases[] = {
        { { { "title", "提醒" }, { "body", "该休息了" } }, true, "null" },
        { { { "title", std::string(300, 't') }, { "body", std::string(1000, 'b') } }, true, "null" },
        { { { "title", "only a title" } }, true, "null" },
        { { { "body", "no title" } }, false, "\"invalid args `title` for command `notify`: command notify missing required key title\"" },
        { { { "title", 5 } }, false, "\"invalid args `title` for command `notify`: expected a string\"" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args.dump());
        auto answer = std::make_shared<CallAnswer>();
        platform::Invocation call("plugin:notification|notify", test.args, record_into(answer));
        facility.handle("notify", call, m_app);
        EXPECT_EQ(answer->answers, 1);
        EXPECT_EQ(answer->ok, test.ok);
        EXPECT_EQ(answer->json_text, test.answer);
    }

    // Without the tray icon there is nothing to show the balloon.
    m_app.manage<platform::windows::TrayIcon>(nullptr);
    auto answer = std::make_shared<CallAnswer>();
    platform::Invocation call("plugin:notification|notify", platform::Json { { "title", "t" } }, record_into(answer));
    facility.handle("notify", call, m_app);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error(), "The notification cannot be shown: the program has no tray icon");
}

}
