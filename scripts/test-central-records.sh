#!/usr/bin/env bash
# The records' path past one PC, end to end, with the real servers on this
# machine only: a PostgreSQL 15 in a temporary folder (Unix socket, no TCP),
# one central rsyslogd with packaging/rsyslog/velmora8-central.conf, four
# station rsyslogd with packaging/rsyslog/velmora8-station.conf (each its own
# configuration, work folder and pid file; RELP on 127.0.0.1), and four
# stations of velmora8-load --repeat, 250 boards each on simulated boards,
# armed by Enter as an operator would. During the run PostgreSQL is
# restarted once, the central rsyslogd is stopped for 60 s, and the station
# rsyslogds are restarted while it is away. At the end the table must hold
# every board record exactly once, each equal to its line in its station's
# log, and no line may have been refused. Every server is stopped on every
# path. Prints the catch-up time and the queue's size on disk.
#
#   scripts/test-central-records.sh [BUILD_FOLDER]   (default build-test, built)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-test}" && pwd)
LOADER="$BUILD/loader/velmora8-load"
BOARD="$BUILD/tools/velmora8-board"
STATIONS=4
BOARDS=250
CENTRAL_PORT=20514
AWAY_SECONDS=60
# An operator's pace: the next board is armed this long after the last
# ended, so that the stations run through the central's time away.
ARM_PAUSE=0.25
PGBIN=/usr/lib/postgresql/15/bin

