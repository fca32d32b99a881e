#!/usr/bin/env python3
"""Checks every #include "..." of the source rooms against the rooms each may use.

The build already refuses a forbidden include (a room sees only the headers of the rooms it links);
this check says which rule was broken, in words, and also catches includes by relative path, which
the compiler would resolve from the including file's folder.

    tools/check_layers.py BUILD/rooms.txt [SOURCE_ROOT]
    tools/check_layers.py --readmes BUILD/rooms.txt [SOURCE_ROOT]

rooms.txt is written by cmake/Rooms.cmake: "room folder[,folder]: rooms it may use".

With --readmes it checks the rooms' folder READMEs instead: each has one paragraph starting
"May use:" that names (in backticks, outside parentheses) exactly the rooms of its room's line in the table,
or none for "May use: no other room". The rooms those use come with them, as in the build.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def load_rooms(path):
    folders, uses = {}, {}
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        head, _, deps = line.partition(":")
        room, dirs = head.split()
        folders[room] = dirs.split(",")
        uses[room] = deps.split()
    return folders, uses


def closure(room, uses):
    seen, todo = set(), [room]
    while todo:
        r = todo.pop()
        for d in uses.get(r, []):
            if d not in seen:
                seen.add(d)
                todo.append(d)
    return seen


def owner(path, folders):
    """The room whose folder is the longest prefix of path, or None."""
    best, best_len = None, -1
    for room, dirs in folders.items():
        for d in dirs:
            if (path == d or path.startswith(d + "/")) and len(d) > best_len:
                best, best_len = room, len(d)
    return best


PARENTHESES = re.compile(r"\([^()]*\)")
NAME = re.compile(r"`([^`]+)`")


def named_rooms(line):
    """The backticked names of a "May use:" paragraph, leaving out what parentheses say about them."""
    while PARENTHESES.search(line):
        line = PARENTHESES.sub("", line)
    return set(NAME.findall(line))


def check_readmes(folders, uses, root):
    problems = []
    for room, dirs in folders.items():
        want = set(uses[room])
        for d in dirs:
            readme = root / d / "README.md"
            if not readme.is_file():
                continue
            rel = readme.relative_to(root).as_posix()
            paragraphs = [p for p in re.split(r"\n\s*\n", readme.read_text()) if p.startswith("May use:")]
            if len(paragraphs) != 1:
                problems.append(f"{rel}: has {len(paragraphs)} paragraphs starting \"May use:\"; it wants one, "
                                f"naming what room {room} may use")
                continue
            named = named_rooms(paragraphs[0])
            if named != want:
                said = ", ".join(sorted(named)) or "no room"
                table = ", ".join(uses[room]) or "no other room"
                problems.append(f"{rel}: \"May use:\" names {said}; the rooms table gives {room}: {table}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} README(s) disagree with the rooms table in CMakeLists.txt")
        return 1
    print("readmes: every \"May use:\" line names what the rooms table allows")
    return 0


def main():
    args = sys.argv[1:]
    readmes = bool(args) and args[0] == "--readmes"
    if readmes:
        args = args[1:]
    if not args:
        print(__doc__)
        return 2
    folders, uses = load_rooms(args[0])
    root = pathlib.Path(args[1] if len(args) > 1 else pathlib.Path(__file__).resolve().parents[1])
    if readmes:
        return check_readmes(folders, uses, root)
    allowed = {room: closure(room, uses) | {room} for room in folders}
    problems = []
    for room, dirs in folders.items():
        for d in dirs:
            for f in sorted((root / d).rglob("*")):
                if f.suffix not in (".h", ".cpp"):
                    continue
                rel = f.relative_to(root).as_posix()
                if owner(rel, folders) != room:
                    continue  # a nested room's file; checked under that room
                for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if inc.startswith(".") or "/../" in inc:
                        problems.append(f"{rel}:{n}: includes \"{inc}\" by relative path; "
                                        f"write the path from the source root")
                        continue
                    target = owner(inc, folders)
                    if target is None or target in allowed[room]:
                        continue
                    may = ", ".join(sorted(allowed[room] - {room})) or "no other room"
                    problems.append(f"{rel}:{n}: room {room} ({','.join(dirs)}) may not include "
                                    f"\"{inc}\" of room {target}: dependencies point "
                                    f"game -> sdk -> framework -> platform -> engine, and render/ is "
                                    f"read by app/ only. {room} may use: {may}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) across a forbidden edge; see README.md, House rules")
        return 1
    print("layers: every include follows the rooms table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
