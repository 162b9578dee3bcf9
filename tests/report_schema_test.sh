#!/bin/sh
# velmora8-load --report --json over the sample log, plain, grouped and
# over an empty period, each checked against the schema's report; and two
# reports the schema must refuse, so that it is known to check at all.
#   report_schema_test.sh VELMORA8_LOAD SAMPLE_LOG SCHEMA
set -eu
loader=$1
sample=$2
schema=$3
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora8-report-json.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$loader" --report "$sample" --json >"$work/plain.json" 2>/dev/null
"$loader" --report "$sample" --json --by host --by station >"$work/groups.json" 2>/dev/null
"$loader" --report "$sample" --json --since 2030-01-01 >"$work/empty.json" 2>/dev/null
/usr/bin/python3 "$here/validate_report.py" "$schema" "$work/plain.json" "$work/groups.json" \
  "$work/empty.json" \
  --refuse "$(sed 's/"first_pass_yield":[^,]*/"first_pass_yield":1.5/' "$work/plain.json")" \
  --refuse "$(sed 's/"not_records":[0-9]*,//' "$work/groups.json")"
