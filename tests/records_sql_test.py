#!/usr/bin/python3
"""The records' table and views in a running PostgreSQL, against counts made another way.

    records_sql_test.py LOG...

psql reaches the database through the PG* variables (PGHOST, PGPORT,
PGUSER, PGDATABASE) and the table is packaging/sql/velmora8-records.sql's,
empty. Every line of the logs, and a station's own record and a board record
with fields added later, is stored through velmora8_store() twice; then the
table must hold each record once, and each view must agree with the same
figure counted here in Python from the lines themselves. Prints each
comparison; exit status 0 when all agree.
"""
import json
import subprocess
import sys
from collections import Counter, defaultdict


def psql(sql, stdin=None):
    result = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-F", "\t", "-c", sql],
                            input=stdin, capture_output=True, text=True, check=True)
    return [line.split("\t") for line in result.stdout.splitlines()]


def store(lines):
    # One call a line, as the collector makes it; the line as a psql variable.
    script = "".join("\\set line %s\nSELECT velmora8_store(:'line');\n" % quote(line) for line in lines)
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-o", "/dev/null"], input=script,
                   text=True, check=True)


def quote(line):
    # psql's \set takes a single-quoted value; a quote and a backslash are escaped.
    return "'" + line.replace("\\", "\\\\").replace("'", "\\'") + "'"


def main(logs):
    lines = []
    for log in logs:
        lines += [line for line in open(log, encoding="utf-8").read().splitlines() if line.strip()]
    board = json.loads(next(line for line in lines if line.startswith("{")))
    station = dict(board, kind="station-start", sequence=0)
    for field in ("outcome", "exit", "serial"):
        station.pop(field)
    later = dict(board, kind="board", sequence=10 ** 6, serial="SN-LATER", prev_sha256=board["sha256"],
                 replies=board["lines_sent"], reply_ms=[1.5, 2.25])
    lines += [json.dumps(station), json.dumps(later)]
    store(lines)
    store(lines)

    records = []
    not_records = 0
    for line in lines:
        try:
            value = json.loads(line)
        except ValueError:
            not_records += 1
            continue
        if value.get("kind", "board") == "board":
            records.append(value)
    checks = []

    def check(what, expected, actual):
        checks.append(expected == actual)
        if expected == actual:
            print("ok   %s: %s" % (what, len(expected) if isinstance(expected, dict) else expected))
        else:
            print("FAIL %s: expected %s, stored %s" % (what, expected, actual))

    check("board records, each once", len(records),
          int(psql("SELECT count(*) FROM velmora8_records WHERE kind = 'board'")[0][0]))
    check("a station's own records", 1,
          int(psql("SELECT count(*) FROM velmora8_records WHERE kind = 'station-start'")[0][0]))
    check("refused lines (each line twice)", 2 * not_records,
          int(psql("SELECT count(*) FROM velmora8_refused")[0][0]))
    check("the record with later fields, whole", later,
          json.loads(psql("SELECT record FROM velmora8_records WHERE serial = 'SN-LATER'")[0][0]))

    # Latest per serial: the last started, the later in the file on a tie.
    latest = {}
    for record in records:
        if record["serial"] is not None and (record["serial"] not in latest or
                                             record["started"] >= latest[record["serial"]]["started"]):
            latest[record["serial"]] = record
    check("latest outcome per serial", {s: r["outcome"] for s, r in latest.items()},
          {s: o for s, o in psql("SELECT serial, outcome FROM velmora8_latest_per_serial")})

    # Per host and hour: boards, loaded, failed, first tries and passes.
    first_seen = set()
    per_hour = defaultdict(lambda: [0, 0, 0, 0, 0])
    for record in sorted(records, key=lambda r: r["started"]):
        figures = per_hour[(record["host"], record["started"][:13].replace("T", " ") + ":00:00")]
        success = record["outcome"] == "success"
        figures[0] += 1
        figures[1 if success else 2] += 1
        first = record["serial"] is None or record["serial"] not in first_seen
        if record["serial"] is not None:
            first_seen.add(record["serial"])
        if first:
            figures[3] += 1
            figures[4] += success
    check("yield per host and hour", {k: v for k, v in per_hour.items()},
          {(row[0], row[1]): [int(x) for x in row[2:7]] for row in psql(
              "SELECT host, hour_utc, boards, loaded, failed, first_tries, first_passes"
              " FROM velmora8_yield_per_host_hour")})

    failures = Counter((r["outcome"], str(r.get("line", ""))) for r in records if r["outcome"] != "success")
    check("failures by outcome and line", dict(failures),
          {(row[0], row[1]): int(row[2]) for row in psql("SELECT outcome, line, boards FROM velmora8_failures")})
    return 0 if all(checks) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
