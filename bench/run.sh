#!/usr/bin/env bash
# Runs every benchmark of bench/ and prints its figures as Markdown tables. Each figure is a
# ratio against its floor measured in the same run, the two interleaved round by round and
# repeated; a ratio is given as its median with its spread (min-max) over the rounds.
#
#   bench/run.sh [--quick] [--open-spread | --export] [--export-counts LIST] [--folder DIR]
#                [--report FILE]
#     --folder DIR   where the generated archives and picture folders are kept between runs
#                    (default /tmp); they are made on the first run, which takes a while
#     --quick        10,000-picture archives and fewer rounds, for a quick look
#     --open-spread  only the opening in fresh processes (a few minutes)
#     --export       only both editors' batch export: per picture at several picture counts
#                    and per thread against independent threads (BMP and PNG)
#     --export-counts LIST  the picture counts of the export per picture (default
#                    1000,10000,100000; with --quick 1000,4000)
#     --report FILE  also write the tables there (default build/bench-report.md)
set -euo pipefail
cd "$(dirname "$0")/.."

folder=/tmp
quick=0
only_open=0
only_export=0
export_counts=
report=build/bench-report.md
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --open-spread) only_open=1 ;;
        --export) only_export=1 ;;
        --export-counts) export_counts="$2"; shift ;;
        --folder) folder="$2"; shift ;;
        --report) report="$2"; shift ;;
        *) sed -n '2,16p' "$0" >&2; exit 2 ;;
    esac
    shift
done

if [ "$quick" = 1 ]; then
    count=10000 open_rounds=10 rounds=3 adds=5000 grid_rounds=3 export_each=100 build_each=100
    : "${export_counts:=1000,4000}"
else
    count=100000 open_rounds=10 rounds=3 adds=20000 grid_rounds=5 export_each=200 build_each=200
    : "${export_counts:=1000,10000,100000}"
fi
export_count=$((8 * export_each))
# The export per picture reads archives of small pictures (about 32 x 32: the cost measured is
# per file) of as many pictures as the largest count.
scale_side=32
scale_count=$(tr ',' '\n' <<<"$export_counts" | sort -n | tail -1)

bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$only_open" = 1 ]; then
    cmake --build build -j 4 --target bench_make bench_open bench_procs
elif [ "$only_export" = 1 ]; then
    cmake --build build -j 4 --target bench_make bench_editor
else
    cmake --build build -j 4 --target bench_make bench_open bench_procs bench_archive bench_build bench_editor
fi
bin=build/bench
cache="$folder/sald-bench"
scratch="$cache/scratch"
mkdir -p "$cache"

# The archives, made once with the engine's own writers (one process per archive).
kinds=(wzl wil pak-newer pak-older vantz-pak vantz-min)
pids=()
if [ "$only_export" = 0 ]; then
    for k in "${kinds[@]}"; do
        "$bin/bench_make" "$cache" "$count" "$k" & pids+=($!)
    done
fi
if [ "$only_open" = 0 ]; then
    "$bin/bench_make" "$cache" "$export_count" wzl pak-newer vantz-pak & pids+=($!)
    "$bin/bench_make" --side "$scale_side" "$cache" "$scale_count" wzl pak-newer vantz-pak &
    pids+=($!)
fi
for p in "${pids[@]}"; do wait "$p"; done

size_of() { stat -c %s "$1"; }
thp() { sed 's/.*\[\(.*\)\].*/\1/' "/sys/kernel/mm/transparent_hugepage/$1"; }
mib() { echo "$(( $1 / 1048576 )) MiB"; }

mkdir -p "$(dirname "$report")"
exec > >(tee "$report")

head="| what | floor | time ratio: median (min-max) | CPU-time ratio | what's time | floor's time |"
line="|---|---|---|---|---|---|"
echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB," \
    "commit $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- engine platform ui editor tormalune quenbrisk || echo '+changes');" \
    "load average at the start $(cut -d' ' -f1-3 /proc/loadavg);" \
    "transparent huge pages: $(thp enabled), defrag $(thp defrag)."
echo

