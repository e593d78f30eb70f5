#!/usr/bin/env bash
# check-package.sh BUILD_DIR WORK_DIR
#
# Makes the Debian package with cpack and checks it: its dependencies come from the
# libraries it links, and name libzip, which it loads; it holds the programs and the
# desktop files, and lintian finds no errors in it. Exits 77 (skipped) when the
# packaging tools are not installed.
set -euo pipefail

build=$1
work=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/quillbase_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "cpack made no package: $(cat "$work/cpack.log")"

info=$(dpkg-deb --info "$deb")
echo "$info"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for library in libc6 libqt6core6 libqt6widgets6 libqt6network6 libqt6printsupport6 libzip4; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
# quillbase and qbcatalog load libzip when they unpack, so dpkg-shlibdeps cannot see it
# in them: the packaging names it, at the version whose functions they call.
grep -qE "(^|, )libzip4 \(>= 1\.7\.0\)(,|$)" <<<"$depends" \
  || fail "the package does not depend on libzip4 (>= 1.7.0): $depends"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillbase ./usr/bin/qbtable ./usr/bin/qbsample ./usr/bin/qbcatalog \
  ./usr/share/applications/example.tarnwick.Quillbase.desktop \
  ./usr/share/metainfo/example.tarnwick.Quillbase.metainfo.xml \
  ./usr/share/icons/hicolor/256x256/apps/example.tarnwick.Quillbase.png \
  ./usr/share/man/man1/quillbase.1.gz ./usr/share/man/man1/qbcatalog.1.gz ./usr/share/doc/quillbase/copyright; do
  grep -qF " $path" <<<"$contents" || fail "the package lacks $path"
done
# The network module that quillbase and qbcatalog load at their first network use.
grep -qE " \./usr/lib/(.*/)?quillbase/libqb_netengine\.so$" <<<"$contents" \
  || fail "the package lacks the network module libqb_netengine.so"

if command -v lintian >/dev/null; then
  # Warnings are shown; errors fail the test.
  if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian finds errors: $(cat "$work/lintian.log")"
  fi
  grep -v 'root privileges' "$work/lintian.log" || true
else
  echo "lintian is not installed: the package was not linted"
fi
echo "package: $deb"
