#!/usr/bin/env bash
# Installs what is missing, then builds and tests every build of the matrix in turn:
#   build/        gcc: the programs, every test
#   build-asan/   gcc, AddressSanitizer + UndefinedBehaviorSanitizer: the programs, every test
#   build-tsan/   gcc, ThreadSanitizer: the test suites labelled "threads" (see cmake/Tests.cmake)
#   build-32/     gcc -m32 on Debian's i386 multiarch (cmake/i386-linux-gnu.cmake): as build/
#   build-clang/  clang: the programs, every test
#   build-fuzz/   clang, libFuzzer over an instrumented build: every fuzz target, a few
#                 seconds each over its seed corpus in fuzz/corpus/
# The builds other than build/ (which ./run.sh shares) keep line tables only as debug
# information (SALD_LINE_TABLES): their backtraces still name functions, files and lines.
# Each stage's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${SALD_JOBS:-$(nproc)}
timings=()
started=$SECONDS

# stage <name> <command...>: runs the command and notes how long it took.
stage() {
    local name=$1 t0=$SECONDS
    shift
    echo "=== $name"
    "$@"
    timings+=("$(printf '%-24s %6ds' "$name" $((SECONDS - t0)))")
}

configure() { # configure <folder> <cmake options...>
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 ||
        { cat "$dir/configure.log"; return 1; }
}

run_tests() { # run_tests <folder> <tests at once> <ctest options...>
    local dir=$1 at_once=$2
    shift 2
    (cd "$dir" && ctest --output-on-failure -j "$at_once" "$@")
}
# The gcc, ThreadSanitizer and clang tests run twice as many tests at once as there are jobs:
# many of them wait (for a clock step, a child process, a window) and would leave the
# processors idle. The AddressSanitizer and 32-bit tests (under qemu-user where it is used)
# keep the processors busy by themselves, and more at once made them slower.
waiting=$((jobs * 2))

mkdir -p build build-asan build-tsan build-32 build-clang build-fuzz

stage "packages" bash tools/deps.sh

stage "gcc build" configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "gcc build" cmake --build build -j "$jobs"
stage "gcc tests" run_tests build "$waiting" --timeout 600

stage "asan build" configure build-asan -DCMAKE_BUILD_TYPE=Debug -DSALD_SANITIZE=ON -DSALD_LINE_TABLES=ON
stage "asan build" cmake --build build-asan -j "$jobs"
stage "asan tests" run_tests build-asan "$jobs" --timeout 900

stage "tsan build" configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DSALD_TSAN=ON -DSALD_LINE_TABLES=ON
stage "tsan build" cmake --build build-tsan -j "$jobs" --target sald_threaded_tests
stage "tsan tests" run_tests build-tsan "$waiting" --timeout 900 -L '^threads$'

stage "32-bit build" configure build-32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALD_LINE_TABLES=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake
stage "32-bit build" cmake --build build-32 -j "$jobs"
stage "32-bit tests" run_tests build-32 "$jobs" --timeout 1200
(cd build-32 && ctest -R '^Build\.' -V | grep -E 'bit program')

stage "clang build" configure build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALD_LINE_TABLES=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage "clang build" cmake --build build-clang -j "$jobs"
stage "clang tests" run_tests build-clang "$waiting" --timeout 600

stage "fuzz build" configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALD_FUZZ=ON -DSALD_LINE_TABLES=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
stage "fuzz build" cmake --build build-fuzz -j "$jobs" --target sald_fuzz_targets
stage "fuzz runs" run_tests build-fuzz "$jobs" --timeout 300 -L '^fuzz$'

echo "=== stage times"
printf '%s\n' "${timings[@]}"
printf '%-24s %6ds\n' "all" $((SECONDS - started))
echo "All tests passed."