# shellcheck disable=SC2046
"$ROOT/scripts/ensure-packages.sh" $(cat "$ROOT/scripts/central-packages.txt")
for program in "$LOADER" "$BOARD"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-central.XXXXXX")
# PostgreSQL's folders belong to its own user when this runs as root.
chmod 755 "$WORK"
pids=()
cleanup() {
  local status=$?
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  local stopping=()
  for pidfile in "$WORK"/*.pid; do
    [ -s "$pidfile" ] && stopping+=("$(cat "$pidfile")")
  done
  for pid in "${stopping[@]}"; do kill "$pid" 2>/dev/null; done
  # rsyslogd and the loaders are no children of this shell: wait by looking.
  for _ in $(seq 50); do
    local alive=0
    for pid in "${stopping[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  if [ -f "$WORK/pg/data/postmaster.pid" ]; then
    as_pg "$PGBIN/pg_ctl" -D "$WORK/pg/data" -m immediate -w stop >/dev/null 2>&1
  fi
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # VELMORA8_KEEP_WORK=1 keeps the folder (logs, queues, the servers' output) to look at.
  if [ "${VELMORA8_KEEP_WORK:-}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

note() { echo "== $*"; }
# A wait that a signal ends at once (bash runs a trap only after a
# foreground command, and a sleep of 30 s would hold it back).
pause() {
  sleep "$1" &
  pids+=($!)
  wait $!
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# initdb and pg_ctl refuse root: as root they run as the postgres user.
if [ "$(id -u)" -eq 0 ]; then
  as_pg() { runuser -u postgres -- "$@"; }
else
  as_pg() { "$@"; }
fi

# --- PostgreSQL on a Unix socket of its own
mkdir -p "$WORK/pg/data" "$WORK/pg/socket" "$WORK/pg/log"
[ "$(id -u)" -eq 0 ] && chown postgres "$WORK/pg/data" "$WORK/pg/socket" "$WORK/pg/log"
as_pg "$PGBIN/initdb" -D "$WORK/pg/data" -A trust -U velmora8 -E UTF8 --locale=C.UTF-8 \
  >"$WORK/initdb.log" 2>&1 || { cat "$WORK/initdb.log"; fail "initdb"; }
PGPORT_LOCAL=20530
pg_start() {
  as_pg "$PGBIN/pg_ctl" -D "$WORK/pg/data" -l "$WORK/pg/log/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories=$WORK/pg/socket -p $PGPORT_LOCAL" \
    start >/dev/null
}
pg_start
PSQL=(psql -X -q -v ON_ERROR_STOP=1 -h "$WORK/pg/socket" -p "$PGPORT_LOCAL" -U velmora8)
"${PSQL[@]}" -d postgres -c "CREATE DATABASE velmora8"
"${PSQL[@]}" -d velmora8 -f "$ROOT/packaging/sql/velmora8-records.sql"
sql() { "${PSQL[@]}" -d velmora8 -At -c "$1"; }
stored() { sql "SELECT count(*) FROM velmora8_records WHERE kind = 'board'"; }

# --- the central collector
export VELMORA8_RELP_ADDRESS=127.0.0.1 VELMORA8_RELP_PORT=$CENTRAL_PORT
export VELMORA8_PGSQL="postgresql:///velmora8?host=$WORK/pg/socket&port=$PGPORT_LOCAL&user=velmora8"
export VELMORA8_REFUSED="$WORK/refused.log"
mkdir -p "$WORK/central"
cat >"$WORK/central.conf" <<EOF
global(workDirectory="$WORK/central")
include(file="$ROOT/packaging/rsyslog/velmora8-central.conf")
EOF
rsyslogd -N1 -f "$WORK/central.conf" >/dev/null 2>&1 ||
  { rsyslogd -N1 -f "$WORK/central.conf"; fail "the central's configuration"; }
central_start() {
  rsyslogd -f "$WORK/central.conf" -i "$WORK/central.pid" >>"$WORK/central.out" 2>&1
  wait_for_file "$WORK/central.pid"
}
# rsyslogd removes its pid file once it has stopped.
rsyslog_stop() {
  local pidfile=$1 pid
  pid=$(cat "$pidfile")
  kill "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "rsyslogd $pidfile did not stop"
}
wait_for_file() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "no $1"
}
central_start

# --- four stations: a board, a log, a station rsyslogd, a loader
(head -n 3 "$ROOT/scripts/demo/Velmora8-demo.hex" && tail -n 1 "$ROOT/scripts/demo/Velmora8-demo.hex") \
  >"$WORK/Velmora8.hex"
# As a station's service does before it starts rsyslogd: the log's last
# lines, to be offered again.
station_start() {
  local n=$1
  tail -n 256 "$WORK/station$n.log" >"$WORK/station$n/resend.log"
  VELMORA8_LOG="$WORK/station$n.log" VELMORA8_RESEND="$WORK/station$n/resend.log" \
    VELMORA8_CENTRAL=127.0.0.1 rsyslogd -f "$WORK/station$n.conf" -i "$WORK/station$n.pid" >>"$WORK/station$n.out" 2>&1
  wait_for_file "$WORK/station$n.pid"
}
for n in $(seq "$STATIONS"); do
  mkdir -p "$WORK/station$n"
  : >"$WORK/station$n.log"
  cat >"$WORK/station$n.conf" <<EOF
global(workDirectory="$WORK/station$n")
include(file="$ROOT/packaging/rsyslog/velmora8-station.conf")
EOF
  VELMORA8_LOG="$WORK/station$n.log" VELMORA8_RESEND="$WORK/station$n/resend.log" \
    VELMORA8_CENTRAL=127.0.0.1 rsyslogd -N1 -f "$WORK/station$n.conf" >/dev/null 2>&1 || fail "station $n's configuration"
  station_start "$n"
  "$BOARD" --link "$WORK/board$n" >"$WORK/board$n.out" 2>&1 &
  pids+=($!)
done
for n in $(seq "$STATIONS"); do wait_for_file "$WORK/board$n.out"; done

# A station: the loader's events on a pipe, an Enter on its input after
# each board, a short while after the board's outcome.
# The last station's records are long, near the 64 KiB a line may have.
LONG_TAG="note=$(head -c 64000 /dev/zero | tr '\0' x)"
run_station() {
  local n=$1 tags=(--tag "station=$1")
  [ "$n" -eq "$STATIONS" ] && tags+=(--tag "$LONG_TAG")
  mkfifo "$WORK/enter$n" "$WORK/events$n"
  "$LOADER" --port "$WORK/board$n" --file "$WORK/Velmora8.hex" --repeat --count "$BOARDS" \
    --json "${tags[@]}" --log "$WORK/station$n.log" <"$WORK/enter$n" >"$WORK/events$n" &
  local loader=$!
  echo "$loader" >"$WORK/loader$n.pid"
  # Only the events the loop acts on reach it (the long records' events
  # would be slow to read a byte at a time): "waiting", and "summary" with
  # its exit status.
  grep --line-buffered -oE '"event":"(waiting|summary)"(,"exit":[0-9]+)?' <"$WORK/events$n" |
    while IFS= read -r event; do
      case $event in
        *'"event":"waiting"'*) sleep "$ARM_PAUSE" && printf '\n' >&3 ;;
        *'"event":"summary"'*) printf '%s\n' "$event" >"$WORK/summary$n" ;;
      esac
    done 3>"$WORK/enter$n"
  local status=0
  wait "$loader" || status=$?
  rm -f "$WORK/loader$n.pid"
  return "$status"
}
note "four stations of $BOARDS boards each"
started=$(date +%s)
for n in $(seq "$STATIONS"); do
  run_station "$n" &
  pids+=($!)
done
station_pids=("${pids[@]: -$STATIONS}")

# The boards' records the stations logged (a station's own start and end
# records, of a kind of their own, are beside them).
logged() { cat "$WORK"/station*.log | grep -vc '"kind":"station-'; }
wait_until_stored() {
  local count=$1 seconds=$2
  for _ in $(seq $((seconds * 10))); do
    [ "$(stored)" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}

wait_until_stored 40 60 || fail "the first 40 records did not arrive"
note "PostgreSQL restarted at $(stored) records"
as_pg "$PGBIN/pg_ctl" -D "$WORK/pg/data" -m fast -w stop >/dev/null
pause 2
pg_start
wait_until_stored 150 60 || fail "no records after PostgreSQL's restart"

note "central rsyslogd stopped for $AWAY_SECONDS s at $(stored) records"
rsyslog_stop "$WORK/central.pid"
away_from=$(date +%s)
pause $((AWAY_SECONDS / 2))
# The stations' rsyslog restarted while the collector is away: the queue on
# disk must carry every line waiting over the restart.
for n in $(seq "$STATIONS"); do rsyslog_stop "$WORK/station$n.pid"; done
# What waits per station: its lines not yet in the table; what that takes
# on disk once each rsyslog has stopped and kept its queue.
short_bytes=0
short_waiting=0
for n in $(seq "$STATIONS"); do
  in_table=$(sql "SELECT count(*) FROM velmora8_records WHERE record->'tags'->>'station' = '$n'")
  waiting=$(($(wc -l <"$WORK/station$n.log") - in_table))
  bytes=$(cat "$WORK/station$n"/velmora8-station* 2>/dev/null | wc -c)
  note "station $n: $waiting records waiting, queue on disk $bytes bytes"
  if [ "$n" -lt "$STATIONS" ]; then
    short_bytes=$((short_bytes + bytes))
    short_waiting=$((short_waiting + waiting))
  fi
done
queue_per_1000="$((short_bytes * 1000 / (short_waiting > 0 ? short_waiting : 1))) bytes per 1,000 records"
for n in $(seq "$STATIONS"); do station_start "$n"; done
left=$((away_from + AWAY_SECONDS - $(date +%s)))
[ "$left" -le 0 ] || pause "$left"

backlog=$(logged)
central_start
back_at=$(date +%s.%N)
if wait_until_stored "$backlog" 120; then
  catch_up="$(echo "$(date +%s.%N) - $back_at" | bc) s"
else
  catch_up="not within 120 s ($(stored) of $backlog)"
fi
note "central back: $backlog records logged so far, stored within $catch_up"

for pid in "${station_pids[@]}"; do wait "$pid" || fail "a station failed"; done
for n in $(seq "$STATIONS"); do
  grep -q '"exit":0' "$WORK/summary$n" || fail "station $n: $(cat "$WORK/summary$n")"
done
total=$((STATIONS * BOARDS))
[ "$(logged)" -eq "$total" ] || fail "the stations logged $(logged) records, not $total"
longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$WORK/station$STATIONS.log")
if [ "$longest" -le 64000 ] || [ "$longest" -gt 65536 ]; then
  fail "station $STATIONS's lines are $longest bytes"
fi
note "station $STATIONS's records are $longest bytes long"
note "stations done after $(($(date +%s) - started)) s"
wait_until_stored "$total" 60 || true
# Time for a record stored twice, which the check below would catch.
pause 3

# --- the table against the stations' files, line by line
{
  echo "CREATE TEMP TABLE logged (station int, line text);"
  for n in $(seq "$STATIONS"); do
    # CSV with a quote and a delimiter that JSON lines never hold: each line taken as it is.
    # shellcheck disable=SC2028  # the backslashes are PostgreSQL's, not echo's
    echo "COPY logged (line) FROM STDIN WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02');"
    cat "$WORK/station$n.log"
    echo '\.'
    echo "UPDATE logged SET station = $n WHERE station IS NULL;"
  done
  cat <<'EOF'
ALTER TABLE logged ADD COLUMN record jsonb;
UPDATE logged SET record = line::jsonb;
DELETE FROM logged WHERE record ? 'kind';
SELECT count(*) AS boards,
       count(DISTINCT (host, run_id, port, sequence)) AS distinct_boards,
       (SELECT count(*) FROM logged) AS logged,
       (SELECT count(*) FROM logged l WHERE (SELECT count(*) FROM velmora8_records r
                                             WHERE r.record = l.record) = 1) AS each_once,
       (SELECT count(*) FROM velmora8_records r
        WHERE r.kind = 'board' AND NOT EXISTS (SELECT 1 FROM logged l WHERE l.record = r.record)) AS unlogged,
       (SELECT count(*) FROM velmora8_refused) AS refused
FROM velmora8_records WHERE kind = 'board';
SELECT 'missing: station ' || station || ' board ' || (record->>'sequence')
FROM logged l WHERE NOT EXISTS (SELECT 1 FROM velmora8_records r WHERE r.record = l.record)
ORDER BY station, (record->>'sequence')::int LIMIT 20;
EOF
} | "${PSQL[@]}" -d velmora8 -At -F ' ' >"$WORK/check.txt"
read -r boards distinct logged_lines each_once unlogged refused_rows <"$WORK/check.txt"
tail -n +2 "$WORK/check.txt"
refused_lines=0
[ -f "$VELMORA8_REFUSED" ] && refused_lines=$(wc -l <"$VELMORA8_REFUSED")
echo "table: $boards board records, $distinct distinct, $each_once of $logged_lines logged lines" \
  "stored exactly once and equal, $unlogged not logged, $refused_rows refused by the database," \
  "$refused_lines refused by the collector"
echo "catch-up after $AWAY_SECONDS s away: $catch_up; the queue on disk (records as the loader" \
  "writes them): $queue_per_1000"
# The table and views on their own, in a database of their own: each
# record stored twice is there once, each view agrees with a count made
# from the lines.
note "the table and its views against the sample log"
"${PSQL[@]}" -d postgres -c "CREATE DATABASE velmora8_views"
"${PSQL[@]}" -d velmora8_views -f "$ROOT/packaging/sql/velmora8-records.sql"
views=ok
PGHOST="$WORK/pg/socket" PGPORT=$PGPORT_LOCAL PGUSER=velmora8 PGDATABASE=velmora8_views \
  /usr/bin/python3 "$ROOT/tests/records_sql_test.py" "$ROOT/tests/report/sample.log" || views=failed

if [ "$views" = ok ] && [ "$boards" -eq "$total" ] && [ "$distinct" -eq "$total" ] && [ "$each_once" -eq "$total" ] &&
  [ "$logged_lines" -eq "$total" ] && [ "$unlogged" -eq 0 ] && [ "$refused_rows" -eq 0 ] &&
  [ "$refused_lines" -eq 0 ]; then
  echo "$total of $total records, each once"
  exit 0
fi
[ "$views" = ok ] || echo "the views disagree with the sample log"
echo "$each_once of $total records, each once; missing $((total - each_once)), stored" \
  "$boards ($((boards - distinct)) twice, $unlogged not in a log), refused $((refused_rows + refused_lines))"
exit 1
