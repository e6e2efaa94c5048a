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

if [ "${QUENLORY_KDE_INNER:-}" != 1 ]; then
    made=0
    if [ -z "$1" ]; then
        dir=$(mktemp -d "${TMPDIR:-/tmp}/quenlory-kde-XXXXXX")
        made=1
    else
        dir=$(realpath -m "$1")
        rm -rf "$dir"
        mkdir -p "$dir"
    fi
    shift
    as_root=()
    [ "$(id -u)" = 0 ] || as_root=(--user --map-root-user)
    status=0
    QUENLORY_KDE_INNER=1 unshare "${as_root[@]}" --pid --fork --mount-proc --kill-child=SIGKILL \
        "$0" "$dir" "$@" &
    namespace=$!
    trap 'kill -KILL $namespace 2>/dev/null' TERM INT HUP
    wait $namespace || status=$?
    [ $made = 1 ] && rm -rf "$dir"
    exit $status
fi

dir=$1
shift
mkdir -p "$dir/run" "$dir/home/.config" "$dir/home/.local/share/applications" "$dir/home/.local/state" \
    "$dir/home/.cache" "$dir/log" "$dir/services" "$dir/portals" "$dir/xdg" "$dir/bin"
chmod 700 "$dir/run"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CONFIG_DIRS=$dir/xdg
export XDG_DATA_HOME=$dir/home/.local/share XDG_STATE_HOME=$dir/home/.local/state XDG_CACHE_HOME=$dir/home/.cache
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/run/system_bus
export XDG_DESKTOP_PORTAL_DIR=$dir/portals
# KWin's screenshot D-Bus call answers the test without asking whose it is.
export LIBGL_ALWAYS_SOFTWARE=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 NO_AT_BRIDGE=1 LANG=C.UTF-8
export QT_LOGGING_RULES="kwin_screencast*=true;xdp*=true"
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "kde_session.sh: $1" >&2
    for log in "$dir"/log/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 40 "$log"; } >&2
    done
    exit 1
}
wait_for() {
    for _ in $(seq 600); do
        eval "$1" && return 0
        sleep 0.1
    done
    fail "gave up waiting for: $1"
}
bus_config() { # TYPE ADDRESS-PATH SERVICE-DIR-LINE
    cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <keep_umask/>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  $3
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
CONF
}
# A service the session bus starts on demand, once the compositor is up, logging into log/.
service() { # NAME PROGRAM [ARG...]
    local name=$1
    shift
    cat >"$dir/services/$name.service" <<SERVICE
[D-BUS Service]
Name=$name
Exec=/bin/sh -c 'while [ ! -f "$dir/compositor-env" ]; do sleep 0.1; done; . "$dir/compositor-env"; exec $* >>"$dir/log/$(basename "$1").log" 2>&1'
SERVICE
}
start_service() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.StartServiceByName "$1" 0 >/dev/null
}

bus_config system "$dir/run/system_bus" "" >"$dir/system-bus.conf"
bus_config session "$dir/run/bus" "<servicedir>$dir/services</servicedir>" >"$dir/session-bus.conf"
service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal --verbose
service org.freedesktop.impl.portal.desktop.kde "$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde | head -n 1)"
service org.freedesktop.impl.portal.PermissionStore /usr/libexec/xdg-permission-store
# The front end sees KDE's backend alone, and newer ones read which to prefer from here.
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$dir/portals/"
mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal"
printf '[preferred]\ndefault=kde\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/kde-portals.conf"
cp "$XDG_CONFIG_HOME/xdg-desktop-portal/kde-portals.conf" "$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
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

dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile >"$dir/log/system-bus.log" 2>&1 &
dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile >"$dir/log/session-bus.log" 2>&1 &
wait_for '[ -S "$dir/run/bus" ] && [ -S "$dir/run/system_bus" ]'
size=${KDE_SIZE:-1920x1080}
"$dir/bin/kwin_wayland" --virtual --width "${size%x*}" --height "${size#*x}" --output-count "${KDE_OUTPUTS:-1}" \
    --no-lockscreen --no-kactivities --socket wayland-0 >"$dir/log/kwin.log" 2>&1 &
wait_for '[ -S "$dir/run/wayland-0" ] && gdbus introspect --session -d org.kde.KWin -o /org/kde/KWin/ScreenShot2 >/dev/null 2>&1'
export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
pipewire >"$dir/log/pipewire.log" 2>&1 &
wait_for '[ -S "$dir/run/pipewire-0" ]'
wireplumber >"$dir/log/wireplumber.log" 2>&1 &
printf 'export WAYLAND_DISPLAY=%q QT_QPA_PLATFORM=wayland\n' "$WAYLAND_DISPLAY" >"$dir/compositor-env.new"
mv "$dir/compositor-env.new" "$dir/compositor-env"
start_service org.freedesktop.impl.portal.desktop.kde
wait_for 'gdbus introspect --session -d org.freedesktop.impl.portal.desktop.kde -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q impl.portal.ScreenCast'
start_service org.freedesktop.portal.Desktop
wait_for 'gdbus introspect --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q portal.ScreenCast'
export QUENLORY_KDE_DIR=$dir
status=0
"$@" || status=$?
exit $status
