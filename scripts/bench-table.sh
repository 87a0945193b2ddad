#!/bin/sh
# velmora against Mesa's llvmpipe on the same scene: runs velmora-bench and
# velmora-gl-bench one after the other (alternately, RUNS times) at each
# thread count and size, both pinned with taskset to the same cores, and
# prints a markdown table of the median frame rates, their ratio and the
# per-pass milliseconds of each.
#
# N threads means velmora-bench --threads N (the calling thread and N - 1
# workers) and llvmpipe with LP_NUM_THREADS = N - 1 (the calling thread and
# N - 1 rasterizer threads; 0 rasterizes on the calling thread), both on
# cores FIRST .. FIRST + N - 1. --lp-threads-equal gives llvmpipe
# LP_NUM_THREADS = N instead (for N > 1), as Mesa does by default on N cores.
#
#   scripts/bench-table.sh [--frames N] [--rounds N] [--runs N] [--threads "1 2 4 8 15"]
#                          [--sizes "624x441 1920x1080"] [--first-cpu K] [--lp-threads-equal]
#                          [--bin DIR]
#
# The defaults (60 frames, 8 pass rounds, 1 run) take a couple of minutes on
# 15 cores; the figures are medians of frame times within a run and of the
# runs.
set -eu

usage() {
    sed -n '/^#   scripts/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/bin
frames=60
rounds=8
runs=1
counts="1 2 4 8 15"
sizes="624x441 1920x1080"
first_cpu=0
lp_equal=0
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) [ $# -ge 2 ] || usage; frames=$2; shift 2 ;;
        --rounds) [ $# -ge 2 ] || usage; rounds=$2; shift 2 ;;
        --runs) [ $# -ge 2 ] || usage; runs=$2; shift 2 ;;
        --threads) [ $# -ge 2 ] || usage; counts=$2; shift 2 ;;
        --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
        --first-cpu) [ $# -ge 2 ] || usage; first_cpu=$2; shift 2 ;;
        --lp-threads-equal) lp_equal=1; shift ;;
        --bin) [ $# -ge 2 ] || usage; bin=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "$0: unknown argument $1" >&2; usage ;;
    esac
done
for number in "$frames" "$rounds" "$runs" "$first_cpu" $counts; do
    case "$number" in ''|*[!0-9]*) echo "$0: not a whole number: $number" >&2; exit 2 ;; esac
done
[ "$rounds" -ge 1 ] && [ "$runs" -ge 1 ] && [ "$frames" -ge 1 ] || { echo "$0: frames, rounds and runs must be at least 1" >&2; exit 2; }
for program in velmora-bench velmora-gl-bench; do
    [ -x "$bin/$program" ] || { echo "$0: no $bin/$program (build first)" >&2; exit 1; }
done
for threads in $counts; do
    [ "$threads" -ge 1 ] && [ $((first_cpu + threads)) -le "$(nproc)" ] ||
        { echo "$0: $threads threads from core $first_cpu do not fit $(nproc) cores" >&2; exit 2; }
done
command -v taskset >/dev/null || { echo "$0: taskset (util-linux) is needed" >&2; exit 1; }

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 }
        END { if (NR == 0) print "nan"; else printf "%.4f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# From a report of either bench (the same JSON layout): the median frame
# rate, then the no-pass frame and each pass's share in milliseconds.
fps_of() { sed -n 's/.*"fps": {"overall": [0-9.]*, "median": \([0-9.]*\)}.*/\1/p' "$1"; }
bare_of() { sed -n 's/.*"no_passes_ms": \([-0-9.]*\),.*/\1/p' "$1"; }
pass_of() { sed -n "s/.*\"key\": \"$2\".*\"ms\": \([-0-9.]*\)}.*/\1/p" "$1"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cores=$(nproc)
processor=$(grep -m1 '^model name' /proc/cpuinfo 2>/dev/null | sed 's/^[^:]*: *//')
echo "velmora against llvmpipe: $($bin/velmora-bench --version), $cores cores (${processor:-unknown processor})"
echo "before: $(uptime)"
passes="depth shadow phong bump"
renderer=""
for size in $sizes; do
    for threads in $counts; do
        last=$((first_cpu + threads - 1))
        cpus=$first_cpu
        [ "$threads" -gt 1 ] && cpus="$first_cpu-$last"
        if [ "$threads" -le 1 ] || [ "$lp_equal" -eq 0 ]; then lp=$((threads - 1)); else lp=$threads; fi
        run=1
        while [ "$run" -le "$runs" ]; do
            v=$work/v-$size-$threads-$run
            g=$work/g-$size-$threads-$run
            taskset -c "$cpus" "$bin/velmora-bench" --json --quiet --no-progress --threads "$threads" \
                --size "$size" --frames "$frames" --pass-rounds "$rounds" > "$v"
            LP_NUM_THREADS=$lp taskset -c "$cpus" "$bin/velmora-gl-bench" --json --size "$size" \
                --frames "$frames" --pass-rounds "$rounds" > "$g"
            [ -n "$renderer" ] || renderer=$(sed -n 's/.*"renderer": "\([^"]*\)".*/\1/p' "$g")
            printf '.' >&2
            run=$((run + 1))
        done
    done
done
echo >&2
echo "after:  $(uptime)"
echo "llvmpipe: $renderer; LP_NUM_THREADS = $( [ "$lp_equal" -eq 1 ] && echo "threads (0 at 1 thread)" || echo "threads - 1")"
echo "settings: --frames $frames --pass-rounds $rounds, $runs run(s) each, cores from $first_cpu"
echo

# One figure (fps, bare, or a pass key) of every run at a size and count,
# one a line.
figures() {
    prefix=$1 size=$2 threads=$3 what=$4
    for file in "$work/$prefix-$size-$threads-"*; do
        case "$what" in
            fps) fps_of "$file" ;;
            bare) bare_of "$file" ;;
            *) pass_of "$file" "$what" ;;
        esac
    done
}
# Their median over the runs.
figure() { figures "$@" | median; }
# The median frame rate, and with more than one run the slowest and fastest
# run beside it.
fps_cell() {
    figures "$1" "$2" "$3" fps | sort -g | awk -v runs="$runs" '{ v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              if (runs > 1) printf "%.1f (%.1f-%.1f)\n", m, v[1], v[NR]; else printf "%.1f\n", m }'
}
passes_cell() {
    cell=$(printf '%.2f' "$(figure "$1" "$2" "$3" bare)")
    for pass in $passes; do cell="$cell / $(printf '%.2f' "$(figure "$1" "$2" "$3" "$pass")")"; done
    echo "$cell"
}

echo "| size | threads | velmora fps | llvmpipe fps | velmora / llvmpipe | velmora ms: clear / depth / shadow / phong / bump | llvmpipe ms: clear / depth / shadow / phong / bump |"
echo "| --- | ---: | ---: | ---: | ---: | --- | --- |"
for size in $sizes; do
    for threads in $counts; do
        vf=$(figure v "$size" "$threads" fps)
        gf=$(figure g "$size" "$threads" fps)
        ratio=$(awk -v a="$vf" -v b="$gf" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$size" "$threads" "$(fps_cell v "$size" "$threads")" \
            "$(fps_cell g "$size" "$threads")" "$ratio" \
            "$(passes_cell v "$size" "$threads")" "$(passes_cell g "$size" "$threads")"
    done
done
echo
echo "fps: frames per second of the median frame (the median of the runs, with the slowest and fastest run in brackets when there are several); velmora / llvmpipe: the ratio of those medians; ms: the clear-and-finish frame, then each pass's share (median frame with the pass minus median without it)."
