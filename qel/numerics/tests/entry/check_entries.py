#!/usr/bin/env python3
"""Which exported routines of a library open the entry (qel/core/detail/Entry.h).

Reads the library's dynamic symbols and its machine code (GNU binutils): every
routine the library exports in namespace qel (qel::detail aside) must open an
entry scope before it calls anything that may allocate (its first call is
the scope's constructor, the entry's wrapper that opens it first, or a call
on the short list below), or only jump to a routine that does, or be named in
an exempt list with its reason.  A destructor holds the cancellation off
first in the same way.  With --sweep, every routine that must open the entry
must also have a case in the sweep (the program's --list output).

An exemption names routines exactly: a line holds one name, a tab and the
reason.  The name is a routine's name without its parameters (every
overload), or with them as the demangler writes them (that one); {a|b|c}
stands for each of a, b and c in its place.  A name after a "?" is one the
compiler emits in some builds only (an inline it did not inline), so it may
match nothing.  A reason that begins with "private:" says the routines are
private members (run only inside routines that open the entry): the class's
declaration in the headers (--headers) must say so.  A protected member is
open to every subclass: it opens the entry as a public one does.

  check_entries.py --lib libqelnum.so --exempt a.exempt [--exempt b.exempt ...]
                   [--scope s.scope ...] [--headers DIR ...] [--sweep prog] [--expect FILE]

With --scope, only the routines a scope file names are checked: a library
whose headers promise a lack of memory for some of its classes or routines
alone.  A line holds a class (every routine of it) or a routine, named
exactly as in an exemption, a tab and the header's promise that puts it there.

With --expect, the findings must be those the file lists, one a line (a test
of the check on a library with planted faults).
"""
import argparse
import os
import re
import subprocess
import sys

