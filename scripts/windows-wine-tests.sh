#!/usr/bin/env bash
# Runs the Windows build's tests (CTest in <build folder>) under Wine, in a Wine prefix of the
# run's own on an X server of its own (Xvfb), with one wineserver kept for the whole run.
# Everything it starts ends with it.
#   windows-wine-tests.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
wine_dir=${QUENLORY_WINE_DIR:-/usr/lib/wine}
export QUENLORY_WINE=$wine_dir/wine64

run=$(mktemp -d "${TMPDIR:-/tmp}/quenlory-wine-XXXXXX")
xvfb_pid=
export WINEPREFIX=$run/prefix
cleanup() {
    status=$?
    set +e
    # The prefix's own wineserver ends, and with it every Wine process of the prefix.
    "$wine_dir/wineserver" -k 2>/dev/null || true
    "$wine_dir/wineserver" -w 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$run"
    exit $status
}
trap cleanup EXIT INT TERM

# Private home and folders: Wine and the tests find nothing of the machine's user.
export HOME=$run/home XDG_CONFIG_HOME=$run/home/.config XDG_DATA_HOME=$run/home/.local/share \
    XDG_CACHE_HOME=$run/home/.cache XDG_RUNTIME_DIR=$run/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# The X server picks a free display and writes its number when it is ready.
mkfifo "$run/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display" >"$run/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display_number <"$run/display" || { cat "$run/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display_number

# The Linux build's JPEG of the pattern the Windows build encodes too (windows_jpeg_test), on
# Wine's drive Z:, which is the root folder.
if [ -n "${QUENLORY_JPEG_REFERENCE_PROGRAM:-}" ]; then
    "$QUENLORY_JPEG_REFERENCE_PROGRAM" "$run/reference.jpg"
    export QUENLORY_JPEG_REFERENCE="Z:${run//\//\\}\\reference.jpg"
fi

# No Mono or Gecko: the tests need neither, and their installers would ask. No debugger: a
# crash ends the test program instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEDEBUG=${WINEDEBUG:--all}
mkdir -p "$WINEPREFIX"
"$wine_dir/wineserver" -p
"$QUENLORY_WINE" wineboot --init >"$run/wineboot.log" 2>&1
ctest --test-dir "$build" --output-on-failure "$@"
