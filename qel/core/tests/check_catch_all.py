#!/usr/bin/env python3
"""Every catch (...) of the libraries lets a thread's cancellation pass.

pthread_cancel ends a thread by a forced unwind (abi::__forced_unwind): a
handler that catches everything and does not throw it on ends the process
("FATAL: exception not rethrown").  A catch (...) in library code (qel/*/,
the tests aside) passes when a handler of abi::__forced_unwind comes before
it in its try, or when every way out of its own body is a rethrow: it ends
with `throw;` and neither returns, breaks, continues nor jumps.  A handler
of abi::__forced_unwind itself must rethrow so too.  And a rethrow must be
able to leave its function: `throw;` inside a noexcept function or a
destructor (but one declared noexcept(false)) ends the process as well.

  check_catch_all.py ROOT            (ROOT: the folder that holds qel/)
  check_catch_all.py --selftest      (the planted faults of SELFTEST)
"""
import os
import re
import sys

SOURCES = (".cpp", ".h", ".inc", ".hpp", ".c")


def blank(text):
    """Text with comments, string and character literals made spaces (lines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # a digit separator (1'000) is no character literal
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matches(text, opening, closing):
    """The position of each bracket's partner."""
    pair, stack = {}, []
    for i, c in enumerate(text):
        if c == opening:
            stack.append(i)
        elif c == closing and stack:
            j = stack.pop()
            pair[i], pair[j] = j, i
    return pair


CATCH_ALL = re.compile(r"\bcatch\s*\(\s*\.\.\.\s*\)\s*\{")
WORD_BEFORE = re.compile(r"(\w+)\s*$")


def passes_unwind_before(text, at, braces, parens):
    """Whether a handler of abi::__forced_unwind comes before the catch at `at` in its try."""
    pos = at
    while True:
        head = text[:pos].rstrip()
        if not head.endswith("}"):
            return False
        body_open = braces.get(len(head) - 1)
        if body_open is None:
            return False
        before = text[:body_open].rstrip()
        if before.endswith("try") and WORD_BEFORE.search(before).group(1) == "try":
            return False
        if not before.endswith(")"):
            return False
        par_open = parens.get(len(before) - 1)
        if par_open is None:
            return False
        word = WORD_BEFORE.search(text[:par_open])
        if not word or word.group(1) != "catch":
            return False
        if "__forced_unwind" in text[par_open:len(before)]:
            return True
        pos = word.start(1)


LEAVES = re.compile(r"\b(return|break|continue|goto|co_return|longjmp|siglongjmp)\b")


def rethrows(body):
    """Whether every way out of a handler's body (without its braces) is `throw;`."""
    if LEAVES.search(body):
        return False
    return re.search(r"(^|[;{}])\s*throw\s*;\s*$", body) is not None


FORCED_UNWIND_HANDLER = re.compile(r"\bcatch\s*\(([^()]*__forced_unwind[^()]*)\)\s*\{")
RETHROW = re.compile(r"\bthrow\s*;")
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "noexcept", "requires"}
QUALIFIERS = re.compile(r"^\s*((const|volatile|override|final|mutable|noexcept\s*(\([^()]*\))?|&&?|->\s*[\w:<>,*& ]+|"
                        r"__attribute__\s*\(\([^()]*(\([^()]*\))?[^()]*\)\))\s*)*$")


def function_head(flat, brace, parens):
    """For the body that opens at brace: ("function", its name, its qualifiers),
    ("lambda", "", qualifiers), or None when it is no function's body."""
    before = flat[:brace].rstrip()
    if before.endswith("]"):
        return ("lambda", "", "")
    # The qualifiers after the parameters: walk back to the parameters' ")".
    end = len(before)
    while end > 0:
        close = before.rfind(")", 0, end)
        if close < 0:
            return None
        if QUALIFIERS.match(before[close + 1:]):
            break
        end = close
    else:
        return None
    open_ = parens.get(close)
    if open_ is None:
        return None
    qualifiers = before[close + 1:]
    head = flat[:open_].rstrip()
    if head.endswith("]"):
        return ("lambda", "", qualifiers)
    word = re.search(r"(~?\w+)\s*$", head)
    if not word or word.group(1) in CONTROL:
        return None
    return ("function", word.group(1), qualifiers)


def ends_process(kind, name, qualifiers):
    """Whether an exception may not leave a function of this head."""
    declared = re.search(r"\bnoexcept\b\s*(\(([^()]*)\))?", qualifiers)
    if declared:
        return (declared.group(2) or "true").strip() != "false"
    return kind == "function" and name.startswith("~")


