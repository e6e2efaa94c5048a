#!/usr/bin/env bash
# Sets up and builds everything, then runs every test through CTest: the native tests
# (also in a sanitizer build), the page's Vitest suite, the desktop tests of the real
# program under Xvfb and a minute of fuzzing of the command table (clang, sanitizers).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The page is built and tested on the project's own Node.js (.node/), as on a machine
# without Node.js 20, so every run proves that set-up.
export QUENLORY_PROJECT_NODE=${QUENLORY_PROJECT_NODE:-1}
"$top/scripts/setup.sh" "$top/build" -DQUENLORY_TESTS=ON -DQUENLORY_BENCH=ON
"$top/scripts/setup.sh" "$top/build-asan" -DQUENLORY_SANITIZE=ON -DQUENLORY_TESTS=ON -DQUENLORY_BENCH=OFF
"$top/scripts/setup.sh" "$top/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENLORY_FUZZ=ON -DQUENLORY_TESTS=OFF -DQUENLORY_BENCH=OFF
status=0
ctest --test-dir "$top/build" --output-on-failure -j4 || status=1
# Each native test program once more as one process, its cases shuffled: a case must not
# depend on what another left in the process.
for program in "$top"/build/tests/*_test; do
    "$program" --gtest_shuffle --gtest_brief=1 || status=1
done
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$top/build-asan" -L native --output-on-failure -j8 || status=1
# A dialog's answer after WebKit's idle drop of its script context, in the sanitizer build too.
ctest --test-dir "$top/build-asan" -R '^desktop_test_late_answer$' --output-on-failure || status=1
ctest --test-dir "$top/build-fuzz" -L fuzz --output-on-failure || status=1
exit $status
