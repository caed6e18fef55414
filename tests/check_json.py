#!/usr/bin/env python3
"""Checks freqan's JSON documents against the published schema.

    check_json.py SCHEMA PATH...

Every PATH that is a folder is searched for *.json files; a file that is a
freqan document (an object with "program": "freqan") must be valid against
SCHEMA.  Exit status: 0 all valid, 1 a document is not, 77 python3-jsonschema
is not installed.
"""
import json
import os
import sys


def documents(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, files in os.walk(p):
                for f in sorted(files):
                    if f.endswith(".json"):
                        yield os.path.join(root, f)
        else:
            yield p


def main():
    try:
        import jsonschema
    except ImportError:
        print("check_json: python3-jsonschema is not installed", file=sys.stderr)
        return 77
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    for path in documents(sys.argv[2:]):
        try:
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
        except (ValueError, OSError):
            continue  # not a document (an input of the test)
        if not isinstance(doc, dict) or doc.get("program") != "freqan":
            continue
        for e in sorted(validator.iter_errors(doc), key=lambda e: list(e.path))[:10]:
            bad += 1
            where = "/".join(str(p) for p in e.absolute_path)
            print("check_json: %s at /%s: %s" % (path, where, e.message[:300]), file=sys.stderr)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
