// The tray's menu and icon handlers over the real menu items, and create_tray's failures.
// The bus side (registration, properties, menu layout, clicks from a host) is exercised
// against the real program in tests/desktop/test_tray.py.

#include "tray.h"

#include "bridge.h"
#include "engine/app_state.h"
#include "engine/commands.h"
#include "platform/icon.h"
#include "platform/web_assets.h"
#include "support/call_answer.h"
#include "support/recording_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The icon pictures as the program embeds them: a 16 px #007AFF square and a 64 px #FF3B30
// one (or nothing). No page is served here.
namespace {

constexpr unsigned char BLUE_16_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0xf3, 0xff,
    0x61, 0x00, 0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0xa8, 0xfa, 0xff,
    0x9f, 0x22, 0x3c, 0x6a, 0xc0, 0xa8, 0x01, 0xa3, 0x06, 0x0c, 0x17, 0x03, 0x00, 0x4e, 0x2e, 0x78,
    0x1f, 0x9b, 0x12, 0xd2, 0x55, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82
};
constexpr unsigned char RED_64_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x08, 0x06, 0x00, 0x00, 0x00, 0xaa, 0x69, 0x71,
    0xde, 0x00, 0x00, 0x00, 0x65, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xd0, 0x31, 0x11, 0x00,
    0x00, 0x08, 0x04, 0x20, 0x23, 0xb9, 0xdb, 0x3f, 0xd7, 0x9b, 0xc3, 0x93, 0x81, 0x02, 0x54, 0xa6,
    0xf3, 0x59, 0x09, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20,
    0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08,
    0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02,
    0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0xf7, 0x2d, 0x32, 0xd5, 0x92, 0x3b, 0x65, 0x88,
    0x60, 0xf4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82
};
constexpr unsigned char NOT_A_PNG[] = "not a picture";
std::vector<platform::WebAsset> icon_files;

platform::WebAsset picture(std::string_view path, std::span<const unsigned char> bytes)
{
    return { path, "image/png", bytes };
}

void program_with_icon()
{
    icon_files = { picture("/quenlory-16.png", BLUE_16_PNG) };
}

}

const std::vector<platform::WebAsset>& platform::program_icon_files() { return icon_files; }
const std::vector<platform::WebAsset>& platform::web_assets()
{
    static const std::vector<platform::WebAsset> none;
    return none;
}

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
    program_with_icon();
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
    icon_files.clear();
    auto core = std::make_shared<RecordingApp>();
    platform::AppHandle app(core);
    app.manage(std::make_shared<AppState>());
    auto created = create_tray(app);
    ASSERT_TRUE(created.is_error());
    EXPECT_EQ(created.error().message(), "The program has no window icon: the program carries no icon picture");
}

// The colour in the middle of the icon of size_px, opaque or not.
std::vector<int> middle_of_icon(int size_px)
{
    auto icon = platform::program_icon(size_px);
    if (icon.is_error())
        return { -1 };
    const auto& image = icon.value();
    if (image.width != size_px || image.height != size_px || image.rgba.size() != std::size_t(size_px) * size_px * 4)
        return { -2 };
    const std::uint8_t* middle = image.rgba.data() + (size_px / 2 * size_px + size_px / 2) * 4;
    return std::vector<int>(middle, middle + 4);
}

TEST(ProgramIcon, RendersTheBuiltPictureAtTheAskedSize)
{
    program_with_icon();
    // #007AFF, opaque, in the middle: scaled up from 16 px, and at its own size.
    EXPECT_EQ(middle_of_icon(32), (std::vector<int> { 0x00, 0x7A, 0xFF, 0xFF }));
    EXPECT_EQ(middle_of_icon(16), (std::vector<int> { 0x00, 0x7A, 0xFF, 0xFF }));
}

TEST(ProgramIcon, TakesTheExactOrNextLargerPicture)
{
    const std::vector<int> blue { 0x00, 0x7A, 0xFF, 0xFF };
    const std::vector<int> red { 0xFF, 0x3B, 0x30, 0xFF };
    icon_files = {
        picture("/quenlory-64.png", RED_64_PNG),
        picture("/quenlory-16.png", BLUE_16_PNG),
        // Not named as a picture of one size: never chosen.
        picture("/quenlory-24x.png", NOT_A_PNG),
        picture("/quenlory-.png", NOT_A_PNG),
        picture("/icon-24.png", NOT_A_PNG),
    };
    struct Row {
        int size_px;
        std::vector<int> middle;
    };
    const Row rows[] = {
        { 8, blue }, // the smallest larger
        { 16, blue }, // its own size
        { 24, red }, // the next larger, scaled down
        { 64, red },
        { 200, red }, // none larger: the largest, scaled up
    };
    for (const auto& row : rows)
        EXPECT_EQ(middle_of_icon(row.size_px), row.middle) << row.size_px;
}

TEST(ProgramIcon, ADamagedPictureFailsNamingIt)
{
    icon_files = { picture("/quenlory-32.png", NOT_A_PNG) };
    auto icon = platform::program_icon(32);
    ASSERT_TRUE(icon.is_error());
    EXPECT_TRUE(icon.error().message().starts_with("The program has no window icon: ")) << icon.error().message();
    EXPECT_GT(icon.error().message().size(), std::string_view("The program has no window icon: ").size());
}
