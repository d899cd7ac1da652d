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
        name = without_return_type(parts[3])
        if not name.startswith("qel::") or name.startswith("qel::detail::"):
            continue
        # A lambda is part of the routine it is written in (its body, when
        # the routine runs it through the entry), not a routine of its own:
        # those of templates' routines are exported with them.
        if "::{lambda(" in name:
            continue
        routines.append((int(parts[0], 16), int(parts[1], 16), name))
    return routines


def without_return_type(name):
    """The name of a function template's instance without the return type the
    demangler puts before it ("int qel::F<A>(...)" is "qel::F<A>(...)")."""
    depth, cut = 0, None
    for i, ch in enumerate(name):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            break
        elif ch == " " and depth == 0:
            cut = i
    if cut is None or name[:cut].endswith("operator") or not name[cut + 1:].startswith("qel::"):
        return name
    return name[cut + 1:]


def code(lib, start, stop):
    """The instructions of [start, stop) grouped by the symbol they start at."""
    out = run("objdump", "-d", "-C", "--no-show-raw-insn", f"--start-address={start:#x}",
              f"--stop-address={stop:#x}", lib)
    blocks, current = {}, None
    head = re.compile(r"^([0-9a-f]+) <(.*)>:$")
    for line in out.splitlines():
        m = head.match(line)
        if m:
            address = int(m.group(1), 16)
            current = blocks.setdefault(address, [])
            NAMES.setdefault(m.group(2), []).append(address)
            NAME_OF[address] = m.group(2)
            continue
        if current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    return blocks


TARGET = re.compile(r"^(call|jmp)\s+([0-9a-f]+) <(.*?)(@plt)?>$")
# The code of each routine by name, and the name of each piece of code: a call
# through the PLT names its target but gives the stub's address.
NAMES, NAME_OF = {}, {}
# The entry's wrapper (Entry.h): where it is not inlined (an instance that a
# template's routine makes is exported with the template, and called through
# the PLT), the routine calls it, and its scope is the routine's.
WRAPPER = "qel::detail::Entry<"


def targets(m):
    """Where a call or a jump goes: its address, or through the PLT the code of that name."""
    return NAMES.get(m.group(3), []) if m.group(4) else [int(m.group(2), 16)]


def opens(address, blocks, wanted, seen=()):
    """Whether the code at address calls one of wanted, or jumps straight on to code that does."""
    body = blocks.get(address, [])
    seen = seen + (address,)
    for ins in body:
        m = TARGET.match(ins)
        if not m or m.group(1) != "call":
            continue
        if m.group(3) in wanted:
            return True
        # The wrapper's instance, and a deleting destructor's call of the
        # complete one (both named alike).
        for wrapper, scope in ((WRAPPER in m.group(3), SCOPES), (m.group(3) == NAME_OF.get(address), wanted)):
            if wrapper and any(opens(t, blocks, scope, seen) for t in targets(m) if t not in seen):
                return True
    # Identical code folded into one copy, or a routine that only passes its
    # arguments on: a lone jump (after register moves) to another routine.
    jumps = [TARGET.match(i) for i in body if i.startswith("jmp")]
    calls = [i for i in body if i.startswith("call")]
    if len(body) <= 8 and not calls and len(jumps) == 1 and jumps[0]:
        return any(opens(t, blocks, wanted, seen) for t in targets(jumps[0]) if t not in seen and t in blocks)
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


OPTIONAL = set()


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
            # "?pattern": a routine the compiler emits in some builds only
            # (an inline it did not inline), so it may match nothing.
            optional = pattern.startswith("?")
            where = f"{path}:{n}"
            rules.append((re.compile(pattern[1:] if optional else pattern), reason.strip(), where))
            if optional:
                OPTIONAL.add(where)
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
        if where not in used and where not in OPTIONAL:
            failed = True
            print(f"{where}: the exemption {pattern.pattern!r} matches no exported routine")
    if a.sweep:
        cases = set(run(a.sweep, "--list").splitlines())  # names of instances hold blanks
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
