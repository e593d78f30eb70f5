#!/usr/bin/env bash
# Table engine benchmarks: makes the demo catalogs of 100,000 and 1,000,000 files with
# qbsample where they are missing, then runs bench_read (every value as text, beside
# cat) and bench_engine (filters, sorts, master moves and locates, beside sqlite3) on
# each. The machine's load is printed first: other work on the machine shows in the
# figures.
#
#   bench/run-engine.sh [BUILD_DIR] [CATALOGS_DIR]     (defaults: build, /tmp/big)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
catalogs=${2:-/tmp/big}

cmake --build "$build" --target qbsample bench_read bench_engine -j 8

for entry in 100k:100000 1m:1000000; do
  name=${entry%%:*}
  files=${entry##*:}
  dir="$catalogs/$name"
  if [ ! -f "$dir/FILES.DB" ]; then
    echo "Making the catalog of $files files in $dir ..."
    "$build/bin/qbsample" "$dir" --files "$files"
  fi
done

for name in 100k 1m; do
  dir="$catalogs/$name"
  echo
  echo "=== $dir (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  "$build/bin/bench_read" "$dir/FILES.DB"
  echo
  "$build/bin/bench_engine" "$dir"
done
