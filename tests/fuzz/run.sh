#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz and runs them on their seeds for a
# bounded time, shared out evenly, one harness to a core. Fails on any crash, leak, undefined
# behaviour, time-out or memory blow-up; the input that did it is left in build-fuzz/artifacts/.
#
#   tests/fuzz/run.sh [SECONDS] [HARNESS...]     (SECONDS for them all, default 180; each gets
#                                                 its share, and never less than 5)
set -euo pipefail
cd "$(dirname "$0")/../.."

total=${1:-180}
shift || true
build=build-fuzz
jobs=$(nproc)
((jobs > 6)) && jobs=6

cc=clang-14 cxx=clang++-14
command -v "$cxx" >/dev/null || { cc=clang cxx=clang++; }
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTA_FUZZ=ON \
  >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for exe in "$build"/tests/fuzz/fuzz_*; do harnesses+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi

# A new harness shares the time the others had, so that CI's time stays as it was.
seconds=$((total / ${#harnesses[@]}))
((seconds < 5)) && seconds=5

seeds=$build/seeds
rm -rf "$seeds"
"$build"/tests/fuzz/make_seeds data "$seeds"
mkdir -p "$build/artifacts"

fuzz() {  # NAME: prints what it found in one go, as the harnesses run side by side
  local name=$1 corpus=$build/corpus/$1 log=$build/fuzz_$1.log
  # The corpus grows from run to run on one machine; the seeds are always added.
  mkdir -p "$corpus"
  if ! "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/${name}-" "$corpus" "$seeds/$name" >"$log" 2>&1; then
    echo "fuzz: $name FAILED; the last lines of $log:"$'\n'"$(tail -n 40 "$log")"
    return 1
  fi
  echo "fuzz: $name for ${seconds}s"$'\n'"$(grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$log" |
    sed "s/^/fuzz: $name /")"
}

export build seconds seeds
export -f fuzz
if ! printf '%s\0' "${harnesses[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'fuzz "$1"' fuzz; then
  echo "fuzz: failed"
  exit 1
fi
echo "fuzz: ${#harnesses[@]} passed, 0 failed"
