#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program: Saldrevik by default,
# "./run.sh tormalune" for Tormalune, "./run.sh quenbrisk" for Quenbrisk.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
case "${1:-saldrevik}" in
    saldrevik) exe=build/editor/Saldrevik ;;
    tormalune) exe=build/tormalune/windows/Tormalune ;;
    quenbrisk) exe=build/quenbrisk/Quenbrisk ;;
    *) echo "usage: ./run.sh [saldrevik|tormalune|quenbrisk]" >&2; exit 2 ;;
esac
if [ ! -x "$exe" ]; then
    echo "$(basename "$exe") is not built yet: this checkout has no such program." >&2
    exit 1
fi
exec "$exe"
