#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# once in build/ (all programs), once in build-asan/ (engine and platform under
# AddressSanitizer and UndefinedBehaviorSanitizer), and the Quenbrisk tests once more in
# build-tsan/ under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSALD_SANITIZE=ON -DSALD_WITH_UI=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 900)

# The drop test shows a window, which starts Qt's own threads; Qt is not built for the
# sanitizer, so it is left to the other builds.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSALD_TSAN=ON
cmake --build build-tsan -j "$jobs" --target MakeWzl_tests MainUnit_tests OutPutDlgMain_tests ExportWorker_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" --timeout 900 -R '^(MakeWzlTest|MainUnitTest|CountFiles|OutPutPlan|OutPut|ExportWorker)\.' \
    -E 'FoldersDroppedOnTheLogPane')
echo "All tests passed."
