#!/usr/bin/env bash
# A private headless KDE Plasma session for the tests: kwin_wayland on its virtual backend
# (software GL), the real ScreenCast portal (xdg-desktop-portal with xdg-desktop-portal-kde,
# fed by KWin's own screen cast protocol), PipeWire and WirePlumber.
#   kde_session.sh DIR CMD [ARG...]
# starts the desktop in DIR (a fresh temporary folder when DIR is empty), runs CMD inside it
# with the session's environment, and ends with CMD's exit status. Everything runs in a PID
# and mount namespace of its own whose first process is this script: when CMD ends, the
# namespace ends, and every process started in it with it. Nothing of the machine's own is
# started: both buses are private, the session bus activates only the services named here,
# and the portal front end sees only KDE's backend.
# KDE_OUTPUTS=2 KDE_SIZE=1920x1080 set the virtual outputs (side by side from the left);
# KDE_INPUT names the fake-input helper, given the desktop entry KWin grants that protocol by.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

. "$here/../support/desktop_session.sh"
session_enter kde "$@"

dir=$1
shift
session_folders
mkdir -p "$dir/home/.local/share/applications" "$dir/bin"
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
# KWin's screenshot D-Bus call answers the test without asking whose it is.
export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
export QT_LOGGING_RULES="kwin_screencast*=true;xdp*=true"

session_services kde "$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde | head -n 1)"
# KWin grants its fake-input protocol only to a program whose desktop entry asks for it.
if [ -n "${KDE_INPUT:-}" ]; then
    printf '[Desktop Entry]\nType=Application\nName=Test input\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
        "$KDE_INPUT" >"$XDG_DATA_HOME/applications/quenlory-test-input.desktop"
fi
# KWin finds those desktop entries through KService, which reads applications by the menu.
mkdir -p "$dir/xdg/menus"
cp /etc/xdg/menus/*applications.menu "$dir/xdg/menus/"
# /usr/bin/kwin_wayland carries a file capability (cap_sys_resource) that a namespace's
# bounding set may lack, and exec then fails; a copy carries none.
cp /usr/bin/kwin_wayland "$dir/bin/kwin_wayland"

session_buses
size=${KDE_SIZE:-1920x1080}
"$dir/bin/kwin_wayland" --virtual --width "${size%x*}" --height "${size#*x}" --output-count "${KDE_OUTPUTS:-1}" \
    --no-lockscreen --no-kactivities --socket wayland-0 >"$dir/log/kwin.log" 2>&1 &
wait_for '[ -S "$dir/run/wayland-0" ] && gdbus introspect --session -d org.kde.KWin -o /org/kde/KWin/ScreenShot2 >/dev/null 2>&1'
export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
session_portal kde WAYLAND_DISPLAY QT_QPA_PLATFORM
session_run kde "$@"
