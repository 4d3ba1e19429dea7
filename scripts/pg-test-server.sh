#!/bin/bash
# Starts or stops a throw-away PostgreSQL 15 cluster on loopback for the tests.
#   pg-test-server.sh start BUILD_DIR   writes BUILD_DIR/pg/statistics.ini (ODBC, psqlODBC)
#   pg-test-server.sh stop BUILD_DIR
set -euo pipefail
cmd=$1
build=$(cd "$2" && pwd)
state=$build/pg
pgbin=/usr/lib/postgresql/15/bin
as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "$cmd" in
start)
  [ -x "$pgbin/initdb" ] || { echo "PostgreSQL 15 is not installed ($pgbin)"; exit 1; }
  if [ -f "$state/datadir" ] && as_pg "$pgbin/pg_ctl" -D "$(cat "$state/datadir")" status >/dev/null 2>&1; then
    as_pg "$pgbin/pg_ctl" -D "$(cat "$state/datadir")" stop -m fast >/dev/null || true
  fi
  rm -rf "$state"; mkdir -p "$state"
  dir=$(mktemp -d /tmp/rc-pg.XXXXXX)
  [ "$(id -u)" = 0 ] && chown postgres:postgres "$dir"
  pw="rc-Test-2026"
  as_pg "$pgbin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$state/initdb.log" 2>&1
  # pg_stat_statements (when installed) lets bench_engine print the server's own statement time.
  preload=
  [ -f /usr/lib/postgresql/15/lib/pg_stat_statements.so ] && preload="-c shared_preload_libraries=pg_stat_statements"
  # A free port, taken once the cluster is there: on a busy machine another program (another
  # test run's server, a client's local end) can take it before the server binds it, so a server
  # that cannot start tries another port.
  started=
  for _ in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    if as_pg "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200 $preload" \
      start >/dev/null; then
      started=1
      break
    fi
    as_pg "$pgbin/pg_ctl" -D "$dir/data" stop -m immediate >/dev/null 2>&1 || true
  done
  [ -n "$started" ] || { echo "the PostgreSQL test server did not start:"; tail -20 "$dir/server.log"; exit 1; }
  as_pg "$pgbin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE ROLE rcadmin LOGIN SUPERUSER PASSWORD '$pw'" >/dev/null
  echo "$dir/data" >"$state/datadir"
  echo "$port" >"$state/port"
  passwd_tool=$build/bin/reportcheck-passwd
  scrambled=$(printf '%s\n' "$pw" | "$passwd_tool")
  {
    printf '[ValidDataBase]\r\n'
    printf 'Provider=MSDASQL.1\r\n'
    printf 'DRIVER={PostgreSQL Unicode}\r\n'
    printf 'ServerName=127.0.0.1\r\n'
    printf 'Database=postgres\r\n'
    printf 'LogId=rcadmin\r\n'
    printf 'LogPassword=%s\r\n' "$scrambled"
    printf 'PORT=%s\r\n' "$port"
  } >"$state/statistics.ini"
  echo "PostgreSQL test server on 127.0.0.1:$port"
  ;;
stop)
  if [ -f "$state/datadir" ]; then
    d=$(cat "$state/datadir")
    as_pg "$pgbin/pg_ctl" -D "$d" stop -m fast >/dev/null 2>&1 || true
    rm -rf "$(dirname "$d")"
    rm -f "$state/datadir"
  fi
  ;;
esac
