#!/bin/sh
# The frame rate against the device's thread count: runs velmora-bench
# several times at each count and prints, per count, the median over the
# runs of each run's median frame rate, the spread of those medians and the
# speed-up over the first count, and the processor time per frame of all
# threads together (its growth with the count is work lost to the threads
# rather than to waiting). The load of the machine is printed before
# and after, since other work on it shifts every figure.
#
#   bench/frame/scaling.sh BENCH [RUNS] [THREAD COUNTS...] [-- BENCH OPTIONS]
#
# for example: bench/frame/scaling.sh build/bin/velmora-bench 5 1 2 4 8 15 -- --frames 300
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BENCH [RUNS] [THREAD COUNTS...] [-- BENCH OPTIONS]" >&2
    exit 2
fi
bench=$1
shift
runs=5
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    runs=$1
    shift
fi
counts=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    counts="$counts $1"
    shift
done
[ -n "$counts" ] || counts="1 2 4 8 15"
[ $# -gt 0 ] && shift

# The median of a list of numbers.
median() {
    echo "$1" | tr ' ' '\n' | grep . | sort -g | awk '
        { v[NR] = $1 }
        END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A value of the CSV record by its column name (header line, value line).
column() {
    echo "$record" | awk -F, -v name="$1" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i }
        NR == 2 && c { print $c }'
}

echo "load before: $(uptime)"
printf '%7s %5s %11s %11s %11s %11s %9s %12s\n' threads runs fps_median fps_min fps_max fps_overall speedup cpu_ms_frame
first=""
for threads in $counts; do
    medians=""
    overalls=""
    processor=""
    run=0
    while [ "$run" -lt "$runs" ]; do
        record=$("$bench" --csv --quiet --pass-rounds 0 --threads "$threads" "$@")
        medians="$medians $(column fps_median)"
        overalls="$overalls $(column fps_overall)"
        processor="$processor $(column cpu_ms_per_frame)"
        run=$((run + 1))
    done
    line=$(echo "$medians" | tr ' ' '\n' | grep . | sort -g | awk '
        { v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
              printf "%.1f %.1f %.1f", m, v[1], v[NR] }')
    overall=$(median "$overalls")
    cpu=$(median "$processor")
    median=${line%% *}
    [ -n "$first" ] || first=$median
    speedup=$(awk -v a="$median" -v b="$first" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%7s %5s %11s %11s %11s %11s %9s %12s\n' "$threads" "$runs" $line "$overall" "$speedup" "$cpu"
done
echo "load after:  $(uptime)"
