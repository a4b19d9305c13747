#!/usr/bin/env bash
# A private PostgreSQL server for the tests and the measuring scripts, in one folder:
#   scripts/pg-test-server.sh start DIR   a fresh cluster in DIR/data, serving on DIR's Unix socket
#   scripts/pg-test-server.sh stop DIR    a fast shutdown, then DIR is removed
#   scripts/pg-test-server.sh kill DIR    an immediate shutdown (the server "goes away"); DIR stays
#   scripts/pg-test-server.sh resume DIR  starts the cluster in DIR again after a kill
# The server listens on no TCP port. Its superuser is "velta" with a random password and
# scram-sha-256 authentication; clients find the password in DIR/pgpass (PGPASSFILE), never on a
# command line. As root (CI) the server runs as the unprivileged user nobody, because initdb
# refuses root. Clients connect with: postgresql:///postgres?host=DIR&user=velta
set -euo pipefail

pg_bin=${VELTA_PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:?usage: pg-test-server.sh start|stop|kill|resume DIR}
dir=${2:?usage: pg-test-server.sh start|stop|kill|resume DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

as_server_user() {
  if ((EUID == 0)); then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

server_running() {
  [[ -f "$dir/data/postmaster.pid" ]] && as_server_user "$pg_bin/pg_ctl" status -D "$dir/data" >/dev/null 2>&1
}

serve() {
  as_server_user "$pg_bin/pg_ctl" start -D "$dir/data" -w -t 120 -l "$dir/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
}

start() {
  # A folder left by a run that was killed: its server goes first, so every start is clean.
  server_running && as_server_user "$pg_bin/pg_ctl" stop -D "$dir/data" -m immediate >/dev/null
  rm -rf "${dir:?}"/data "$dir"/pgpass "$dir"/server.log
  ((EUID == 0)) && chown nobody:nogroup "$dir"
  chmod 700 "$dir"
  as_server_user test -w "$dir" ||
    { echo "pg-test-server.sh: the server's user cannot reach $dir; make its parent folders searchable (chmod o+x)" >&2; exit 1; }

  local password pwfile
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
  pwfile=$(as_server_user mktemp "$dir/pwfile.XXXXXX")
  printf '%s\n' "$password" >"$pwfile"
  as_server_user "$pg_bin/initdb" -D "$dir/data" -U velta --pwfile="$pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; rm -f "$pwfile"; exit 1; }
  rm -f "$pwfile"

  # The client's password file: libpq refuses one that others can read.
  (umask 077 && printf '*:*:*:velta:%s\n' "$password" >"$dir/pgpass")

  serve
  echo "PostgreSQL serving on $dir (PGPASSFILE=$dir/pgpass)"
}

case "$action" in
  start) start ;;
  stop)
    if server_running; then as_server_user "$pg_bin/pg_ctl" stop -D "$dir/data" -m fast -w >/dev/null; fi
    rm -rf "${dir:?}"
    ;;
  kill)
    if server_running; then as_server_user "$pg_bin/pg_ctl" stop -D "$dir/data" -m immediate >/dev/null; fi
    ;;
  resume) server_running || serve ;;
  *) echo "usage: pg-test-server.sh start|stop|kill|resume DIR" >&2; exit 2 ;;
esac
