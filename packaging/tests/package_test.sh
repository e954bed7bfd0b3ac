#!/usr/bin/env bash
# Builds the Debian package from the build folder as it is (no compiling) and checks it as Debian's
# tools see it: its control fields, its file list and conffiles, and lintian's verdict. Leaves the
# package, and the package unpacked into OUT_DIR/root, for the test that starts Writer on it.
#   package_test.sh BUILD_DIR VERSION OUT_DIR
set -uo pipefail
build=$1 version=$2 out=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$out" && mkdir -p "$out"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$out/dovetrace_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $deb; cpack made: $(ls "$out")" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dovetrace ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
# Computed from the binaries: the C library, Qt for the windows, the office's own for the extension;
# the HTTP library, which the programs load when they go online, named by the build.
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6widgets6 libxml2 libcurl4 libuno-cppu3; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends lacks $library: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $2, $6}')
for path in ./usr/bin/dovetrace ./usr/bin/dovetrace-viewer ./usr/bin/dovetrace-directory ./usr/bin/dovetrace-search-dialog \
            ./usr/bin/dovetrace-picture-decoder ./usr/bin/kestrune \
            ./usr/lib/libreoffice/share/extensions/dovetrace/description.xml \
            ./usr/lib/libreoffice/share/extensions/dovetrace/dovetrace.components \
            ./usr/lib/libreoffice/share/extensions/dovetrace/libdovetrace_writer.so \
            ./usr/lib/libreoffice/share/extensions/dovetrace/libdovetrace_phone_plans.so \
            ./usr/lib/dovetrace/libdovetrace_phone_plans.so \
            ./usr/share/applications/dovetrace-viewer.desktop \
            ./usr/share/icons/hicolor/scalable/apps/dovetrace-viewer.svg \
            ./usr/share/man/man1/dovetrace.1.gz ./usr/share/man/man1/kestrune.1.gz \
            ./usr/share/doc/dovetrace/copyright ./usr/share/doc/dovetrace/changelog.gz \
            ./usr/share/doc/dovetrace/examples/letter.txt \
            ./usr/lib/systemd/system/kestrune.service ./etc/default/kestrune ./etc/quorvel/HKEY_LOCAL_MACHINE.reg \
            ./etc/quorvel/directory.conf; do
  grep -qx "root/root $path" <<<"$files" || fail "the package lacks $path (owned by root)"
done
grep -q ' \./usr/local/' <<<"$files" && fail "the package has files under /usr/local"

mkdir -p "$out/control"
dpkg-deb -e "$deb" "$out/control"
[ "$(LC_ALL=C sort "$out/control/conffiles")" = "$(printf '/etc/default/kestrune\n/etc/quorvel/HKEY_LOCAL_MACHINE.reg\n/etc/quorvel/directory.conf')" ] ||
  fail "conffiles: $(cat "$out/control/conffiles")"

if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1; then
  fail "lintian reports errors:"
  grep -v 'root privileges' "$out/lintian.log" >&2
fi

dpkg-deb -x "$deb" "$out/root"
grep -qx '"SmartTagMenuLevel"="2"' "$out/root/etc/quorvel/HKEY_LOCAL_MACHINE.reg" ||
  fail "the machine-wide settings do not switch the recognizer on"
grep -qx "\"InstalledVersion\"=\"$version\"" "$out/root/etc/quorvel/HKEY_LOCAL_MACHINE.reg" ||
  fail "the machine-wide settings do not name the package's version $version"

[ "$failures" -eq 0 ] || exit 1
echo "package_test: $deb checked; lintian:"
grep -v 'root privileges' "$out/lintian.log"
exit 0
