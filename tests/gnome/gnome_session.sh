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

. "$here/../support/desktop_session.sh"
session_enter gnome "$@"

dir=$1
shift
session_folders
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
# Settings in a file of the session's own (no dconf service to start).
export GSETTINGS_BACKEND=keyfile GTK_A11Y=none

# gnome-shell's login manager code needs a system bus; nothing is started on it.
session_services gnome /usr/libexec/xdg-desktop-portal-gnome --verbose
# No welcome tour, no animations; what the caller adds comes after.
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
cat >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/shell]
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-animations=false
KEYS
[ -n "${GNOME_SETTINGS:-}" ] && printf '%s\n' "$GNOME_SETTINGS" >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

session_buses
monitors=()
for size in ${GNOME_MONITORS:-1920x1080}; do monitors+=(--virtual-monitor "$size"); done
gnome-shell --headless --wayland --no-x11 "${monitors[@]}" >"$dir/log/gnome-shell.log" 2>&1 &
echo $! >"$dir/gnome-shell.pid"
wait_for '[ -S "$dir/run/wayland-0" ] && gdbus introspect --session -d org.gnome.Mutter.ScreenCast -o /org/gnome/Mutter/ScreenCast >/dev/null 2>&1'
export WAYLAND_DISPLAY=wayland-0
session_portal gnome WAYLAND_DISPLAY
session_run gnome "$@"
