#!/usr/bin/env bash
# Fetch benchmark: makes a 200 MB file, serves it with `python3 -m http.server` on a
# free loopback port, runs bench_fetch (THTTP beside curl) on it and stops the server.
#
#   bench/run-fetch.sh [BUILD_DIR] [SIZE_MB]     (defaults: build, 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mb=${2:-200}
bin="$build/bin/bench_fetch"
if [ ! -x "$bin" ]; then
  echo "missing $bin: build first (cmake --build $build --target bench_fetch)" >&2
  exit 2
fi

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/site"
head -c "${size_mb}M" /dev/urandom > "$work/site/file.bin"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >/dev/null 2>&1 &
server=$!

# Wait (at most 10 s) until the server answers.
for _ in $(seq 100); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then break; fi
  sleep 0.1
done

"$bin" "http://127.0.0.1:$port/file.bin" "$work/out.bin" "${ROUNDS:-3}"
