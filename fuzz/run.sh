#!/usr/bin/env bash
# Runs every fuzz target of BUILD for SECONDS each, all at once, and prints the executions and
# findings of each. Exits non-zero when a target found something or did not run to its end.
# Usage: fuzz/run.sh BUILD SECONDS
set -uo pipefail

BUILD=${1:?build folder}
SECONDS_EACH=${2:?seconds per target}
HERE=$(cd "$(dirname "$0")" && pwd)
TARGETS=(fuzz_position_reply fuzz_status_reply fuzz_field_text fuzz_sim_controller fuzz_command_channel)

# libFuzzer reports sanitizer errors itself; leaks count as findings too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A step of these two is a line or a bus exchange of at most 257 bytes, so these lengths hold
# many of them; longer inputs would only slow the runs down.
declare -A EXTRA=([fuzz_sim_controller]=-max_len=1024 [fuzz_command_channel]=-max_len=600)

declare -A PID
for t in "${TARGETS[@]}"; do
    work="$BUILD/fuzz-run/$t"
    rm -rf "$work/findings"
    mkdir -p "$work/corpus" "$work/findings"
    args=(-max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
          -artifact_prefix="$work/findings/")
    [ -f "$HERE/dict/$t.dict" ] && args+=(-dict="$HERE/dict/$t.dict")
    [ -n "${EXTRA[$t]:-}" ] && args+=("${EXTRA[$t]}")
    # New inputs go to the build folder's corpus; the committed seeds are only read.
    "$BUILD/$t" "${args[@]}" "$work/corpus" "$HERE/corpus/$t" >"$work/log" 2>&1 &
    PID[$t]=$!
done

status=0
printf '%-22s %15s %9s\n' target executions findings
for t in "${TARGETS[@]}"; do
    wait "${PID[$t]}"
    rc=$?
    work="$BUILD/fuzz-run/$t"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" 2>/dev/null | tail -1)
    findings=$(find "$work/findings" -type f | wc -l)
    printf '%-22s %15s %9s\n' "$t" "${runs:-?}" "$findings"
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$runs" ]; then
        status=1
        echo "  $t ended with $rc; log: $work/log" >&2
        tail -n 40 "$work/log" >&2
        find "$work/findings" -type f -exec echo "  reproducer: {}" \; >&2
    fi
done
exit $status
