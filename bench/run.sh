#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints its figures as Markdown tables. Each figure is a
# ratio against its floor measured in the same run, the two interleaved round by round and
# repeated; a ratio is given as its median with its spread (min-max) over the rounds.
#
#   bench/run.sh [--quick] [--folder DIR] [--report FILE]
#     --folder DIR   where the generated archives and picture folders are kept between runs
#                    (default /tmp); they are made on the first run, which takes a while
#     --quick        10,000-picture archives and fewer rounds, for a quick look
#     --report FILE  also write the tables there (default build/bench-report.md)
set -euo pipefail
cd "$(dirname "$0")/.."

folder=/tmp
quick=0
report=build/bench-report.md
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --folder) folder="$2"; shift ;;
        --report) report="$2"; shift ;;
        *) sed -n '2,10p' "$0" >&2; exit 2 ;;
    esac
    shift
done

if [ "$quick" = 1 ]; then
    count=10000 open_rounds=3 rounds=3 adds=5000 grid_rounds=3 export_each=100 build_each=100
else
    count=100000 open_rounds=3 rounds=3 adds=20000 grid_rounds=5 export_each=200 build_each=200
fi
export_count=$((8 * export_each))

bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 4 --target bench_make bench_open bench_procs bench_archive bench_build bench_editor
bin=build/bench
cache="$folder/sald-bench"
scratch="$cache/scratch"
mkdir -p "$cache"

# The archives, made once with the engine's own writers (one process per archive).
kinds=(wzl wil pak-newer pak-older vantz-pak vantz-min)
pids=()
for k in "${kinds[@]}"; do
    "$bin/bench_make" "$cache" "$count" "$k" & pids+=($!)
done
"$bin/bench_make" "$cache" "$export_count" wzl vantz-pak & pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done

size_of() { stat -c %s "$1"; }
mib() { echo "$(( $1 / 1048576 )) MiB"; }

mkdir -p "$(dirname "$report")"
exec > >(tee "$report")

head="| what | floor | time ratio: median (min-max) | CPU-time ratio | what's time | floor's time |"
line="|---|---|---|---|---|---|"
echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB," \
    "commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- engine platform ui editor quenbrisk || echo '+changes');" \
    "load average at the start $(cut -d' ' -f1-3 /proc/loadavg);" \
    "transparent huge pages: $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled)."
echo

d="$cache/$count"
echo "### Opening $count pictures in a fresh process (warm cache)"
echo
echo "$head"
echo "$line"
open_one() { # kind caption data [index]
    local kind="$1" caption="$2" data="$3" index="${4:-}"
    local files=("$data") bytes
    [ -n "$index" ] && files+=("$index")
    bytes=$(( $(size_of "$data") + ${index:+$(size_of "$index")}+0 ))
    # The files are read once first, so every run finds them in the page cache.
    cat "${files[@]}" >/dev/null
    "$bin/bench_procs" --rounds "$open_rounds" --warmup 0 --bytes "$bytes" \
        "open $caption ($(mib "$bytes"))" -- "$bin/bench_open" open "$kind" "$data" :: \
        "read into one new buffer" -- "$bin/bench_open" read "${files[@]}" :: \
        "read into one new buffer in huge pages" -- "$bin/bench_open" read-huge "${files[@]}" :: \
        "cat > /dev/null" -- cat "${files[@]}"
}
open_one wzl "WZL" "$d/a.wzl" "$d/a.wzx"
open_one wil "WIL (8-bit)" "$d/a.wil" "$d/a.wix"
open_one pak "Pak, newer layout" "$d/newer.Pak"
open_one pak "Pak, older layout (8-bit)" "$d/older.Pak"
# Tormalune's Pak and Min beside Saldrevik's Pak of the same layout and the same pictures.
open_vantz() { # caption file saldrevik-file
    local bytes
    bytes=$(size_of "$2")
    cat "$2" "$3" >/dev/null
    "$bin/bench_procs" --rounds "$open_rounds" --warmup 0 --bytes "$bytes" \
        "open $1 ($(mib "$bytes"))" -- "$bin/bench_open" open vantz "$2" :: \
        "read into one new buffer" -- "$bin/bench_open" read "$2" :: \
        "cat > /dev/null" -- cat "$2" :: \
        "TKorvelund opening the same pictures in the same layout" -- "$bin/bench_open" open pak "$3"
}
open_vantz "Tormalune Pak (TVantz)" "$d/vantz.Pak" "$d/newer.Pak"
open_vantz "Tormalune Min (TVantz, 8-bit)" "$d/vantz.Min" "$d/older.Pak"
echo

echo "### Decoding every picture"
echo
echo "$head"
echo "$line"
"$bin/bench_archive" decode wzl "$d/a.wzl" "$rounds"
"$bin/bench_archive" decode pak "$d/newer.Pak" "$rounds"
echo

echo "### Saving after one edit"
echo
echo "$head"
echo "$line"
"$bin/bench_archive" save wzl "$d/a.wzl" "$rounds" "$scratch"
"$bin/bench_archive" save wil "$d/a.wil" "$rounds" "$scratch"
"$bin/bench_archive" save pak "$d/newer.Pak" "$rounds" "$scratch"
echo

echo "### $adds Add calls in one update, then its save"
echo
echo "$head"
echo "$line"
for k in wzl pak wil; do "$bin/bench_archive" add "$k" "$adds" "$rounds" "$scratch"; done
echo

echo "### Thumbnail grid"
echo
echo "$head"
echo "$line"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.warning=false" \
    "$bin/bench_editor" grid "$d/a.wzl" "$grid_rounds" "$scratch/app"
rm -rf "$scratch"
echo

echo "### Batch export and Quenbrisk at 1, 2, 4 and 8 threads"
echo
echo "$head"
echo "$line"
"$bin/bench_editor" export saldrevik "$cache/$export_count/a.wzl" "$export_each" "$rounds" "$scratch"
"$bin/bench_editor" export tormalune "$cache/$export_count/a.wzl" "$export_each" "$rounds" "$scratch"
"$bin/bench_editor" export tormalune "$cache/$export_count/vantz.Pak" "$export_each" "$rounds" "$scratch"
"$bin/bench_build" "$cache" "$build_each" "$rounds"
rm -rf "$scratch"
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
