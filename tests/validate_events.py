#!/usr/bin/python3
"""Checks velmora8-load's events and log records against the JSON Schema.

    validate_events.py SCHEMA [--invalid] [-e LINE]... [FILE]...

Each FILE holds one JSON object a line (events from --json, records from
--log; "-" is standard input); a Markdown FILE (.md) gives the lines of its
```json blocks, so that a document's examples are checked too. -e gives a
line on the command line. Blank lines and lines starting with # are skipped. Exit status 0 when every
line is valid; with --invalid, 0 when every line is refused, which is how the
schema's own faults are caught: a line it should refuse but takes. Each
failing line is named by its file and line number.
"""
import json
import sys

import jsonschema


def markdown_lines(text):
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            inside = line.strip() == "```json"
            continue
        if inside:
            yield number, line


def lines_of(source, text):
    if source.endswith(".md"):
        return markdown_lines(text)
    return enumerate(text.splitlines(), 1)


def main(arguments):
    if not arguments or arguments[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    with open(arguments[0], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)

    expect_invalid = False
    samples = []  # (where, text)
    rest = arguments[1:]
    while rest:
        argument = rest.pop(0)
        if argument == "--invalid":
            expect_invalid = True
        elif argument == "-e":
            if not rest:
                sys.stderr.write("-e needs a line\n")
                return 2
            samples.append(("-e %d" % (len(samples) + 1), rest.pop(0)))
        else:
            text = sys.stdin.read() if argument == "-" else open(argument, encoding="utf-8").read()
            for number, line in lines_of(argument, text):
                samples.append(("%s:%d" % (argument, number), line))

    checked = 0
    faults = 0
    for where, line in samples:
        if not line.strip() or line.startswith("#"):
            continue
        checked += 1
        try:
            value = json.loads(line)
            errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
        except json.JSONDecodeError as error:
            errors = ["not JSON: %s" % error]
        if expect_invalid and not errors:
            print("%s: taken, but should be refused: %s" % (where, line))
            faults += 1
        elif not expect_invalid and errors:
            print("%s: %s" % (where, line))
            for error in errors:
                message = error if isinstance(error, str) else error.message
                path = "" if isinstance(error, str) else "/".join(str(p) for p in error.path)
                print("    %s%s" % (path + ": " if path else "", message))
            faults += 1
    if checked == 0:
        print("no lines to check")
        return 1
    print("%d lines checked, %d %s" % (checked, faults, "wrong" if faults else "as expected"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
