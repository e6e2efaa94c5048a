// The tray icon as a Shell_NotifyIconW icon with a hidden window of its own for its messages,
// and its menu as a popup menu shown with TrackPopupMenu.

#include "platform/tray.h"

#include "platform/windows/icon_handle.h"
#include "platform/windows/screen_gdi.h"
#include "platform/windows/text.h"
#include "platform/windows/tray_win32.h"
#include "shell/app.h"

#include <mutex>

#include <shellapi.h>

namespace platform {

namespace {

using windows::wide;

constexpr UINT ICON_ID = 1;
constexpr UINT FIRST_COMMAND = 1;

class Win32MenuItem final : public TrayMenuItem {
public:
    Win32MenuItem(std::string id, std::string text, bool enabled) : m_id(std::move(id)), m_text(std::move(text)), m_enabled(enabled) {}

    const std::string& id() const override { return m_id; }
    const std::string& text() const override { return m_text; }
    Result<void> set_text(std::string text) override
    {
        m_text = std::move(text);
        if (m_menu && !ModifyMenuW(m_menu, m_command, MF_BYCOMMAND | flags(), m_command, wide(m_text).c_str()))
            return windows::last_error();
        return {};
    }

    // Appends the item to the menu under the command number.
    Result<void> attach(HMENU menu, UINT command)
    {
        m_menu = menu;
        m_command = command;
        if (!AppendMenuW(menu, flags(), command, wide(m_text).c_str()))
            return windows::last_error();
        return {};
    }

private:
    UINT flags() const { return MF_STRING | (m_enabled ? MF_ENABLED : MF_GRAYED); }

    std::string m_id;
    std::string m_text;
    bool m_enabled;
    HMENU m_menu { nullptr };
    UINT m_command { 0 };
};

class Win32Menu final : public TrayMenu {
public:
    ~Win32Menu() override
    {
        if (m_menu)
            DestroyMenu(m_menu);
    }

    static Result<std::shared_ptr<Win32Menu>> create(std::vector<std::shared_ptr<TrayMenuItem>> items)
    {
        auto menu = std::make_shared<Win32Menu>();
        menu->m_menu = CreatePopupMenu();
        if (!menu->m_menu)
            return windows::last_error();
        UINT command = FIRST_COMMAND;
        for (auto& item : items) {
            TRY(static_cast<Win32MenuItem&>(*item).attach(menu->m_menu, command++));
            menu->m_items.push_back(item);
        }
        return menu;
    }

    HMENU handle() const { return m_menu; }
    // The item of a command number TrackPopupMenu returned.
    const TrayMenuItem* item(UINT command) const
    {
        if (command < FIRST_COMMAND || command - FIRST_COMMAND >= m_items.size())
            return nullptr;
        return m_items[command - FIRST_COMMAND].get();
    }

private:
    HMENU m_menu { nullptr };
    std::vector<std::shared_ptr<TrayMenuItem>> m_items;
};

class Win32TrayIcon final : public windows::TrayIcon {
public:
    Win32TrayIcon(std::weak_ptr<AppCore> app, TrayIconOptions options) : m_app(std::move(app)), m_options(std::move(options)) {}

    ~Win32TrayIcon() override
    {
        if (m_window) {
            NOTIFYICONDATAW data = icon_data();
            Shell_NotifyIconW(NIM_DELETE, &data);
            DestroyWindow(m_window);
        }
    }

    Result<void> create()
    {
        static std::once_flag registered;
        std::call_once(registered, [] {
            WNDCLASSW window_class {};
            window_class.lpfnWndProc = &Win32TrayIcon::window_procedure;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = windows::TRAY_WINDOW_CLASS;
            RegisterClassW(&window_class);
        });
        m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        // A top-level window, never shown: a message-only window cannot become the foreground
        // window that TrackPopupMenu needs for the menu to close when the user clicks elsewhere.
        m_window = CreateWindowExW(WS_EX_TOOLWINDOW, windows::TRAY_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0,
            nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (!m_window)
            return windows::last_error();
        m_icon = TRY(windows::icon_handle(m_options.icon));
        return add();
    }

    Result<void> show_balloon(const std::string& title, const std::string& body) override
    {
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = NIF_INFO;
        copy_text(data.szInfoTitle, title);
        copy_text(data.szInfo, body);
        data.dwInfoFlags = NIIF_INFO;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data))
            return Error("The tray icon could not show the notification");
        return {};
    }

private:
    template<std::size_t N>
    static void copy_text(wchar_t (&field)[N], const std::string& text)
    {
        std::wstring converted = wide(text);
        std::size_t length = std::min(converted.size(), N - 1);
        // Not cut inside a surrogate pair.
        if (length > 0 && length < converted.size() && converted[length - 1] >= 0xd800 && converted[length - 1] < 0xdc00)
            --length;
        converted.copy(field, length);
        field[length] = L'\0';
    }

