#!/usr/bin/env bash
# kesta's CPU in the scroll test (pty, CTS) with the trace and without it, beside the floor
# writer's, all three at the same time, each on two cores of its own; then again with the two
# kesta runs on each other's cores. On a shared machine the same build measured one run after
# another varies by up to 2x, and from one pair of cores to another by a fifth: only runs side
# by side, and on swapped cores, say what the trace and kesta cost against the floor.
#
#   bench/side-by-side.sh [BUILD_DIR [SIX CORES]]   the build's benchmark; by default the
#                                                    machine's last six cores
set -euo pipefail
build=${1:-build}
shift || true
if (($# == 6)); then
  cores=("$@")
elif (($# == 0)) && (($(nproc) >= 6)); then
  mapfile -t cores < <(seq $(($(nproc) - 6)) $(($(nproc) - 1)))
else
  echo "usage: bench/side-by-side.sh [BUILD_DIR [SIX CORES]] (six cores needed)" >&2
  exit 2
fi
bench=$build/kesta_realtime_bench
seconds=30
# The floor writer measures from its first second; kesta's scroll test comes after the
# sections before it, whose timed waits make it start about 80 s into the run, and is measured
# from 3 s in. The floor is started so that the windows fall together.
floor_after=78

# CPU share (in %) of the scroll test: run_on CORES ARGS...
run_on() {
  taskset -c "$1" "$bench" --cts-only --no-xterm --scroll-seconds "$seconds" "${@:2}" |
    awk -F'|' '/kesta CPU \(floor writer, pv\), scroll test/ { gsub(/[ %]/, "", $3); print $3 }'
}

round() {  # TRACE_CORES NO_TRACE_CORES FLOOR_CORES
  local dir
  dir=$(mktemp -d)
  run_on "$1" --only pty >"$dir/trace" &
  run_on "$2" --only pty --no-trace >"$dir/no-trace" &
  (sleep "$floor_after" && run_on "$3" --only floor >"$dir/floor") &
  wait
  awk -v t="$(cat "$dir/trace")" -v n="$(cat "$dir/no-trace")" -v f="$(cat "$dir/floor")" \
    -v c="trace on $1, no trace on $2, floor on $3" 'BEGIN {
      if (t == "" || n == "" || f == "" || f == 0) { print c ": a run gave no figure"; exit 1 }
      printf "| %s | %.2f %% | %.2f %% | %.2f %% | %.2fx | %.2fx | %+.0f %% |\n",
             c, t, n, f, t / f, n / f, 100 * (t / n - 1) }'
  rm -r "$dir"
}

echo "| cores | trace on | trace off | floor | trace on / floor | trace off / floor | the trace |"
echo "|---|---|---|---|---|---|---|"
a="${cores[0]},${cores[1]}"
b="${cores[2]},${cores[3]}"
f="${cores[4]},${cores[5]}"
round "$a" "$b" "$f"
round "$b" "$a" "$f"
