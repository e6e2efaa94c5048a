// The tray's menu and icon handlers over the real menu items, and create_tray's failures.
// The bus side (registration, properties, menu layout, clicks from a host) is exercised
// against the real program in tests/desktop/test_tray.py.

#include "tray.h"

#include "bridge.h"
#include "engine/app_state.h"
#include "engine/commands.h"
#include "platform/web_assets.h"
#include "support/call_answer.h"
#include "support/recording_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The page's files as the program embeds them; here just the icon, or nothing.
namespace {

constexpr unsigned char ICON_SVG[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#007AFF"/></svg>)";
std::vector<platform::WebAsset> page_files;

void page_with_icon()
{
    page_files = { { "/assets/icon-Ab1_x.svg", "image/svg+xml", { ICON_SVG, sizeof ICON_SVG - 1 } } };
}

}

const std::vector<platform::WebAsset>& platform::web_assets() { return page_files; }

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core->main_window = std::make_unique<RecordingWindow>("main");
        app.manage(state);
        // What create_tray builds, without the bus: the item it stores in AppState.
        toggle = platform::create_tray_menu_item("toggle", TRAY_LABEL_PAUSE, true).release_value();
        attach_toggle_item(*state, toggle);
    }

    void choose(const std::string& id) { handle_tray_menu_event(app, platform::TrayMenuEvent { id }); }

    std::shared_ptr<RecordingApp> core { std::make_shared<RecordingApp>() };
    platform::AppHandle app { core };
    std::shared_ptr<AppState> state { std::make_shared<AppState>() };
    std::shared_ptr<platform::TrayMenuItem> toggle;
};

}

TEST_F(TrayTest, ToggleTwicePausesThenResumesAndTellsThePage)
{
    choose("toggle");
    EXPECT_TRUE(state->is_paused->load());
    EXPECT_EQ(toggle->text(), "恢复记录");
    choose("toggle");
    EXPECT_FALSE(state->is_paused->load());
    EXPECT_EQ(toggle->text(), "暂停记录");
    std::vector<std::pair<std::string, platform::Json>> expected = { { "pause-state-changed", true }, { "pause-state-changed", false } };
    EXPECT_EQ(core->emitted(), expected);
}

// A tray item whose host went away: every relabel fails.
class FailingTrayItem final : public platform::TrayMenuItem {
public:
    const std::string& id() const override { return m_id; }
    const std::string& text() const override { return m_text; }
    Result<void> set_text(std::string text) override
    {
        labels.push_back(std::move(text));
        return Error("tray went away");
    }

    std::vector<std::string> labels;

private:
    std::string m_id { "toggle" };
    std::string m_text { "暂停记录" };
};

TEST_F(TrayTest, LabelsNameWhatTheItemWouldDo)
{
    EXPECT_STREQ(toggle_label(false), "暂停记录");
    EXPECT_STREQ(toggle_label(true), "恢复记录");
}

TEST_F(TrayTest, AFailedRelabelChangesNothingElse)
{
    auto failing = std::make_shared<FailingTrayItem>();
    attach_toggle_item(*state, failing);
    choose("toggle");
    choose("toggle");
    EXPECT_FALSE(state->is_paused->load());
    EXPECT_EQ(failing->labels, (std::vector<std::string> { "恢复记录", "暂停记录" }));
    EXPECT_EQ(core->emitted().size(), 2u);
}

TEST_F(TrayTest, PageAndTrayShareTheToggle)
{
    auto answer = std::make_shared<CallAnswer>();
    platform::Invocation call("toggle_pause", platform::Json::object(), record_into(answer));
    ASSERT_TRUE(dispatch_command(call, app));
    EXPECT_EQ(answer->json_text, "true");
    EXPECT_EQ(toggle->text(), "恢复记录");
    choose("toggle");
    EXPECT_FALSE(state->is_paused->load());
    EXPECT_EQ(toggle->text(), "暂停记录");
}

