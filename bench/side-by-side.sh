#!/usr/bin/env bash
# kesta's CPU in the scroll test (CTS used) with the trace and without it, beside the floor
# writer's and pv -L 960's, all four at the same time, each on two cores of its own; three
# rounds, the cores turned between them. On a shared machine the same build measured one run
# after another varies by up to 2x, and from one pair of cores to another by a fifth: only runs
# side by side, and on turned cores, say what the trace and kesta cost against the floor.
# The traces are written in the current directory's file system, as a user's are.
#
#   bench/side-by-side.sh [BUILD_DIR [LINE [EIGHT CORES]]]
#       LINE: pty (default), tcp or rfc2217; by default the machine's last eight cores.
#       TRACE_GZ=1 in the environment writes the trace compressed (--trace FILE.gz).
set -euo pipefail
build=${1:-build}
line=${2:-pty}
shift 2 || shift $# || true
if (($# == 8)); then
  cores=("$@")
elif (($# == 0)) && (($(nproc) >= 8)); then
  mapfile -t cores < <(seq $(($(nproc) - 8)) $(($(nproc) - 1)))
else
  echo "usage: bench/side-by-side.sh [BUILD_DIR [pty|tcp|rfc2217 [EIGHT CORES]]]" >&2
  exit 2
fi
case $line in pty | tcp | rfc2217) ;; *)
  echo "bench/side-by-side.sh: LINE is pty, tcp or rfc2217, not '$line'" >&2
  exit 2
  ;;
esac
bench=$build/kesta_realtime_bench
seconds=30
trace_form=()
[[ ${TRACE_GZ:-} == 1 ]] && trace_form=(--trace-gz)
# The floor writer and pv measure from their first second; kesta's scroll test comes after the
# sections before it, whose timed waits make it start about 80 s into the run, and is measured
# from 3 s in. The two are started so that the windows fall together.
floor_after=78

# What a run printed in a row of its table, column 3: run_on CORES ROW ARGS...
run_on() {
  taskset -c "$1" "$bench" --cts-only --no-xterm --scroll-seconds "$seconds" "${@:3}" |
    awk -F'|' -v row="$2" 'index($2, row) { gsub(/[ %]/, "", $3); print $3 }'
}
cpu_row='kesta CPU (floor writer, pv), scroll test'
trace_row='trace file bytes per byte taken, scroll test'

dir=$(mktemp -d)
trap 'rm -r "$dir"' EXIT
round() {  # ROUND TRACE_CORES NO_TRACE_CORES FLOOR_CORES PV_CORES
  local n=$1
  (taskset -c "$2" "$bench" --cts-only --no-xterm --scroll-seconds "$seconds" --only "$line" \
    "${trace_form[@]}" >"$dir/table.$n") &
  run_on "$3" "$cpu_row" --only "$line" --no-trace >"$dir/off.$n" &
  (sleep "$floor_after" && run_on "$4" "$cpu_row" --only floor >"$dir/floor.$n") &
  (sleep "$floor_after" && run_on "$5" "$cpu_row" --only pv >"$dir/pv.$n") &
  wait
  awk -F'|' -v row="$cpu_row" 'index($2, row) { gsub(/[ %]/, "", $3); print $3 }' \
    "$dir/table.$n" >"$dir/on.$n"
  awk -F'|' -v row="$trace_row" 'index($2, row) { gsub(/ /, "", $3); print $3 }' \
    "$dir/table.$n" >"$dir/bytes.$n"
  printf '%s %s %s %s %s %s\n' "$n" "$(cat "$dir/on.$n")" "$(cat "$dir/off.$n")" \
    "$(cat "$dir/floor.$n")" "$(cat "$dir/pv.$n")" "$(cat "$dir/bytes.$n")" >>"$dir/rounds"
}

a="${cores[0]},${cores[1]}"
b="${cores[2]},${cores[3]}"
c="${cores[4]},${cores[5]}"
d="${cores[6]},${cores[7]}"
round 1 "$a" "$b" "$c" "$d"
round 2 "$b" "$c" "$d" "$a"
round 3 "$c" "$d" "$a" "$b"

echo "kesta's scroll test over $line, CTS used, trace${TRACE_GZ:+ compressed}; CPU in % of a core"
echo
echo "| round | trace on | trace off | floor | pv -L 960 | on / floor | off / floor | on / pv | the trace | trace B / B |"
echo "|---|---|---|---|---|---|---|---|---|---|"
awk '{
  if ($2 == "" || $3 == "" || $4 == "" || $4 == 0 || $5 == "" || $5 == 0 || $3 == 0) {
    print "| " $1 " | a run gave no figure |"; bad = 1; next
  }
  on_f[NR] = $2 / $4; off_f[NR] = $3 / $4; on_pv[NR] = $2 / $5; own[NR] = 100 * ($2 / $3 - 1)
  bytes[NR] = $6
  printf "| %d | %.4f %% | %.4f %% | %.4f %% | %.4f %% | %.2fx | %.2fx | %.2fx | %+.0f %% | %s |\n",
         $1, $2, $3, $4, $5, on_f[NR], off_f[NR], on_pv[NR], own[NR], $6
}
function sort3(v,   i, j, t) {
  for (i = 1; i <= 3; ++i) for (j = i + 1; j <= 3; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
}
function show(name, v, unit, fmt) {
  sort3(v)
  printf "| %s | " fmt unit " | " fmt unit " to " fmt unit " |\n", name, v[2], v[1], v[3]
}
END {
  if (bad || NR != 3) exit 1
  print ""
  print "| over three rounds | median | spread |"
  print "|---|---|---|"
  show("trace on / floor", on_f, "x", "%.2f")
  show("trace off / floor", off_f, "x", "%.2f")
  show("trace on / pv -L 960", on_pv, "x", "%.2f")
  show("the trace own cost", own, " %%", "%+.0f")
  show("trace bytes per byte on the wire", bytes, "", "%.2f")
}' "$dir/rounds"
