#!/usr/bin/python3
"""Checks velmora8-load --report --json output against the report's part of the schema.

    validate_report.py SCHEMA FILE... [--refuse JSON]...

Each FILE ("-": standard input) holds one JSON object, the report. Each
--refuse JSON is an object the schema must refuse, so that a schema that
takes anything is caught. Exit status 0 when every report is valid and
every --refuse object refused.
"""
import json
import sys

import jsonschema


def main(arguments):
    if len(arguments) < 2:
        sys.stderr.write(__doc__)
        return 2
    with open(arguments[0], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    # The report's definition, with every definition beside it for its references.
    report_schema = {"$schema": schema["$schema"], "$defs": schema["$defs"],
                     "$ref": "#/$defs/report"}
    validator_class = jsonschema.validators.validator_for(report_schema)
    validator_class.check_schema(report_schema)
    validator = validator_class(report_schema)
    faults = 0
    checked = 0
    rest = arguments[1:]
    while rest:
        argument = rest.pop(0)
        expect_valid = argument != "--refuse"
        if expect_valid:
            where = argument
            text = sys.stdin.read() if argument == "-" else open(argument, encoding="utf-8").read()
        else:
            where, text = "--refuse", rest.pop(0)
        checked += 1
        errors = list(validator.iter_errors(json.loads(text)))
        if expect_valid and errors:
            faults += 1
            print("%s: %s" % (where, text.strip()))
            for error in errors:
                print("    %s: %s" % ("/".join(str(p) for p in error.path), error.message))
        elif not expect_valid and not errors:
            faults += 1
            print("taken, but should be refused: %s" % text)
    print("%d checked, %d %s" % (checked, faults, "wrong" if faults else "as expected"))
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
