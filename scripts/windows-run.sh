#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator for the Windows build. The prefix, the
# X display and the kept wineserver come from scripts/windows-wine-tests.sh.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix of the test run}"
exec "${QUENLORY_WINE:-/usr/lib/wine/wine64}" "$@"
