#!/usr/bin/env bash
# Sets up and builds everything, then starts Quenlory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build" -DQUENLORY_TESTS=OFF -DQUENLORY_BENCH=OFF
exec "$top/build/quenlory"
