#!/usr/bin/env bash
# with-postgres.sh COMMAND [ARG...]
#
# Runs COMMAND with a private, throw-away PostgreSQL 15 server listening on 127.0.0.1 only, then
# stops it and removes its files, whatever way the command ends. The server has the role
# "RolvaneWebUser" (password "PortalAccess") owning the database "Rolvane", and the command gets
#   DOVETRACE_TEST_PG_URI=postgresql://RolvaneWebUser:PortalAccess@127.0.0.1:PORT/Rolvane
# The exit code is the command's.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
if [[ ! -x $pg_bin/initdb ]]; then
  echo "with-postgres: $pg_bin/initdb not found (install the Debian package postgresql-15)" >&2
  exit 2
fi

work=$(mktemp -d -t dovetrace-pg.XXXXXX)
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  # The server refuses to run as root: hand the folder to the postgres account and run as it.
  chown postgres: "$work"
  as_owner=(runuser -u postgres --)
fi
data=$work/data
log=$work/server.log

started=0
cleanup() {
  local rc=$?
  if ((started)); then
    "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$rc"
}
child=
# A signal goes on to the command; the cluster is removed once the command has ended.
forward() {
  if [[ -n $child ]]; then
    kill "-$1" "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  exit "$2"
}
trap cleanup EXIT
trap 'forward INT 130' INT
trap 'forward TERM 143' TERM

"${as_owner[@]}" "$pg_bin/initdb" -D "$data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
  --no-sync -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 || {
  cat "$work/initdb.log" >&2
  echo "with-postgres: initdb failed" >&2
  exit 2
}

# A free port: try a few random ones; the server itself says whether it could bind.
port=
for _ in 1 2 3 4 5 6 7 8; do
  candidate=$((20000 + RANDOM % 40000))
  if "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$data" -l "$log" -w -t 30 start \
    -o "-p $candidate -k $work -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    >/dev/null 2>&1; then
    port=$candidate
    started=1
    break
  fi
done
if [[ -z $port ]]; then
  cat "$log" >&2 2>/dev/null || true
  echo "with-postgres: the server did not start" >&2
  exit 2
fi

"${as_owner[@]}" "$pg_bin/psql" -q -X -h "$work" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE \"RolvaneWebUser\" LOGIN PASSWORD 'PortalAccess'" \
  -c "CREATE DATABASE \"Rolvane\" OWNER \"RolvaneWebUser\"" >/dev/null

export DOVETRACE_TEST_PG_URI="postgresql://RolvaneWebUser:PortalAccess@127.0.0.1:$port/Rolvane"

# Started in the background (keeping stdin) so that a signal reaches the traps at once.
"$@" <&0 &
child=$!
set +e
wait "$child"
rc=$?
set -e
child=
exit "$rc"
