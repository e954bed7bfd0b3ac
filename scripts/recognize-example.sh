#!/usr/bin/env bash
# Recognizes the contacts in the example letter with settings of its own, so the user's settings
# stay untouched: the system's own smart tag types switched on, and the first company dictionary.
set -euo pipefail
cd "$(dirname "$0")/.."
dovetrace=build/bin/dovetrace

settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export DOVETRACE_REGISTRY_DIR="$settings"

"$dovetrace" settings set 'Dovetrace\Bluemarrow' SmartTagMenuLevel 2
"$dovetrace" settings set Dovetrace CommonPath "$settings/common"
"$dovetrace" dictionary create 2>/dev/null

echo "Smart tags in examples/letter.txt (line, type, start, length):"
"$dovetrace" recognize --people-and-addresses examples/letter.txt |
  while IFS=$'\t' read -r line type start length; do
    text=$(sed -n "${line}p" examples/letter.txt | tr -d '\r' | cut -c"$start-$((start + length - 1))")
    printf '  line %-3s %-8s %s\n' "$line" "${type##*#}" "$text"
  done
