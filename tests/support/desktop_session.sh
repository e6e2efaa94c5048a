# What the headless desktop sessions of gnome/ and kde/ share, sourced by their scripts: the
# namespace they run in, the private buses, the portal front end with one desktop's backend,
# PipeWire and WirePlumber. DESKTOP is the backend's name: gnome or kde.

# Outside the namespace: starts "$0" again in a PID and mount namespace of its own (DIR, or a
# fresh temporary folder when DIR is empty) and exits with its status. Inside: returns.
session_enter() { # DESKTOP DIR CMD [ARG...]
    local inner desktop=$1
    inner=QUENLORY_${desktop^^}_INNER
    shift
    [ "${!inner:-}" = 1 ] && return 0
    made=0
    if [ -z "$1" ]; then
        dir=$(mktemp -d "${TMPDIR:-/tmp}/quenlory-$desktop-XXXXXX")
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
    env "$inner=1" unshare "${as_root[@]}" --pid --fork --mount-proc --kill-child=SIGKILL \
        "$0" "$dir" "$@" &
    namespace=$!
    trap 'kill -KILL $namespace 2>/dev/null' TERM INT HUP
    wait $namespace || status=$?
    [ $made = 1 ] && rm -rf "$dir"
    exit $status
}

# The session's folders in $dir and the environment that points into them; the desktop's own
# names come after.
session_folders() {
    mkdir -p "$dir/run" "$dir/home/.config" "$dir/home/.local/share" "$dir/home/.local/state" "$dir/home/.cache" \
        "$dir/log" "$dir/services" "$dir/portals" "$dir/xdg"
    chmod 700 "$dir/run"
    export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CONFIG_DIRS=$dir/xdg
    export XDG_DATA_HOME=$dir/home/.local/share XDG_STATE_HOME=$dir/home/.local/state XDG_CACHE_HOME=$dir/home/.cache
    export XDG_SESSION_TYPE=wayland
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/run/system_bus
    export XDG_DESKTOP_PORTAL_DIR=$dir/portals
    export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 LANG=C.UTF-8
    unset DISPLAY WAYLAND_DISPLAY
}

fail() {
    echo "$(basename "$0"): $1" >&2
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

# The buses' configurations and the portal's services, the front end seeing DESKTOP's backend
# (run as PROGRAM) alone; newer front ends read which to prefer from portals.conf.
session_services() { # DESKTOP PROGRAM [ARG...]
    local desktop=$1
    shift
    bus_config system "$dir/run/system_bus" "" >"$dir/system-bus.conf"
    bus_config session "$dir/run/bus" "<servicedir>$dir/services</servicedir>" >"$dir/session-bus.conf"
    service org.freedesktop.portal.Desktop /usr/libexec/xdg-desktop-portal --verbose
    service "org.freedesktop.impl.portal.desktop.$desktop" "$@"
    service org.freedesktop.impl.portal.PermissionStore /usr/libexec/xdg-permission-store
    cp "/usr/share/xdg-desktop-portal/portals/$desktop.portal" "$dir/portals/"
    mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal"
    printf '[preferred]\ndefault=%s\n' "$desktop" >"$XDG_CONFIG_HOME/xdg-desktop-portal/$desktop-portals.conf"
    cp "$XDG_CONFIG_HOME/xdg-desktop-portal/$desktop-portals.conf" "$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
}

session_buses() {
    dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile >"$dir/log/system-bus.log" 2>&1 &
    dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile >"$dir/log/session-bus.log" 2>&1 &
    wait_for '[ -S "$dir/run/bus" ] && [ -S "$dir/run/system_bus" ]'
}

# Once the compositor is up: PipeWire, WirePlumber, the compositor's NAMEs for the services,
# then DESKTOP's backend and the front end, each waited for.
session_portal() { # DESKTOP NAME...
    local desktop=$1 name line=export
    shift
    pipewire >"$dir/log/pipewire.log" 2>&1 &
    wait_for '[ -S "$dir/run/pipewire-0" ]'
    wireplumber >"$dir/log/wireplumber.log" 2>&1 &
    for name in "$@"; do line+=" $name=$(printf %q "${!name}")"; done
    printf '%s\n' "$line" >"$dir/compositor-env.new"
    mv "$dir/compositor-env.new" "$dir/compositor-env"
    start_service "org.freedesktop.impl.portal.desktop.$desktop"
    wait_for "gdbus introspect --session -d org.freedesktop.impl.portal.desktop.$desktop -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q impl.portal.ScreenCast"
    start_service org.freedesktop.portal.Desktop
    wait_for 'gdbus introspect --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop 2>/dev/null | grep -q portal.ScreenCast'
}

# Runs CMD with the session's folder in QUENLORY_<DESKTOP>_DIR and exits with its status.
session_run() { # DESKTOP CMD [ARG...]
    export "QUENLORY_${1^^}_DIR=$dir"
    shift
    status=0
    "$@" || status=$?
    exit $status
}
