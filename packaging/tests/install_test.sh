#!/usr/bin/env bash
# `cmake --install` into a folder of one's own, used as a user uses it: every program answers --version
# and --help, its manual page reads without warnings, the desktop entry and the service unit pass
# their validators, and the machine-wide settings reach a user who has none.
#   install_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

for program in dovetrace dovetrace-viewer dovetrace-directory dovetrace-search-dialog dovetrace-picture-decoder kestrune; do
  out=$("$prefix/bin/$program" --version 2>"$work/err"); status=$?
  [ "$status" -eq 0 ] && [ "$out" = "$program $version" ] && [ ! -s "$work/err" ] ||
    fail "$program --version: status $status, printed \"$out\", \"$(cat "$work/err")\""
  out=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --help 2>"$work/err"); status=$?
  [ "$status" -eq 0 ] && [[ "$out" == Usage:* ]] && [ ! -s "$work/err" ] ||
    fail "$program --help: status $status, stdout starting \"${out:0:40}\""
  page=$prefix/share/man/man1/$program.1.gz
  if [ -f "$page" ]; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page: $warnings"
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -- "--version" || fail "$page does not mention --version"
  else
    fail "no manual page $page"
  fi
done

# The installed command line runs its windows from the installed window program beside it.
out=$("$prefix/bin/dovetrace" viewer --help 2>"$work/err"); status=$?
[ "$status" -eq 0 ] && [[ "$out" == "Usage: dovetrace viewer"* ]] ||
  fail "dovetrace viewer --help: status $status, \"$(cat "$work/err")\""

for file in lib/libreoffice/share/extensions/dovetrace/description.xml \
            lib/libreoffice/share/extensions/dovetrace/META-INF/manifest.xml \
            lib/libreoffice/share/extensions/dovetrace/libdovetrace_writer.so \
            share/icons/hicolor/scalable/apps/dovetrace-viewer.svg \
            share/doc/dovetrace/examples/letter.txt share/doc/dovetrace/copyright \
            etc/default/kestrune; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
if readelf -d "$prefix/lib/libreoffice/share/extensions/dovetrace/libdovetrace_writer.so" 2>/dev/null |
   grep -q 'R.*PATH'; then
  fail "the installed extension library keeps a library search path"
fi

desktop=$prefix/share/applications/dovetrace-viewer.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=dovetrace viewer' "$desktop" || fail "the desktop entry does not start dovetrace viewer"

# The unit names the program of this very install, which verify checks is there.
unit=$prefix/lib/systemd/system/kestrune.service
grep -qx "ExecStart=$prefix/bin/kestrune serve --listen \${KESTRUNE_LISTEN}" "$unit" ||
  fail "ExecStart is not this install's kestrune: $(grep ExecStart "$unit")"
out=$(systemd-analyze verify --man=no "$unit" 2>&1) && [ -z "$out" ] || fail "systemd-analyze verify: $out"

# A user with no settings of their own gets the machine-wide default, and their own value wins.
level() {
  env -u DOVETRACE_REGISTRY_DIR HOME="$work/user" XDG_CONFIG_HOME="$work/user/.config" \
    DOVETRACE_MACHINE_REGISTRY_DIR="$prefix/etc/quorvel" "$prefix/bin/dovetrace" settings "$@"
}
out=$(level get 'Dovetrace\Bluemarrow' SmartTagMenuLevel)
[ "$out" = "2 (machine default)" ] || fail "a new user's SmartTagMenuLevel: \"$out\""
level set 'Dovetrace\Bluemarrow' SmartTagMenuLevel 1 && out=$(level get 'Dovetrace\Bluemarrow' SmartTagMenuLevel)
[ "$out" = "1" ] || fail "the user's own SmartTagMenuLevel: \"$out\""

# The installed copy knows its version from the machine-wide defaults, so the update check never
# offers it to itself.
grep -qx "\"InstalledVersion\"=\"$version\"" "$prefix/etc/quorvel/HKEY_LOCAL_MACHINE.reg" ||
  fail "the machine-wide settings do not name the installed version $version"
out=$(level get --machine 'Software\Quorvel\Dovetrace' InstalledVersion)
[ "$out" = "$version" ] || fail "InstalledVersion as the settings read it: \"$out\""

[ "$failures" -eq 0 ] || exit 1
echo "install_test: installed into a temporary prefix and checked"
