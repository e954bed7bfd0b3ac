#!/usr/bin/env bash
# Installs every Debian package the project needs (quietly, only what is missing), then configures
# and builds into build/. Safe to run again: nothing is reinstalled or rebuilt without need.
#   ./setup.sh                 build into build/
#   BUILD_DIR=x CMAKE_ARGS=".." ./setup.sh   another build folder or configuration
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libxml2-dev libpcre2-dev libcurl4-openssl-dev zlib1g-dev libsqlite3-dev sqlite3 libpq-dev
  qt6-base-dev libgl-dev qt6-webengine-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev nlohmann-json3-dev libxxhash-dev
  postgresql wrk xdg-utils curl time
  libmicrohttpd-dev
  libphonenumber-dev
  khard
  libldap-dev slapd ldap-utils openssl
  xvfb
  clang-14 libclang-rt-14-dev
  libreoffice-dev libreoffice-writer libreoffice-gtk3 python3-uno zip
  lintian desktop-file-utils help2man systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build_dir=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$build_dir" -G Ninja ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir"