TEST_F(TrayTest, OpenShowsAndFocusesTheMainWindow)
{
    core->main_window->visible = false;
    choose("open");
    EXPECT_EQ(core->main_window->calls, (std::vector<std::string> { "show", "focus" }));
    EXPECT_TRUE(core->main_window->visible);

    auto window = std::move(core->main_window);
    choose("open");
    EXPECT_EQ(window->calls.size(), 2u);
}

TEST_F(TrayTest, QuitAsksForExitCodeZeroAndOtherIdsDoNothing)
{
    for (std::string id : { "Quit", "toggle ", "", "main_tray" })
        choose(id);
    EXPECT_TRUE(core->exit_codes().empty());
    EXPECT_TRUE(core->emitted().empty());
    EXPECT_TRUE(core->main_window->calls.empty());
    EXPECT_FALSE(state->is_paused->load());

    core->main_window->visible = false;
    choose("quit");
    EXPECT_EQ(core->exit_codes(), std::vector<int> { 0 });
}

TEST_F(TrayTest, OnlyAReleasedLeftClickOpensTheWindow)
{
    using Kind = platform::TrayIconEvent::Kind;
    using Button = platform::TrayMouseButton;
    using State = platform::TrayButtonState;
    struct Row {
        Kind kind;
        Button button;
        State button_state;
        bool opens;
    };
    const Row rows[] = {
        { Kind::Click, Button::Left, State::Up, true },
        { Kind::Click, Button::Left, State::Down, false },
        { Kind::Click, Button::Right, State::Up, false },
        { Kind::Click, Button::Middle, State::Up, false },
        { Kind::DoubleClick, Button::Left, State::Up, false },
        { Kind::Enter, Button::Left, State::Up, false },
        { Kind::Move, Button::Left, State::Up, false },
        { Kind::Leave, Button::Left, State::Up, false },
    };
    for (const auto& row : rows) {
        core->main_window->calls.clear();
        platform::TrayIconEvent event;
        event.kind = row.kind;
        event.button = row.button;
        event.button_state = row.button_state;
        handle_tray_icon_event(app, event);
        EXPECT_EQ(core->main_window->calls.size(), row.opens ? 2u : 0u) << static_cast<int>(row.kind) << " " << static_cast<int>(row.button);
    }
}

TEST(CreateTray, WithoutASessionBusFailsNamingIt)
{
    page_with_icon();
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenlory-test-bus", 1);
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    auto state = std::make_shared<AppState>();
    app.manage(state);

    auto created = create_tray(app);
    ASSERT_TRUE(created.is_error());
    EXPECT_TRUE(created.error().message().starts_with("Failed to connect to the D-Bus session bus for the tray icon: "))
        << created.error().message();
    // The menu was built before the icon: the toggle item is attached, and the page's
    // toggle still works.
    EXPECT_TRUE(state->show_pause_state);
    EXPECT_TRUE(engine::toggle_pause(app, *state));
}

TEST(CreateTray, WithoutAnIconFailsNamingIt)
{
    page_files.clear();
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    app.manage(std::make_shared<AppState>());
    auto created = create_tray(app);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "The program has no window icon: the page carries no icon SVG");
}

TEST(ProgramIcon, RendersThePagesIconAtTheAskedSize)
{
    page_with_icon();
    auto icon = platform::program_icon(32);
    ASSERT_FALSE(icon.is_error()) << icon.error().message();
    EXPECT_EQ(icon.value().width, 32);
    EXPECT_EQ(icon.value().height, 32);
    ASSERT_EQ(icon.value().rgba.size(), 32u * 32 * 4);
    // #007AFF, opaque, in the middle.
    const std::uint8_t* middle = icon.value().rgba.data() + (16 * 32 + 16) * 4;
    EXPECT_EQ(std::vector<int>(middle, middle + 4), (std::vector<int> { 0x00, 0x7A, 0xFF, 0xFF }));
}
