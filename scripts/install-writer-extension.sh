#!/usr/bin/env bash
# Installs the Dovetrace extension of a build folder into LibreOffice Writer for the current user, or
# removes it: the way to try a build while developing. To use Dovetrace every day, install the Debian
# package instead (scripts/package.sh, then: sudo apt install ./build/dovetrace_*.deb), which gives
# every user of the machine the extension and its settings.
#   scripts/install-writer-extension.sh [install|remove] [BUILD_DIR]
# Close Writer first: the office does not change its extensions while it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

action=${1:-install}
build_dir=${2:-build}
package="$build_dir/dovetrace.oxt"
identifier=com.quorvel.dovetrace

unopkg=$(command -v unopkg || true)
[ -n "$unopkg" ] || unopkg=/usr/lib/libreoffice/program/unopkg
if [ ! -x "$unopkg" ]; then
  echo "install-writer-extension: LibreOffice's unopkg was not found; install libreoffice-writer (./setup.sh does)" >&2
  exit 2
fi
# The office keeps no extensions of its own for root: there they go to every user of the machine.
scope=()
[ "$(id -u)" -ne 0 ] || scope=(--shared)

case "$action" in
  install)
    if [ ! -f "$package" ]; then
      echo "install-writer-extension: $package is missing; build it with ./setup.sh" >&2
      exit 2
    fi
    # --force replaces an installed version without asking.
    "$unopkg" add "${scope[@]}" --force "$package"
    # Writer has no person or address tags of its own for the system's verbs to hang on, so the
    # system tags with its own types there; a level the user chose stays as it is. For every user
    # (root) that is the machine-wide default, as the package ships it, never root's own setting.
    dovetrace="$build_dir/bin/dovetrace"
    if [ -x "$dovetrace" ] && [ "$(id -u)" -eq 0 ]; then
      machine_key='Software\VB and VBA Program Settings\Quorvel\Dovetrace\Bluemarrow'
      if ! "$dovetrace" settings get --machine "$machine_key" SmartTagMenuLevel >/dev/null 2>&1; then
        [ -n "${DOVETRACE_REGISTRY_DIR:-}${DOVETRACE_MACHINE_REGISTRY_DIR:-}" ] || mkdir -p /etc/quorvel
        "$dovetrace" settings set --machine "$machine_key" SmartTagMenuLevel 2
        echo "install-writer-extension: SmartTagMenuLevel 2 (the system's own tag types) for every user, in /etc/quorvel"
      fi
    elif [ -x "$dovetrace" ] &&
         "$dovetrace" settings get 'Dovetrace\Bluemarrow' SmartTagMenuLevel | grep -q ' (default)$'; then
      "$dovetrace" settings set 'Dovetrace\Bluemarrow' SmartTagMenuLevel 2
      echo "install-writer-extension: SmartTagMenuLevel set to 2 (the system's own tag types)"
    fi
    echo "install-writer-extension: installed; start Writer to use it"
    ;;
  remove)
    "$unopkg" remove "${scope[@]}" "$identifier"
    echo "install-writer-extension: removed"
    ;;
  *)
    echo "Usage: scripts/install-writer-extension.sh [install|remove] [BUILD_DIR]" >&2
    exit 2
    ;;
esac