    NOTIFYICONDATAW icon_data() const
    {
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof data;
        data.hWnd = m_window;
        data.uID = ICON_ID;
        return data;
    }

    Result<void> add()
    {
        NOTIFYICONDATAW data = icon_data();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = windows::TRAY_CALLBACK;
        data.hIcon = m_icon.get();
        copy_text(data.szTip, m_options.tooltip);
        if (!Shell_NotifyIconW(NIM_ADD, &data))
            return Error("The tray icon could not be added: the desktop has no notification area");
        return {};
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        auto* icon = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (icon && message == windows::TRAY_CALLBACK) {
            icon->on_callback(UINT(lparam));
            return 0;
        }
        if (icon && message == icon->m_taskbar_created && message != 0) {
            // The shell started again (explorer restarted): its icons are gone.
            (void)icon->add();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void on_callback(UINT mouse_message)
    {
        POINT at {};
        GetCursorPos(&at);
        auto report = [&](TrayIconEvent::Kind kind, TrayMouseButton button) {
            TrayIconEvent event;
            event.kind = kind;
            event.button = button;
            event.x = at.x;
            event.y = at.y;
            if (auto core = m_app.lock(); core && m_options.on_icon_event)
                m_options.on_icon_event(AppHandle(core), event);
        };
        switch (mouse_message) {
        case WM_LBUTTONUP:
            if (m_options.menu_on_left_click)
                show_menu(at);
            else
                report(TrayIconEvent::Kind::Click, TrayMouseButton::Left);
            break;
        case WM_LBUTTONDBLCLK:
            report(TrayIconEvent::Kind::DoubleClick, TrayMouseButton::Left);
            break;
        case WM_MBUTTONUP:
            report(TrayIconEvent::Kind::Click, TrayMouseButton::Middle);
            break;
        case WM_RBUTTONUP:
            report(TrayIconEvent::Kind::Click, TrayMouseButton::Right);
            show_menu(at);
            break;
        default:
            break;
        }
    }

    void show_menu(POINT at)
    {
        auto* menu = static_cast<Win32Menu*>(m_options.menu.get());
        if (!menu)
            return;
        SetForegroundWindow(m_window);
        UINT command = UINT(TrackPopupMenu(menu->handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_window, nullptr));
        // The menu closes on the next click elsewhere only after a message reaches the window.
        PostMessageW(m_window, WM_NULL, 0, 0);
        const TrayMenuItem* item = menu->item(command);
        if (!item || !m_options.on_menu_event)
            return;
        if (auto core = m_app.lock())
            m_options.on_menu_event(AppHandle(core), TrayMenuEvent { item->id() });
    }

    std::weak_ptr<AppCore> m_app;
    TrayIconOptions m_options;
    HWND m_window { nullptr };
    UINT m_taskbar_created { 0 };
    windows::IconHandle m_icon;
};

}

Result<std::shared_ptr<TrayMenuItem>> create_tray_menu_item(std::string id, std::string text, bool enabled)
{
    return std::make_shared<Win32MenuItem>(std::move(id), std::move(text), enabled);
}

Result<std::shared_ptr<TrayMenu>> create_tray_menu(std::vector<std::shared_ptr<TrayMenuItem>> items)
{
    return TRY(Win32Menu::create(std::move(items)));
}

Result<void> create_tray_icon(const AppHandle& app, TrayIconOptions options)
{
    // Before the process's first window: the awareness then holds for every window it makes.
    windows::become_dpi_aware();
    auto icon = std::make_shared<Win32TrayIcon>(app.weak(), std::move(options));
    TRY(icon->create());
    app.manage<windows::TrayIcon>(icon);
    return {};
}

// The notification area is part of every Windows shell: the icon, once added, is shown.
bool tray_host_present(const AppHandle& app)
{
    return app.state<windows::TrayIcon>() != nullptr;
}

}