# The constructors that open an entry: the scope itself, and the scopes
# derived from it.
SCOPES = ("qel::detail::TEntry::TEntry()", "qel::detail::TCallWatch::TCallWatch(bool)")
# A destructor ends storage and must not end halfway: it holds cancellation off.
HOLDS = SCOPES + ("qel::detail::TNoCancel::TNoCancel()",)
# Calls that may come before a routine opens its entry: they take no storage.
BEFORE_ENTRY = ("std::uncaught_exceptions()",)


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
    demangler puts before it ("int qel::F<A>(...)" is "qel::F<A>(...)",
    "qel::T* std::copy<...>(...)" is "std::copy<...>(...)")."""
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
    if cut is None or name[:cut].endswith("operator") or name[:cut].rstrip("*& ").endswith("operator"):
        return name
    rest = name[cut + 1:]
    return rest if re.match(r"[A-Za-z_]", rest) else name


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


def wrapper_of(call, routine):
    """Whether call is the entry's wrapper run for routine's own body (its
    lambdas are routine's), not for a routine inlined into it."""
    if WRAPPER not in call:
        return False
    lambdas = [m.start() for m in re.finditer(r"::\{lambda\(", call)]
    if not lambdas:
        return False
    last = call[:lambdas[-1]]
    depth, begin = 0, 0
    for i in range(len(last) - 1, -1, -1):
        ch = last[i]
        if ch in ">)":
            depth += 1
        elif ch in "<(":
            if depth == 0:
                begin = i + 1
                break
            depth -= 1
        elif ch == "," and depth == 0:
            begin = i + 1
            break
    return base_name(without_return_type(last[begin:].strip())) == base_name(without_return_type(routine))


def opens(address, blocks, wanted, seen=(), routine=None):
    """Whether the code at address calls one of wanted before anything else
    (but the calls of BEFORE_ENTRY), or jumps straight on to code that does."""
    body = blocks.get(address, [])
    routine = routine or NAME_OF.get(address, "")
    seen = seen + (address,)
    for ins in body:
        if not ins.startswith("call"):
            continue
        m = TARGET.match(ins)
        if not m:
            return False  # an indirect call
        if m.group(3) in wanted:
            return True
        if m.group(3) in BEFORE_ENTRY:
            continue
        # The wrapper's instance for the routine's own body, and a deleting
        # destructor's call of the complete one (both named alike).
        for follow, scope in ((wrapper_of(m.group(3), routine), SCOPES), (m.group(3) == NAME_OF.get(address), wanted)):
            if follow:
                return any(opens(t, blocks, scope, seen, routine) for t in targets(m) if t not in seen)
        return False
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
    return "::~" in base_name(name)


# ---- exemptions ----

OPTIONAL = set()
PROBLEMS = []


def expand(name):
    """The names a name with {a|b|c} groups stands for."""
    m = re.search(r"\{([^{}]*)\}", name)
    if not m:
        return [name]
    return [n for alt in m.group(1).split("|") for n in expand(name[:m.start()] + alt + name[m.end():])]


def load_exempt(paths):
    rules = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                name, sep, reason = line.partition("\t")
                where = f"{os.path.basename(path)}:{n}"
                if not sep or not reason.strip():
                    PROBLEMS.append(f"{where}: an exemption needs a name, a tab and its reason")
                    continue
                optional = name.startswith("?")
                if optional:
                    OPTIONAL.add(where)
                    name = name[1:]
                rules.append((set(expand(name.strip())), reason.strip(), where))
    return rules


def matches(rule_names, routine):
    return routine.replace("[abi:cxx11]", "") in rule_names or base_name(routine) in rule_names


def in_scope(rule_names, routine):
    """Whether a scope line names the routine, or the class it is a member of."""
    owner = base_name(routine).replace("[abi:cxx11]", "").rsplit("::", 1)[0]
    return matches(rule_names, routine) or owner in rule_names


# ---- the access of members, from the headers ----

def blank(text):
    """Text with comments and string and character literals made spaces."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != text[i] and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            out.append(text[i])
            i += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        i = j
    return "".join(out)


def without_template_arguments(text):
    out, depth = [], 0
    for ch in text:
        if ch == "<":
            depth += 1
        elif ch == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


CLASS_HEAD = re.compile(r"\b(class|struct|union)\s+(\w+)(\s+final)?\s*(:[^{]*)?$")
NAMESPACE_HEAD = re.compile(r"\bnamespace\s+([\w:]+)\s*$")
ACCESS = re.compile(r"\b(public|protected|private)\s*:(?!:)")
MEMBER = re.compile(r"(\boperator\s*(?:\(\)|[^\s(]+)|~?\b\w+)\s*\(")


def member_accesses(folders):
    """{"qel::TClass::Member": {access, ...}} of the classes the headers of folders declare."""
    found = {}
    for folder in folders:
        for f in sorted(os.listdir(folder)):
            if f.endswith(".h"):
                with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as h:
                    read_header(blank(h.read()), found)
    return found


def read_header(text, found):
    scopes = []  # ("namespace", name) | ("class", name, [access], its own access) | ("block",)
    start = 0
    for i, ch in enumerate(text):
        if ch not in "{};":
            continue
        head = text[start:i]
        if scopes and scopes[-1][0] == "class":
            for m in ACCESS.finditer(head):
                scopes[-1][2][0] = m.group(1)
                head = head[m.end():]
            declaration(head, scopes, found)
        if ch == "{":
            flat = " ".join(head.split())
            c, ns = CLASS_HEAD.search(flat), NAMESPACE_HEAD.search(flat)
            if c and not re.search(r"\benum\s+(class|struct)\s+\w+", flat):
                # A nested class is as open as its declaration in the class around it.
                outer = narrower(scopes[-1][2][0], scopes[-1][3]) if scopes and scopes[-1][0] == "class" else "public"
                scopes.append(("class", c.group(2), ["private" if c.group(1) == "class" else "public"], outer))
            elif ns:
                scopes.append(("namespace", ns.group(1)))
            else:
                scopes.append(("block",))
        elif ch == "}" and scopes:
            scopes.pop()
        start = i + 1


def declaration(head, scopes, found):
    """Records the member function the class-level head declares."""
    flat = " ".join(without_template_arguments(head).split())
    if not flat or flat.startswith(("friend ", "using ", "typedef ", "static_assert")):
        return
    m = MEMBER.search(flat)
    if not m or "=" in flat[:m.start()].replace("operator=", ""):
        return
    name = m.group(1).replace(" ", "")
    if name in ("decltype", "alignas", "noexcept", "requires", "sizeof"):
        return
    qualified = "::".join(s[1] for s in scopes if s[0] != "block") + "::" + name
    found.setdefault(qualified, set()).add(narrower(scopes[-1][2][0], scopes[-1][3]))


def narrower(a, b):
    order = ("public", "protected", "private")
    return order[max(order.index(a), order.index(b))]


def access_problems(rules, routines, accesses):
    problems = []
    for names, reason, where in rules:
        kind = reason.split(":", 1)[0] if ":" in reason[:12] else ""
        if kind == "protected":
            problems.append(f"{where}: a protected member is open to subclasses: it opens the entry as a public one")
            continue
        if kind != "private":
            continue
        for _, _, routine in routines:
            if not matches(names, routine):
                continue
            member = without_template_arguments(base_name(routine))
            got = accesses.get(member)
            if got is None:
                problems.append(f"{where}: {member} is exempt as private, but no header declares it")
            elif got != {"private"}:
                problems.append(f"{where}: {member} is exempt as private, but it is {' and '.join(sorted(got))}")
    return sorted(set(problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--exempt", action="append", default=[], help="a file of exemptions; may be given again")
    ap.add_argument("--scope", action="append", default=[], help="a file of the classes and routines checked")
    ap.add_argument("--headers", action="append", default=[], help="a folder of the classes' headers")
    ap.add_argument("--sweep")
    ap.add_argument("--expect", help="a file of the findings wanted (planted faults)")
    ap.add_argument("--list", action="store_true", help="print every routine that must open the entry")
    ap.add_argument("--match", help="report only routines whose names this pattern finds")
    a = ap.parse_args()

    routines = exported(a.lib)
    start = min(r[0] for r in routines)
    stop = max(r[0] + r[1] for r in routines)
    if a.scope:
        scope = load_exempt(a.scope)
        for names, _, where in scope:
            if not any(in_scope(names, r[2]) for r in routines):
                PROBLEMS.append(f"{where}: the scope names no exported routine")
        routines = [r for r in routines if any(in_scope(names, r[2]) for names, _, _ in scope)]
    blocks = code(a.lib, start, stop)
    rules = load_exempt(a.exempt)
    used = set()

    missing, checked = [], []
    for address, _, name in sorted(routines, key=lambda r: r[2]):
        rule = next((r for r in rules if matches(r[0], name)), None)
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
    findings = list(PROBLEMS)
    findings += [f"opens no entry first: {name}" for name in missing]
    for names, reason, where in rules:
        if where not in used and where not in OPTIONAL:
            findings.append(f"{where}: the exemption matches no exported routine")
    if a.headers:
        findings += access_problems(rules, routines, member_accesses(a.headers))
    if a.sweep:
        cases = set(run(a.sweep, "--list").splitlines())  # names of instances hold blanks
        wanted = {base_name(n) for n in checked if not is_destructor(n)}
        findings += [f"no case in the sweep: {name}" for name in sorted(wanted - cases)]
        # A case may sweep an exempt routine too (one that opens the entry on
        # the path that takes storage), but it must name an exported one.
        known = {base_name(r[2]) for r in routines}
        findings += [f"a sweep case names no exported routine: {name}" for name in sorted(cases - wanted - known)]
    if a.expect:
        with open(a.expect, encoding="utf-8") as f:
            expected = {line.strip() for line in f if line.strip() and not line.startswith("#")}
        got = set(findings)
        for line in sorted(expected - got):
            print(f"not found: {line}")
        for line in sorted(got - expected):
            print(f"found beyond the planted faults: {line}")
        print(f"{len(expected & got)} of {len(expected)} planted faults found")
        return 0 if got == expected else 1
    for line in findings:
        print(line)
    print(f"{len(checked)} exported routines checked, {len(routines) - len(checked)} exempt, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
