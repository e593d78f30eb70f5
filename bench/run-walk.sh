#!/usr/bin/env bash
# Times the file iterator against find(1): builds a tree of 200,000 files (200 folders
# of 1,000 files, two levels deep, 25 of them named like "target.zip" in mixed case) in
# a temporary folder, runs bench_walk on it and removes it again.
#
# usage: bench/run-walk.sh [BUILD_DIR] [RUNS]     (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target bench_walk -j 8

tree=$(mktemp -d "${TMPDIR:-/tmp}/qb-walk.XXXXXX")
trap 'rm -rf "$tree"' EXIT

echo "Building a tree of 200,000 files in $tree ..."
names=(Target.ZIP target.zip TARGET.zip tArGeT.Zip target.ZIP)
n=0
for top in $(seq -w 0 19); do
  for sub in $(seq -w 0 9); do
    dir="$tree/pkg$top/lib$sub"
    mkdir -p "$dir"
    (cd "$dir" && touch unit{000..999}.pas)
    # Every eighth folder holds one copy of the sought file in place of a unit.
    if [ $(( (10#$top * 10 + 10#$sub) % 8 )) -eq 0 ]; then
      mv "$dir/unit500.pas" "$dir/${names[$(( n % ${#names[@]} ))]}"
      n=$((n + 1))
    fi
  done
done
echo "$(find "$tree" -type f | wc -l) files, $n named like target.zip"

"$build/bin/bench_walk" "$tree" target.zip "$runs"