# Both editors' batch export: per picture at the picture counts (one worker, then the workers
# the dialog starts), and per thread against independent threads, BMP and PNG. Each case is an
# editor and the archive it opens: Saldrevik a WZL and its Pak (TKorvelund), Tormalune the same
# WZL and its own Pak (TVantz) of the same pictures.
export_tables() {
    local s="$cache/$scale_count-side$scale_side" e="$cache/$export_count"
    echo "### Batch export of both editors"
    echo
    echo "Export folders under $scratch; each is removed after its export" \
        "(its size is in the tables); free disk space at the start: $(df -h --output=avail "$cache" | tail -1 | tr -d ' ')."
    echo
    for workers in one dialog; do
        "$bin/bench_editor" scale "$workers" "$rounds" "$scratch" "$export_counts" bmp \
            saldrevik "$s/a.wzl" saldrevik "$s/newer.Pak" tormalune "$s/a.wzl" tormalune "$s/vantz.Pak"
    done
    "$bin/bench_editor" threads "$export_each" "$rounds" "$scratch" bmp,png \
        saldrevik "$e/a.wzl" tormalune "$e/a.wzl" saldrevik "$e/newer.Pak" tormalune "$e/vantz.Pak"
    rm -rf "$scratch"
}
if [ "$only_export" = 1 ]; then
    export_tables
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
    exit 0
fi

d="$cache/$count"
# Every archive of the run is read first, so that the page cache holds all of them (several
# times any one archive) while the openings run.
cat "$d"/a.wzl "$d"/a.wzx "$d"/a.wil "$d"/a.wix "$d"/*.Pak "$d"/*.Min >/dev/null
cached=$(awk '/^Cached:/ {printf "%.1f", $2 / 1048576}' /proc/meminfo)
free_now=$(awk '/^MemFree:/ {printf "%.1f", $2 / 1048576}' /proc/meminfo)
archives=$(du -cb "$d"/a.wzl "$d"/a.wzx "$d"/a.wil "$d"/a.wix "$d"/*.Pak "$d"/*.Min |
    awk 'END {printf "%.1f", $1 / 1073741824}')
echo "### Opening $count pictures in fresh processes (warm cache)"
echo
echo "Every command runs $open_rounds times, each time in a fresh process, interleaved round by" \
    "round. The floor is reading the files into one new buffer of their size (4 KiB pages)." \
    "Goals: the slowest within 1.5x of the median, the median within 1.3x of the floor, the" \
    "peak memory within 1.2x of the files. Page cache $cached GiB (the archives of the run:" \
    "$archives GiB), free memory $free_now GiB."
echo
echo "| what | median | slowest | slowest / median | CPU: slowest / median | median / floor | CPU: median / floor | peak memory / files | huge pages faulted / fallen back / compaction stalls (machine) | goals |"
echo "|---|---|---|---|---|---|---|---|---|---|"
open_spread() { # caption kind files... [:: extra label -- command...]
    local caption="$1" kind="$2" files=() bytes=0 f
    shift 2
    while [ $# -gt 0 ] && [ "$1" != "::" ]; do files+=("$1"); shift; done
    for f in "${files[@]}"; do bytes=$((bytes + $(size_of "$f"))); done
    cat "${files[@]}" >/dev/null
    "$bin/bench_procs" --spread --rounds "$open_rounds" --warmup 1 --bytes "$bytes" \
        "read $caption into one new buffer" -- "$bin/bench_open" read "${files[@]}" :: \
        "open $caption ($(mib "$bytes"))" -- "$bin/bench_open" open "$kind" "${files[0]}" :: \
        "open $caption, huge pages off for the process" -- \
            "$bin/bench_open" open-small "$kind" "${files[0]}" :: \
        "read it into one new buffer in huge pages" -- "$bin/bench_open" read-huge "${files[@]}" :: \
        "cat > /dev/null" -- cat "${files[@]}" "$@"
}
open_spread "WZL" wzl "$d/a.wzl" "$d/a.wzx"
open_spread "WIL (8-bit)" wil "$d/a.wil" "$d/a.wix"
open_spread "Pak, newer layout" pak "$d/newer.Pak"
open_spread "Pak, older layout (8-bit)" pak "$d/older.Pak"
# Tormalune's Pak and Min beside Saldrevik's Pak of the same layout and the same pictures.
open_spread "Tormalune Pak (TVantz)" vantz "$d/vantz.Pak" :: \
    "TKorvelund opening the same pictures in the same layout" -- \
    "$bin/bench_open" open pak "$d/newer.Pak"
open_spread "Tormalune Min (TVantz, 8-bit)" vantz "$d/vantz.Min" :: \
    "TKorvelund opening the same pictures in the same layout" -- \
    "$bin/bench_open" open pak "$d/older.Pak"
echo

if [ "$only_open" = 1 ]; then
    echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
    exit 0
fi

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

echo "### Offset edits in place"
echo
echo "$head"
echo "$line"
"$bin/bench_archive" offsets wzl "$d/a.wzl" 20000 "$rounds" "$scratch"
"$bin/bench_archive" offsets wil "$d/a.wil" 20000 "$rounds" "$scratch"
"$bin/bench_archive" offsets pak "$d/newer.Pak" 20000 "$rounds" "$scratch"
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

export_tables
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
