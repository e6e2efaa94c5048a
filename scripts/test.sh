#!/usr/bin/env bash
# Sets up and builds everything, then runs every test through CTest: the native tests
# (also in a sanitizer build), the page's Vitest suite, the desktop tests of the real
# program under Xvfb (two journeys also with the sanitizer build of the program) and a
# minute of fuzzing of the command table (clang, sanitizers). Fails too when a process
# that the run started is still running at its end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Every process this run starts carries this mark in its environment (the desktop tests pass
# it on), so what outlives its test is found at the end.
QUENLORY_TEST_RUN="$$-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
export QUENLORY_TEST_RUN
# The page is built and tested on the project's own Node.js (.node/), as on a machine
# without Node.js 20, so every run proves that set-up.
export QUENLORY_PROJECT_NODE=${QUENLORY_PROJECT_NODE:-1}
# The builds and test runs are the presets of CMakePresets.json.
for preset in default asan fuzz; do
    "$top/scripts/setup.sh" "$preset"
done
cd "$top"
status=0
ctest --preset default || status=1
# Each native test program once more as one process, its cases shuffled: a case must not
# depend on what another left in the process. The programs of today's sources: a build folder
# kept from before a test was renamed still holds the program of its old name.
for source in "$top"/tests/native/*_test.cpp; do
    "$top/build/tests/$(basename "$source" .cpp)" --gtest_shuffle --gtest_brief=1 || status=1
done
# The sanitizer build stops at the first report of undefined behaviour and checks for leaks,
# also at the real program's quit (the test presets' ASAN_OPTIONS and UBSAN_OPTIONS); a
# dialog's answer after WebKit's idle drop of its script context is checked there too.
ctest --preset asan || status=1
ctest --preset asan-journeys || status=1
ctest --preset fuzz || status=1

# The run's processes still running. The search runs without the mark, and this shell's own
# forks show none (it was set after the shell started).
leftovers() {
    env -u QUENLORY_TEST_RUN sh -c 'grep -lsxz "QUENLORY_TEST_RUN=$1" /proc/[0-9]*/environ | cut -d/ -f3' \
        sh "$QUENLORY_TEST_RUN" || true
}
left=$(leftovers)
echo "Processes of this run left after its tests: $(echo $left | wc -w)"
if [ -n "$left" ]; then
    ps -o pid,ppid,etime,args -p "$(echo $left | tr ' ' ,)" >&2 || true
    kill $left 2>/dev/null || true
    for _ in $(seq 50); do
        [ -z "$(leftovers)" ] && break
        sleep 0.1
    done
    left=$(leftovers)
    [ -z "$left" ] || kill -9 $left 2>/dev/null || true
    status=1
fi
exit $status
