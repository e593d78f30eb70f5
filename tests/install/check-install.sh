#!/usr/bin/env bash
# check-install.sh BUILD_DIR WORK_DIR
#
# Installs the build into WORK_DIR/stage (DESTDIR, prefix /usr), checks what is installed
# (the programs, the desktop entry, the AppStream data, the icon at each size, the manual
# pages), then starts the installed quillbase offscreen as a user on the first day: a
# fresh HOME, no options, no QUILLBASE_HOME, no XDG_DATA_HOME. It must make
# ~/.local/share/quillbase, hold it with its lock, show the box that says the catalog is
# missing (seen as the window that a second start brings to the front) and write nothing
# beside its binary. Exits 77 (skipped) when the validators are not installed.
set -euo pipefail

build=$1
work=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in desktop-file-validate appstreamcli file man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$stage/usr
app=example.tarnwick.Quillbase

for program in quillbase qbtable qbsample qbcatalog; do
  [ -x "$usr/bin/$program" ] || fail "bin/$program is not installed"
  page=$usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "the manual page of $program is not installed"
  # The page renders without warnings and names its program.
  text=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-$program.err")
  [ ! -s "$work/man-$program.err" ] || fail "man $program: $(cat "$work/man-$program.err")"
  grep -qE "^ *$program +- " <<<"$text" || fail "man $program has no NAME line for $program"
done

# The network module, which the programs load at their first network use, is where
# they look for it; an update from a site where nothing listens reaches the network
# (the connection is refused) instead of failing for want of the module.
module=$(find "$usr/lib" -path '*/quillbase/libqb_netengine.so' | head -n 1)
[ -n "$module" ] || fail "the network module libqb_netengine.so is not installed below lib/"
mkdir -p "$work/offline-home"
online=$(cd "$work" && env HOME="$work/offline-home" QT_QPA_PLATFORM=offscreen \
  "$usr/bin/qbcatalog" --home "$work/offline-home" update --site http://127.0.0.1:9/ 2>&1) && \
  fail "an update from a closed port succeeded: $online"
grep -q "connection refused" <<<"$online" || fail "qbcatalog did not reach the network: $online"
grep -q "network module" <<<"$online" && fail "qbcatalog did not find its network module: $online"

# qbcatalog is a QtCore program: it runs without a display and without Qt Widgets.
"$usr/bin/qbcatalog" --help | grep -q "usage: qbcatalog" || fail "qbcatalog --help does not say its usage"
if command -v ldd >/dev/null && ldd "$usr/bin/qbcatalog" | grep -qE "libQt6(Widgets|Gui)"; then
  fail "qbcatalog links Qt Widgets or Qt Gui: $(ldd "$usr/bin/qbcatalog" | grep libQt6)"
fi

desktop=$usr/share/applications/$app.desktop
[ -f "$desktop" ] || fail "no desktop entry in share/applications"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
for key in Categories GenericName Keywords Icon Exec; do
  grep -q "^$key=" "$desktop" || fail "the desktop entry has no $key"
done
grep -qx "Exec=quillbase" "$desktop" || fail "the desktop entry does not start quillbase"
grep -qx "Icon=$app" "$desktop" || fail "the desktop entry names another icon"

metainfo=$usr/share/metainfo/$app.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream file in share/metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses $metainfo"
for element in '<description>' '<screenshot' '<release ' "<launchable type=\"desktop-id\">$app.desktop"; do
  grep -q "$element" "$metainfo" || fail "the AppStream file lacks $element"
done

for size in 16 22 24 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/$app.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon is $(file -b "$icon")"
done

# The first start of the installed program.
before=$(cd "$stage" && find . | sort)
home=$work/home
mkdir -p "$home"
data=$home/.local/share/quillbase
# Runs a command as that user, in place of the calling (sub)shell.
run() {
  exec env -u QUILLBASE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" \
    QT_QPA_PLATFORM=offscreen "$@"
}
(cd "$work" && run "$usr/bin/quillbase" >"$work/first.out" 2>&1) &
first=$!
trap 'kill "$first" 2>/dev/null || true' EXIT
# Wait, at most a minute, for the program to hold its data folder.
for _ in $(seq 600); do
  [ -f "$data/Qb.lock" ] && break
  kill -0 "$first" 2>/dev/null || fail "quillbase ended at once: $(cat "$work/first.out")"
  sleep 0.1
done
[ -d "$data" ] || fail "the first start did not make $data"
[ -f "$data/Qb.lock" ] || fail "the first start does not hold $data"

# A second start on the same home brings the running program's window to the front and
# ends: that window is the box saying that there is no catalog yet (titled with the
# application's title), not the main window, which comes after the update dialog.
second=$(cd "$work" && run timeout 60 "$usr/bin/quillbase" 2>&1) || fail "second start: $second"
grep -qF "its window \"Quillbase 1.2\" was brought to the front" <<<"$second" \
  || fail "the second start says: $second"
kill -0 "$first" 2>/dev/null || fail "the first program ended: $(cat "$work/first.out")"

kill "$first"
wait "$first" 2>/dev/null || true
trap - EXIT
# A killed program leaves its socket (named after the home folder, in the user's own
# folder of sockets) behind; a later start would replace it, but the test tidies up
# after itself.
socket=quillbase-$(printf %s "$(realpath "$data")" | sha256sum | cut -c1-24)
rm -f "${TMPDIR:-/tmp}/quillbase-$(id -u)/$socket"

after=$(cd "$stage" && find . | sort)
[ "$before" = "$after" ] || fail "the program wrote into the installed tree: $(diff <(echo "$before") <(echo "$after") || true)"
[ ! -e "$usr/bin/Qb.ini" ] && [ ! -e "$usr/bin/DB" ] || fail "the program wrote beside its binary"
echo "installed and started: $data"
