#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program: Saldrevik by default,
# "./run.sh tormalune" for Tormalune, "./run.sh quenbrisk" for Quenbrisk. Only the program
# started is built, with what it links; ./test.sh builds the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-saldrevik}" in
    saldrevik) target=Saldrevik exe=build/editor/Saldrevik ;;
    tormalune) target=Tormalune exe=build/tormalune/windows/Tormalune ;;
    quenbrisk) target=Quenbrisk exe=build/quenbrisk/Quenbrisk ;;
    *) echo "usage: ./run.sh [saldrevik|tormalune|quenbrisk]" >&2; exit 2 ;;
esac
bash tools/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The list is taken whole first: grep -q would stop reading it, and the build tool, cut off,
# would fail the pipeline.
targets=$(cmake --build build --target help)
if ! grep -q "^$target:" <<<"$targets"; then
    echo "$target is not built: this checkout has no such program." >&2
    exit 1
fi
cmake --build build -j "$(nproc)" --target "$target"
exec "$exe"
