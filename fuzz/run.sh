#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   fuzz/run.sh [target ...]        targets: tga hlsl shadercode (default: all)
#
# Settings, from the environment:
#   FUZZ_SECONDS  how long each target runs (default 60)
#   FUZZ_JOBS     parallel fuzzing processes per target, 1 or 2 (default 1)
#   FUZZ_BUILD    build directory (default build-fuzz in the repository)
#   FUZZ_KEEP_GOING  1: go on after a crash or timeout and collect every
#                 distinct finding (libFuzzer's fork mode), not just the first
#
# The seed corpora in fuzz/corpus are read, never written; what the fuzzer
# learns goes to $FUZZ_BUILD/corpus/<target>, and a crashing input to
# $FUZZ_BUILD/findings/<target>/ (emptied when the target runs again) with
# the sanitizer's report in the log. The script ends with status 1 when any
# target found something: check such an input in under
# tests/robustness/crashers/<target>/ with the fix.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-$root/build-fuzz}
if [ "$jobs" -gt 2 ]; then
    jobs=2
fi
if [ $# -eq 0 ]; then
    set -- tga hlsl shadercode
fi

compiler=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$compiler" ]; then
    echo "fuzz: clang++ (clang-14) is needed: apt-get install clang-14" >&2
    exit 2
fi

generator=
if command -v ninja >/dev/null 2>&1; then
    generator="-G Ninja"
fi
# shellcheck disable=SC2086
cmake -S "$root/fuzz" -B "$build" $generator -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
targets=
for target in "$@"; do
    targets="$targets fuzz_$target"
done
# shellcheck disable=SC2086
cmake --build "$build" -j "${VELMORA_JOBS:-8}" --target fuzz_make_seeds $targets
"$build/fuzz_make_seeds" "$root/fuzz/corpus"

found=0
for target in "$@"; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    # Each run starts with no findings: keep what it found before by
    # checking it in as a crasher.
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    seeds="$root/fuzz/corpus/$target"
    options=
    timeout=10
    case $target in
        hlsl)
            # The demonstration's own programs are seeds as well.
            seeds="$seeds $root/assets/shaders"
            # The compiler writes its diagnostics to standard error; that
            # is closed, and sanitizer reports go to files instead.
            options="-dict=$root/fuzz/hlsl.dict -close_fd_mask=2"
            # Macros that double their argument at every level are cut off
            # by the preprocessor's expansion limit after a fraction of a
            # second, but the instrumented build takes some 50 times longer.
            timeout=60
            ;;
    esac
    echo "fuzz: $target for ${seconds}s with $jobs job(s)"
    export ASAN_OPTIONS="log_path=$findings/sanitizer:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="log_path=$findings/sanitizer:print_stacktrace=1:${UBSAN_OPTIONS:-}"
    if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
        options="$options -fork=$jobs -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"
    else
        options="$options -jobs=$jobs -workers=$jobs"
    fi
    # shellcheck disable=SC2086
    if ! (cd "$findings" && "$build/fuzz_$target" "$corpus" $seeds $options \
            -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$findings/" >"$build/$target.log" 2>&1) ||
            ls "$findings" | grep -qE '^(crash|timeout|oom|leak)-'; then
        echo "fuzz: $target FOUND A FAULT; see $build/$target.log and $findings/" >&2
        found=1
    fi
    # In jobs mode libFuzzer's own log is fuzz-<job>.log in the findings.
    cat "$findings"/fuzz-*.log >>"$build/$target.log" 2>/dev/null || true
    grep -E "stat::number_of_executed_units|cov: " "$build/$target.log" | tail -2 || true
done
exit $found
