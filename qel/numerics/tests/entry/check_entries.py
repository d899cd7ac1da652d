#!/usr/bin/env python3
"""Which exported routines of a library open the entry (qel/core/detail/Entry.h).

Reads the library's dynamic symbols and its machine code (GNU binutils): every
routine the library exports in namespace qel (qel::detail aside) must call the
constructor of an entry scope, or only jump to a routine that does, or be named
in the exempt list with its reason.  With --sweep, every routine that must open
the entry must also have a case in the sweep (the program's --list output).

  check_entries.py --lib libqelnum.so --exempt a.exempt [--exempt b.exempt ...] [--sweep prog]
"""
import argparse
import re
import subprocess
import sys

# The constructors that open an entry: the scope itself, and the scopes that
# hold one.
SCOPES = ("qel::detail::TEntry::TEntry()", "qel::detail::TCallWatch::TCallWatch(bool)")
# A destructor ends storage and must not end halfway: it holds cancellation off.
HOLDS = SCOPES + ("qel::detail::TNoCancel::TNoCancel()",)


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def exported(lib):
    """Address, size and demangled name of each exported qel routine."""
    out = run("nm", "-D", "-C", "-S", "--defined-only", lib)
    routines = []
    for line in out.splitlines():
        parts = line.split(" ", 3)
        # Weak ones too: the class templates the library instantiates.
        if len(parts) != 4 or parts[2] not in ("T", "W"):
            continue
        name = parts[3]
        if not name.startswith("qel::") or name.startswith("qel::detail::"):
            continue
        routines.append((int(parts[0], 16), int(parts[1], 16), name))
    return routines


def code(lib, start, stop):
    """The instructions of [start, stop) grouped by the symbol they start at."""
    out = run("objdump", "-d", "-C", "--no-show-raw-insn", f"--start-address={start:#x}",
              f"--stop-address={stop:#x}", lib)
    blocks, current = {}, None
    head = re.compile(r"^([0-9a-f]+) <(.*)>:$")
    for line in out.splitlines():
        m = head.match(line)
        if m:
            current = blocks.setdefault(int(m.group(1), 16), [])
            continue
        if current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    return blocks


TARGET = re.compile(r"^(call|jmp)\s+([0-9a-f]+) <(.*?)(@plt)?>$")


# The exported routines' addresses by name: a jump through the procedure
# linkage table to one of them goes on there.
ADDRESSES = {}


def opens(address, blocks, wanted, seen=()):
    """Whether the code at address calls one of wanted, or jumps straight on to code that does."""
    body = blocks.get(address, [])
    for ins in body:
        m = TARGET.match(ins)
        if m and m.group(1) == "call" and m.group(3) in wanted:
            return True
    # Identical code folded into one copy, or a routine that only passes its
    # arguments on: a lone jump (after register moves) to another routine.
    jumps = [TARGET.match(i) for i in body if i.startswith("jmp")]
    calls = [i for i in body if i.startswith("call")]
    if len(body) <= 8 and not calls and len(jumps) == 1 and jumps[0]:
        target = int(jumps[0].group(2), 16)
        if jumps[0].group(4):
            target = ADDRESSES.get(jumps[0].group(3), target)
        if target not in seen and target in blocks:
            return opens(target, blocks, wanted, seen + (address,))
    return False


def base_name(name):
    """The routine's name without its parameters and ABI tags."""
    name = name.replace("[abi:cxx11]", "")
    depth = 0
    for i, ch in enumerate(name):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0 and not name[:i].endswith("operator"):
            return name[:i]
    return name


def is_destructor(name):
    b = base_name(name)
    return "::~" in b


def is_constructor(name):
    b = base_name(name).split("::")
    return len(b) >= 2 and b[-1] == b[-2]


def load_exempt(paths):
    rules = []
    for path in paths:
        rules += load_exempt_file(path)
    return rules


def load_exempt_file(path):
    rules = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            pattern, sep, reason = line.partition("\t")
            if not sep or not reason.strip():
                sys.exit(f"{path}:{n}: an exemption needs a pattern, a tab and its reason")
            rules.append((re.compile(pattern), reason.strip(), f"{path}:{n}"))
    return rules


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--exempt", action="append", default=[], help="a file of exemptions; may be given again")
    ap.add_argument("--sweep")
    ap.add_argument("--list", action="store_true", help="print every routine that must open the entry")
    ap.add_argument("--match", help="report only routines whose names this pattern finds")
    a = ap.parse_args()

    routines = exported(a.lib)
    start = min(r[0] for r in routines)
    stop = max(r[0] + r[1] for r in routines)
    blocks = code(a.lib, start, stop)
    rules = load_exempt(a.exempt)
    for address, _, name in routines:
        ADDRESSES.setdefault(name, address)
    used = set()

    missing, checked = [], []
    for address, _, name in sorted(routines, key=lambda r: r[2]):
        rule = next((r for r in rules if r[0].match(name)), None)
        if rule:
            used.add(rule[2])
            continue
        # A deleting destructor calls the complete one (of the same name),
        # which holds cancellation off itself.
        wanted = HOLDS + (name,) if is_destructor(name) else SCOPES
        checked.append(name)
        if not opens(address, blocks, wanted):
            missing.append(name)

    if a.list:
        print("\n".join(sorted({base_name(n) for n in checked})))
        return 0
    if a.match:
        missing = [n for n in missing if re.search(a.match, n)]
    failed = False
    if missing:
        failed = True
        print(f"{len(missing)} exported routines open no entry and are not exempt:")
        for name in missing:
            print("  " + name)
    for pattern, reason, where in rules:
        if where not in used:
            failed = True
            print(f"{where}: the exemption {pattern.pattern!r} matches no exported routine")
    if a.sweep:
        cases = set(run(a.sweep, "--list").split())
        wanted = {base_name(n) for n in checked if not is_destructor(n)}
        lacking = sorted(wanted - cases)
        if lacking:
            failed = True
            print(f"{len(lacking)} routines that open the entry have no case in the sweep:")
            for name in lacking:
                print("  " + name)
        stray = sorted(cases - wanted)
        if stray:
            failed = True
            print(f"{len(stray)} sweep cases name no routine that must open the entry:")
            for name in stray:
                print("  " + name)
    print(f"{len(checked)} exported routines checked, {len(routines) - len(checked)} exempt")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
