#!/usr/bin/env python3
"""Counts test results for ./run test.

GoogleTest programs write one XML report each (GTEST_OUTPUT=xml:DIR/); the
end-to-end runner writes e2e.json. `summary DIR` prints one line of counts for
a stage, `total RESULTS SET...` the closing line of the whole run.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET


def count_dir(path):
    """Returns (passed, failed, skipped, programs) for one result folder."""
    passed = failed = skipped = programs = 0
    if not os.path.isdir(path):
        return passed, failed, skipped, programs
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if name.endswith(".json"):
            with open(full, encoding="utf-8") as f:
                data = json.load(f)
            passed += data["passed"]
            failed += data["failed"]
            skipped += data["skipped"]
            programs += 1
        elif name.endswith(".xml"):
            try:
                root = ET.parse(full).getroot()
            except ET.ParseError:
                failed += 1  # a program that died while writing its report
                continue
            programs += 1
            for case in root.iter("testcase"):
                if case.get("status") == "notrun":
                    skipped += 1
                elif case.find("failure") is not None or case.find("error") is not None:
                    failed += 1
                elif case.get("result") == "skipped" or case.find("skipped") is not None:
                    skipped += 1
                else:
                    passed += 1
    return passed, failed, skipped, programs


def main(argv):
    if len(argv) >= 2 and argv[0] == "summary":
        p, f, s, n = count_dir(argv[1])
        print(f"{p} passed, {f} failed, {s} skipped ({n} programs)")
        return 0
    if len(argv) >= 2 and argv[0] == "total":
        total = [0, 0, 0]
        for name in argv[2:]:
            p, f, s, n = count_dir(os.path.join(argv[1], name))
            if n:
                print(f"   {name:8} {p:5} passed, {f} failed, {s} skipped")
            total[0] += p
            total[1] += f
            total[2] += s
        print(f"tests: {total[0]} passed, {total[1]} failed, {total[2]} skipped")
        return 0
    print("usage: results.py summary DIR | total RESULTS SET...", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
