#!/usr/bin/env bash
# The speed figures where the user waits, each beside its peer in the same run:
# makes demo catalogs of 100,000, 300,000 and 1,000,000 files with qbsample where they
# are missing (CATALOGS/<name>/DB, so that each folder is also a program home), runs
# the benchmarks on them and prints their goal rows as one table: the work, ours, the
# peer's, the ratio, the goal and whether it is met. Every figure is a median of
# several runs; the machine's load is printed, as other work shows in the figures.
#
#   bench/run-all.sh [BUILD_DIR] [CATALOGS]    (defaults: build/release, /tmp/qb-bench)
#
# The peers: sqlite3 on a copy of the same rows (filters, sorts, moves), cat (reading),
# a separate minimal Qt program (start-up), grep -c -i (find, through bench_tools).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
catalogs=${2:-/tmp/qb-bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target qbsample bench_read bench_engine bench_startup \
  bench_minimal_qt bench_grid bench_tools -j 6

sizes="100k:100000 300k:300000 1m:1000000"
for entry in $sizes; do
  name=${entry%%:*}
  files=${entry##*:}
  dir="$catalogs/$name/DB"
  if [ ! -f "$dir/FILES.DB" ]; then
    echo "Making the catalog of $files files in $dir ..."
    "$build/bin/qbsample" "$dir" --files "$files"
  fi
done

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
# Runs a benchmark, shows its whole output and keeps its goal rows ("| ..." lines)
# labelled with the catalog, or only those matching $3 when given.
run() {
  local label=$1 filter=$2
  shift 2
  local output
  output=$("$@" 2>&1) || { echo "$output"; echo "run-all: $1 failed" >&2; exit 1; }
  echo "$output"
  echo "$output" | grep '^| ' | grep -v '^| work ' | grep -e "$filter" \
    | sed "s/^| /| $label | /" >>"$rows" || true
}

for name in 100k 1m; do
  home="$catalogs/$name"
  echo
  echo "=== $home (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  run "$name" '' "$build/bin/bench_read" "$home/DB/FILES.DB"
  echo
  run "$name" '' "$build/bin/bench_engine" --sqlite-locate-seconds 5 "$home/DB"
  echo
  run "$name" '' "$build/bin/bench_startup" 7 "$home"
  echo
  run "$name" '' "$build/bin/bench_grid" --catalog "$home/DB" 1000
done

echo
echo "=== $catalogs/300k: the OR of 3,000 comparisons (load average $(cut -d' ' -f1-3 /proc/loadavg))"
run 300k 'OR of ' "$build/bin/bench_engine" --sqlite-locate-seconds 1 "$catalogs/300k/DB"

echo
echo "=== find (bench_tools makes its own catalogs of 100,000 and 1,000,000 files)"
run find '' "$build/bin/bench_tools" --only find 100000 1000000

echo
echo "=== All goal rows (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "| catalog | work | ours | peer | ratio | goal | verdict |"
echo "|---|---|---|---|---|---|---|"
cat "$rows"
