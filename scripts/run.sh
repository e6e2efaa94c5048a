#!/usr/bin/env bash
# Sets up and builds everything, then starts Quenlory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" program
exec "$top/build/quenlory"