def findings(path, text):
    """(line, kind) of each catch (...) in the text that swallows a forced
    unwind, each handler of the forced unwind that swallows it, and each
    rethrow that cannot leave its function."""
    flat = blank(text)
    braces, parens = matches(flat, "{", "}"), matches(flat, "(", ")")
    line_of = lambda at: flat.count("\n", 0, at) + 1
    bad = []
    for m in CATCH_ALL.finditer(flat):
        open_at = m.end() - 1
        close_at = braces.get(open_at)
        if close_at is None:
            bad.append((line_of(m.start()), "unbalanced braces"))
            continue
        if passes_unwind_before(flat, m.start(), braces, parens) or rethrows(flat[open_at + 1:close_at]):
            continue
        bad.append((line_of(m.start()), "catch (...) swallows a forced unwind"))
    for m in FORCED_UNWIND_HANDLER.finditer(flat):
        close_at = braces.get(m.end() - 1)
        if close_at is not None and not rethrows(flat[m.end():close_at]):
            bad.append((line_of(m.start()), "a handler of abi::__forced_unwind swallows it"))
    # The opening braces by position, for the bodies around each rethrow.
    opening = sorted(o for o, c in braces.items() if flat[o] == "{")
    for m in RETHROW.finditer(flat):
        for o in reversed([o for o in opening if o < m.start() < braces[o]]):
            head = function_head(flat, o, parens)
            if head is None:
                continue
            if ends_process(*head):
                what = "a destructor" if head[1].startswith("~") and "noexcept" not in head[2] else "a noexcept function"
                bad.append((line_of(m.start()), f"throw; in {what} ends the process"))
            break
    return sorted(bad)


def library_files(root):
    base = os.path.join(root, "qel")
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for f in sorted(files):
            if f.endswith(SOURCES):
                yield os.path.join(folder, f)


SELFTEST = [
    ("try { f(); } catch (...) { g(); }", 1),
    ("try { f(); } catch (...) { g(); throw; }", 0),
    ("try { f(); } catch (...) { throw; }", 0),
    ("try { f(); } catch (const abi::__forced_unwind&) { throw; } catch (...) { g(); }", 0),
    ("try { f(); } catch (abi::__forced_unwind &) { throw; } catch (const X& e) { } catch (...) { }", 0),
    ("try { f(); } catch (const X&) { } catch (...) { }", 1),
    ("try { f(); } catch (...) { if (a) return; throw; }", 1),
    ("try { f(); } catch (...) { if (a) { g(); } throw; }", 0),
    ("try { f(); } catch (...) { throw; g(); }", 1),
    ("try { try { f(); } catch (const abi::__forced_unwind&) { throw; } } catch (...) { }", 1),
    ("int f() try { g(); } catch (const abi::__forced_unwind&) { throw; } catch (...) { return 1; }", 0),
    ("// catch (...) { }\n/* catch (...) { } */ s = \"catch (...) { }\";", 0),
    ("try { f(); } catch ( ... ) {\n  // throw;\n}", 1),
    ("try { f(); } catch (...) { std::rethrow_exception(std::current_exception()); }", 1),
    # A handler of the forced unwind rethrows it.
    ("try { f(); } catch (const abi::__forced_unwind&) { tidy(); }", 1),
    ("try { f(); } catch (abi::__forced_unwind&) { tidy(); throw; }", 0),
    ("try { f(); } catch (const abi::__forced_unwind&) { if (a) return; throw; }", 1),
    # A rethrow leaves its function: not a noexcept one, nor a destructor.
    ("void f() noexcept { try { g(); } catch (...) { throw; } }", 1),
    ("int T::f(int a) const noexcept { if (a) { try { g(); } catch (...) { throw; } } return 0; }", 1),
    ("void f() noexcept(false) { try { g(); } catch (...) { throw; } }", 0),
    ("T::~T() { try { g(); } catch (...) { throw; } }", 1),
    ("T::~T() noexcept(false) { try { g(); } catch (...) { throw; } }", 0),
    ("QEL_PASSES_FORCED_UNWIND ~TEnding() noexcept(false) { try { g(); } catch (...) { throw; } }", 0),
    ("T::~T() { auto l = [&] { try { g(); } catch (...) { throw; } }; }", 0),
    ("void f() { auto l = [&]() noexcept { try { g(); } catch (...) { throw; } }; }", 1),
    ("void f() { for (int i = 0; i < n; ++i) { try { g(); } catch (...) { throw; } } }", 0),
]


def selftest():
    wrong = 0
    for text, want in SELFTEST:
        got = len(findings("selftest", text))
        if got != want:
            wrong += 1
            print(f"selftest: {got} findings, {want} wanted: {text}")
    return wrong


def main(argv):
    if len(argv) == 2 and argv[1] == "--selftest":
        return 1 if selftest() else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    if selftest():
        return 1
    root = argv[1]
    bad, seen = [], 0
    for path in library_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        seen += len(CATCH_ALL.findall(blank(text)))
        for line, kind in findings(path, text):
            bad.append(f"{os.path.relpath(path, root)}:{line}: {kind}")
    for b in bad:
        print(b)
    print(f"{seen} catch (...) in library code; {len(bad)} findings")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
