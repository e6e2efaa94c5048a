#!/usr/bin/env bash
# A private headless Wayland desktop for the tests: a session bus, sway on the headless
# backend with three outputs of known colours (two side by side, one below-left of them),
# Xwayland, and with --cast also PipeWire, WirePlumber and the portal front end with the
# tests' own ScreenCast backend.
#   eval "$(tests/wayland/session.sh start DIR [--cast])"   prints the session's exports
#   tests/wayland/session.sh painted DIR                       waits until every output shows its colour
#   tests/wayland/session.sh stop DIR                          stops what start started
# Everything lives in DIR: sockets, logs, the sway configuration. Sockets are named by the
# programs inside DIR's private runtime folder, so several sessions can run at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command=$1
dir=$(realpath -m "$2")
pids=$dir/pids

stop() {
    [ -f "$pids" ] || return 0
    tac "$pids" | while read -r _ pid; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        alive=0
        while read -r _ pid; do kill -0 "$pid" 2>/dev/null && alive=1; done <"$pids"
        [ $alive = 0 ] && break
        sleep 0.1
    done
    tac "$pids" | while read -r _ pid; do kill -9 "$pid" 2>/dev/null || true; done
    rm -f "$pids"
}

# Polls a condition, 300 times a tenth of a second apart, then gives up.
wait_for() {
    for _ in $(seq 300); do
        eval "$1" && return 0
        sleep 0.1
    done
    give_up "$1"
}

# A stack that does not come up is reported with the logs of what was started, and torn down.
give_up() {
    echo "session.sh: gave up waiting for: $1" >&2
    for log in "$dir"/log/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 40 "$log"; } >&2
    done
    stop
    exit 1
}

# The session bus activates only what this folder names: nothing of the machine's own
# (notification daemons, other desktops' portal backends) can be reached from it.
bus_config() {
    mkdir -p "$dir/services"
    cat >"$dir/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$dir/run/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    # The portal front end keeps restore data in the permission store.
    printf '[D-BUS Service]\nName=org.freedesktop.impl.portal.PermissionStore\nExec=/usr/libexec/xdg-permission-store\n' \
        >"$dir/services/org.freedesktop.impl.portal.PermissionStore.service"
}

# What the portal front end reads to choose its backends, all of it the test's own: the
# portal folder (only the tests' backend in it), the desktop's name, and the portals.conf
# that newer front ends read (naming the tests' backend for every interface).
portal_pins() {
    mkdir -p "$dir/portals" "$XDG_CONFIG_HOME/xdg-desktop-portal"
    printf '[portal]\nDBusName=org.freedesktop.impl.portal.desktop.quenlorytest\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=sway\n' \
        >"$dir/portals/quenlorytest.portal"
    for conf in portals.conf sway-portals.conf; do
        printf '[preferred]\ndefault=quenlorytest\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/$conf"
    done
}

# The outputs: name, mode, position and the colour swaybg paints them in.
outputs() {
    cat <<OUTPUTS
HEADLESS-1 1280x720 0 0 c83214
HEADLESS-2 1024x768 1280 0 1e9650
HEADLESS-3 640x480 -400 768 2846c8
OUTPUTS
}

wayland_display() { basename "$(ls "$dir"/run/wayland-? | head -1)"; }

# Waits until every output shows its colour in every pixel; false when it does not.
painted() {
    # shellcheck disable=SC2046
    "$here/painted.py" $(outputs | while read -r name _ _ _ colour; do echo "$name:$colour"; done)
}

background() {
    local name=$1
    shift
    "$@" >"$dir/log/$name.log" 2>&1 &
    echo "$name $!" >>"$pids"
}

case $command in
stop)
    stop
    ;;
painted)
    export XDG_RUNTIME_DIR=$dir/run
    WAYLAND_DISPLAY=$(wayland_display)
    export WAYLAND_DISPLAY
    painted || { echo "session.sh: the outputs do not show their colours" >&2; exit 1; }
    ;;
start)
    cast=0
    [ "${3:-}" = --cast ] && cast=1
    stop
    mkdir -p "$dir/run" "$dir/home/.config" "$dir/home/.local/share" "$dir/home/.local/state" "$dir/home/.cache" "$dir/log"
    chmod 700 "$dir/run"
    export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config
    export XDG_DATA_HOME=$dir/home/.local/share XDG_STATE_HOME=$dir/home/.local/state XDG_CACHE_HOME=$dir/home/.cache
    export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
    export WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=3 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus
    # Only the session's own folders where the front end and GLib look for configuration.
    export XDG_CONFIG_DIRS=$dir/xdg XDG_DESKTOP_PORTAL_DIR=$dir/portals
    mkdir -p "$XDG_CONFIG_DIRS"
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
    # The outputs' places and colours are what the tests check against.
    {
        outputs | while read -r name mode x y colour; do
            echo "output $name resolution $mode position $x $y bg #$colour solid_color"
        done
        cat <<CONF
xwayland enable
default_border none
focus_follows_mouse no
CONF
    } >"$dir/sway.conf"
    bus_config
    background dbus dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile
    wait_for '[ -S "$dir/run/bus" ]'
    # sway refuses to run as root; in a user namespace it runs as an ordinary user.
    if [ "$(id -u)" = 0 ]; then
        background sway unshare --user --map-user=1000 --map-group=1000 sway -c "$dir/sway.conf"
    else
        background sway sway -c "$dir/sway.conf"
    fi
    wait_for 'ls "$dir"/run/wayland-? >/dev/null 2>&1 && ls "$dir"/run/sway-ipc.*.sock >/dev/null 2>&1'
    WAYLAND_DISPLAY=$(wayland_display)
    SWAYSOCK=$(ls "$dir"/run/sway-ipc.*.sock | head -1)
    export WAYLAND_DISPLAY SWAYSOCK
    wait_for '[ "$(swaymsg -t get_outputs -r 2>/dev/null | grep -c "\"name\": \"HEADLESS-")" = 3 ]'
    painted || give_up "every output to show its colour"
    dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR HOME \
        XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_SESSION_TYPE XDG_CONFIG_DIRS XDG_DESKTOP_PORTAL_DIR
    if [ $cast = 1 ]; then
        background pipewire pipewire
        wait_for '[ -S "$dir/run/pipewire-0" ]'
        background wireplumber wireplumber
        portal_pins
        background castbackend /usr/bin/python3 "$here/screencast_backend.py" "$dir/cast"
        wait_for 'gdbus introspect --session -d org.freedesktop.impl.portal.desktop.quenlorytest -o /org/freedesktop/portal/desktop >/dev/null 2>&1'
        background portal /usr/libexec/xdg-desktop-portal --verbose
        wait_for 'gdbus introspect --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q portal.ScreenCast'
    fi
    # Xwayland's display name is known only inside sway; it starts on the first X client.
    swaymsg exec 'echo "$DISPLAY" > "$XDG_RUNTIME_DIR/x11-display"' >/dev/null
    wait_for '[ -s "$dir/run/x11-display" ]'
    echo "export XWAYLAND_DISPLAY=$(cat "$dir/run/x11-display")"
    for name in XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_CURRENT_DESKTOP \
        XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SWAYSOCK XDG_CONFIG_DIRS XDG_DESKTOP_PORTAL_DIR; do
        printf 'export %s=%q\n' "$name" "${!name}"
    done
    ;;
*)
    echo "usage: session.sh start DIR [--cast] | painted DIR | stop DIR" >&2
    exit 2
    ;;
esac
