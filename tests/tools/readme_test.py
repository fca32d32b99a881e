#!/usr/bin/env python3
"""Holds README.md to the programs: the flag tables against each program's --help, both ways, and
the report table against the fields a short headless run writes.

Usage: readme_test.py --readme README.md --roadside BIN --services BIN (flags|report)
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def tables(text):
    """Every Markdown table as (header's first cell, [first cells of its rows])."""
    found, rows = [], None
    for line in text.splitlines():
        if line.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if rows is None:
                rows = []
                found.append((cells[0] if cells else "", rows))
            elif not re.fullmatch(r"[-: |]+", line.strip()):
                rows.append(cells[0] if cells else "")
        else:
            rows = None
    return found


def first_code(cell):
    m = re.match(r"`([^`]*)`", cell)
    return m.group(1) if m else None


def readme_flags(text, header):
    flags = set()
    for head, rows in tables(text):
        if head == header:
            for cell in rows:
                code = first_code(cell)
                if code and code.startswith("--"):
                    flags.add(code.split()[0])
    return flags


def help_flags(binary):
    out = subprocess.run([binary, "--help"], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r"^\s+(?:-\w,)?(--[\w-]+)", out, re.MULTILINE))


def compare(name, documented, helped):
    problems = [f"{name}: {f} is in --help but not in README.md's flag tables"
                for f in sorted(helped - documented)]
    problems += [f"{name}: {f} is in README.md's flag tables but not in --help"
                 for f in sorted(documented - helped)]
    return problems


def check_flags(args, text):
    return (compare("roadside", readme_flags(text, "Flag"), help_flags(args.roadside)) +
            compare("roadside-services", readme_flags(text, "roadside-services flag"),
                    help_flags(args.services)))


def leaf_paths(value, prefix=""):
    if isinstance(value, dict) and value:
        for key, inner in value.items():
            yield from leaf_paths(inner, f"{prefix}.{key}" if prefix else key)
    else:
        yield prefix


def documented_pattern(path):
    # A capitalised word in a documented path stands for any key (consent types, units).
    parts = [r"[^.]+" if re.fullmatch(r"[A-Z][A-Z_]*", p) else re.escape(p)
             for p in path.split(".")]
    return re.compile(r"\.".join(parts))


def check_report(args, text):
    fields = [first_code(c) for head, rows in tables(text) if head == "Field" for c in rows]
    patterns = [documented_pattern(f) for f in fields if f]
    with tempfile.TemporaryDirectory() as tmp:
        report = Path(tmp) / "r.json"
        subprocess.run([args.roadside, "--headless", "--quiet", "--seconds", "120", "--seed", "1",
                        "--report", str(report), "--data-dir", str(Path(tmp) / "data")],
                       check=True)
        written = json.loads(report.read_text())
    return [f"report: {p} is written but not in README.md's report table"
            for p in leaf_paths(written) if not any(r.fullmatch(p) for r in patterns)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--roadside", required=True)
    parser.add_argument("--services", required=True)
    parser.add_argument("check", choices=["flags", "report"])
    args = parser.parse_args()
    text = Path(args.readme).read_text(encoding="utf-8")
    problems = (check_flags if args.check == "flags" else check_report)(args, text)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
