#!/usr/bin/env bash
# A private headless GNOME Shell for the tests, with the real ScreenCast portal
# (xdg-desktop-portal with xdg-desktop-portal-gnome), PipeWire and WirePlumber, on software GL.
#   gnome_session.sh DIR CMD [ARG...]
# starts the desktop in DIR (a fresh temporary folder when DIR is empty), runs CMD inside it
# with the session's environment, and ends with CMD's exit status. Everything runs in a PID
# and mount namespace of its own whose first process is this script: when CMD ends, the
# namespace ends, and every process started in it with it. Nothing of the machine's own is
# started: both buses are private, the session bus activates only the services named here,
# and the portal front end sees only GNOME's backend.
# GNOME_MONITORS="1920x1080 1280x1024" sets the virtual monitors, side by side from the left.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${QUENLORY_GNOME_INNER:-}" != 1 ]; then
    made=0
    if [ -z "$1" ]; then
        dir=$(mktemp -d "${TMPDIR:-/tmp}/quenlory-gnome-XXXXXX")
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
    QUENLORY_GNOME_INNER=1 unshare "${as_root[@]}" --pid --fork --mount-proc --kill-child=SIGKILL \
        "$0" "$dir" "$@" &
    namespace=$!
    trap 'kill -KILL $namespace 2>/dev/null' TERM INT HUP
    wait $namespace || status=$?
    [ $made = 1 ] && rm -rf "$dir"
    exit $status
fi

dir=$1
shift
mkdir -p "$dir/run" "$dir/home/.config" "$dir/home/.local/share" "$dir/home/.local/state" "$dir/home/.cache" \
    "$dir/log" "$dir/services" "$dir/portals" "$dir/xdg"
chmod 700 "$dir/run"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CONFIG_DIRS=$dir/xdg
export XDG_DATA_HOME=$dir/home/.local/share XDG_STATE_HOME=$dir/home/.local/state XDG_CACHE_HOME=$dir/home/.cache
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/run/system_bus
# Settings in a file of the session's own (no dconf service to start).
export GSETTINGS_BACKEND=keyfile XDG_DESKTOP_PORTAL_DIR=$dir/portals
export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 GTK_A11Y=none LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "gnome_session.sh: $1" >&2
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

# gnome-shell's login manager code needs a system bus; nothing is started on it.
bus_config system "$dir/run/system_bus" "" >"$dir/system-bus.conf"
bus_config session "$dir/run/bus" "<servicedir>$dir/services</servicedir>" >"$dir/session-bus.conf"
service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal --verbose
service org.freedesktop.impl.portal.desktop.gnome /usr/libexec/xdg-desktop-portal-gnome --verbose
service org.freedesktop.impl.portal.PermissionStore /usr/libexec/xdg-permission-store
# The front end sees GNOME's backend alone, and newer ones read which to prefer from here.
cp /usr/share/xdg-desktop-portal/portals/gnome.portal "$dir/portals/"
mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal"
printf '[preferred]\ndefault=gnome\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/gnome-portals.conf"
cp "$XDG_CONFIG_HOME/xdg-desktop-portal/gnome-portals.conf" "$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
# No welcome tour, no animations; what the caller adds comes after.
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
cat >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/shell]
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false
KEYS
[ -n "${GNOME_SETTINGS:-}" ] && printf '%s\n' "$GNOME_SETTINGS" >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile >"$dir/log/system-bus.log" 2>&1 &
dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile >"$dir/log/session-bus.log" 2>&1 &
wait_for '[ -S "$dir/run/bus" ] && [ -S "$dir/run/system_bus" ]'
monitors=()
for size in ${GNOME_MONITORS:-1920x1080}; do monitors+=(--virtual-monitor "$size"); done
gnome-shell --headless --wayland --no-x11 "${monitors[@]}" >"$dir/log/gnome-shell.log" 2>&1 &
echo $! >"$dir/gnome-shell.pid"
wait_for '[ -S "$dir/run/wayland-0" ] && gdbus introspect --session -d org.gnome.Mutter.ScreenCast -o /org/gnome/Mutter/ScreenCast >/dev/null 2>&1'
export WAYLAND_DISPLAY=wayland-0
pipewire >"$dir/log/pipewire.log" 2>&1 &
wait_for '[ -S "$dir/run/pipewire-0" ]'
wireplumber >"$dir/log/wireplumber.log" 2>&1 &
printf 'export WAYLAND_DISPLAY=%q\n' "$WAYLAND_DISPLAY" >"$dir/compositor-env.new"
mv "$dir/compositor-env.new" "$dir/compositor-env"
start_service org.freedesktop.impl.portal.desktop.gnome
wait_for 'gdbus introspect --session -d org.freedesktop.impl.portal.desktop.gnome -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q impl.portal.ScreenCast'
start_service org.freedesktop.portal.Desktop
wait_for 'gdbus introspect --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q portal.ScreenCast'
export QUENLORY_GNOME_DIR=$dir
status=0
"$@" || status=$?
exit $status
