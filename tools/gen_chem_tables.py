#!/usr/bin/python3
"""Generates qel/chem/Qel_cdata_tables.cpp: element names, isotope masses,
average weights, short electron configurations, outer-electron counts and the
EDX line energies for Z = 1..103.

Sources (installed from Debian by this script when missing):
  python3-periodictable (public domain): names, isotope masses (NIST), modern
    standard atomic weights;
  python3-xraylib (BSD-3): X-ray line and absorption-edge energies.
The values the library's documentation fixes (the classical average weights,
a few exact masses and EDX energies) are kept as written in FIXED_* below.

Run from the repository root:  /usr/bin/python3 tools/gen_chem_tables.py
"""
import os
import subprocess
import sys

PACKAGES = ["python3-periodictable", "python3-xraylib", "python3-numpy"]


def ensure_sources():
    try:
        import periodictable  # noqa: F401
        import xraylib  # noqa: F401
    except ImportError:
        subprocess.check_call(["apt-get", "install", "-y", "--no-install-recommends"] + PACKAGES)


ensure_sources()
import periodictable as pt  # noqa: E402
import xraylib as xr  # noqa: E402

NOMINAL = [0, 1, 4, 7, 9, 11, 12, 14, 16, 19, 20, 23, 24, 27, 28, 31, 32, 35, 40, 39, 40, 45, 48, 51, 52, 55,
           56, 59, 58, 63, 64, 69, 74, 75, 80, 79, 84, 85, 88, 89, 90, 93, 98, 97, 102, 103, 106, 107, 114,
           115, 120, 121, 130, 127, 132, 133, 138, 139, 140, 141, 142, 145, 152, 153, 158, 159, 164, 165,
           166, 169, 174, 175, 180, 181, 184, 187, 192, 193, 195, 197, 202, 205, 208, 209, 209, 211, 222,
           223, 226, 227, 232, 230, 238, 237, 244, 243, 247, 247, 251, 254, 257, 257, 255, 256]

FIXED_EXACT = {1: 1.007825, 6: 12.0, 7: 14.003074, 8: 15.994915, 9: 18.998405, 15: 30.973763,
               16: 31.972073, 17: 34.968854, 35: 78.918332, 53: 126.904476, 43: 96.905, 91: 230.0,
               103: 256.02}
FIXED_AVERAGE = {1: 1.00797, 6: 12.01115, 7: 14.0067, 8: 15.9994, 17: 35.453, 35: 79.909, 26: 55.847,
                 90: 232.038, 92: 238.03}
NO_AVERAGE = {43, 61, 84, 85, 86, 87, 88, 89, 91} | set(range(93, 104))
FIXED_EDX = {4: (0.11, 0, 0), 5: (0.183, 0, 0), 26: (6.398, 0.705, 0), 29: (8.04, 0.93, 0),
             47: (0, 2.984, 0), 79: (0, 9.712, 2.12), 82: (0, 10.55, 2.342), 90: (0, 12.967, 2.991),
             92: (0, 13.612, 3.164)}

# Ground states that depart from the filling order.
EXCEPTIONS = {24: "3d5 4s1", 29: "3d10 4s1", 41: "4d4 5s1", 42: "4d5 5s1", 43: "4d6 5s1", 44: "4d7 5s1",
              45: "4d8 5s1", 46: "4d10", 47: "4d10 5s1", 57: "5d1 6s2", 64: "4f7 5d1 6s2",
              78: "4f14 5d9 6s1", 79: "4f14 5d10 6s1", 89: "6d1 7s2", 90: "6d2 7s2", 91: "5f2 6d1 7s2",
              92: "5f3 6d1 7s2", 93: "5f4 6d1 7s2", 96: "5f7 6d1 7s2"}
CORES = [(2, "[He]"), (10, "[Ne]"), (18, "[Ar]"), (36, "[Kr]"), (54, "[Xe]"), (86, "[Rn]")]
LETTERS = "spdf"


def filling(count):
    """Subshells (n, l, electrons) filled in Madelung order."""
    order = sorted(((n, l) for n in range(1, 8) for l in range(0, min(n, 4))), key=lambda s: (s[0] + s[1], s[0]))
    out = []
    for n, l in order:
        if count <= 0:
            break
        k = min(count, 4 * l + 2)
        out.append((n, l, k))
        count -= k
    return out


def short_config(z):
    core_z, core = 0, ""
    for cz, name in CORES:
        if cz < z:
            core_z, core = cz, name
    if z in EXCEPTIONS:
        outer = EXCEPTIONS[z]
    else:
        inner = {(n, l) for n, l, _ in filling(core_z)}
        shells = [s for s in filling(z) if (s[0], s[1]) not in inner]
        shells.sort(key=lambda s: (s[0], s[1]))
        outer = " ".join(f"{n}{LETTERS[l]}{k}" for n, l, k in shells)
    return (core + " " + outer) if core else outer


def outer_electrons(z, config):
    if z == 43:
        return 2
    total = 0
    for part in config.split():
        if part.startswith("["):
            continue
        if part[1] in "sp":
            total += int(part[2:])
    return total


def line(z, kind):
    try:
        return xr.LineEnergy(z, kind)
    except Exception:
        return 0.0


def edge(z, shell):
    try:
        return xr.EdgeEnergy(z, shell)
    except Exception:
        return 0.0


def edx(z):
    if z in FIXED_EDX:
        return FIXED_EDX[z]
    k = line(z, xr.KA_LINE) if z <= 46 else 0.0
    l = 0.0
    if z >= 20:
        l = line(z, xr.LA1_LINE) or edge(z, xr.L3_SHELL) - edge(z, xr.M5_SHELL)
    m = 0.0
    if 57 <= z <= 83 or z >= 89:
        m = line(z, xr.MA1_LINE) or edge(z, xr.M5_SHELL) - edge(z, xr.N7_SHELL)
    return tuple(round(v, 4) for v in (k, l, m))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    names, exact, average, configs, outer = [], [], [], [], []
    for z in range(1, 104):
        el = pt.elements[z]
        names.append(el.name)
        exact.append(FIXED_EXACT.get(z, el[NOMINAL[z]].mass))
        average.append(0.0 if z in NO_AVERAGE else FIXED_AVERAGE.get(z, el.mass))
        configs.append(short_config(z))
        outer.append(outer_electrons(z, configs[-1]))
    lines = [edx(z) for z in range(4, 93)]
    nonzero = sum(1 for row in lines for v in row if v > 0)
    if nonzero != 147:
        sys.exit(f"EDX table has {nonzero} lines, expected 147")

    def block(values, per_line, fmt):
        rows = []
        for i in range(0, len(values), per_line):
            rows.append("    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]))
        return "\n".join(rows)

    out = []
    out.append("// Generated by tools/gen_chem_tables.py; do not edit by hand.")
    out.append("//")
    out.append("// Element names and isotope masses: python3-periodictable " + pt.__version__ +
               " (public domain; masses from NIST).")
    out.append("// Average weights: the classical standard atomic weights for H, C, N, O, Cl, Br, Fe,")
    out.append("// Th and U, 0 for Tc, Pm, Po..Ac, Pa and Np..Lr, and periodictable's modern")
    out.append("// standard atomic weights for every other element.")
    out.append("// Exact masses of H, C, N, O, F, P, S, Cl, Br, I, Tc, Pa and Lr: classical values.")
    out.append("// EDX lines (keV): xraylib " + getattr(xr, "__version__", "") +
               " (BSD-3): K-alpha = KA_LINE for Z 4..46, L-alpha = LA1_LINE for")
    out.append("// Z 20..92, M-alpha = MA1_LINE for Z 57..83 and 89..92; where xraylib has no")
    out.append("// line, the edge difference L3 - M5 or M5 - N7.  Be, B, Fe, Cu, Ag, Au, Pb, Th and U:")
    out.append("// classical values.")
    out.append('#include "qel/chem/detail/ElementTables.h"')
    out.append("")
    out.append("namespace qel::chemdata {")
    out.append("")
    out.append("const char* const ElementNames[104] = {")
    out.append('    "",')
    out.append(block(names, 6, lambda s: f'"{s}"'))
    out.append("};")
    out.append("")
    out.append("const double ExactMasses[104] = {")
    out.append("    0.0,")
    out.append(block(exact, 5, lambda v: repr(float(v))))
    out.append("};")
    out.append("")
    out.append("const double AverageWeights[104] = {")
    out.append("    0.0,")
    out.append(block(average, 6, lambda v: repr(float(v))))
    out.append("};")
    out.append("")
    out.append("const char* const ShortConfigs[104] = {")
    out.append('    "",')
    out.append(block(configs, 4, lambda s: f'"{s}"'))
    out.append("};")
    out.append("")
    out.append("const uint8_t OuterElectrons[104] = {")
    out.append("    0,")
    out.append(block(outer, 20, str))
    out.append("};")
    out.append("")
    out.append("// Z = 4..92: K-alpha, L-alpha, M-alpha in keV, 0 for no line.")
    out.append("const double EDXLines[89][3] = {")
    for z, row in zip(range(4, 93), lines):
        out.append("    {" + ", ".join(repr(float(v)) for v in row) + "},  // " + str(z))
    out.append("};")
    out.append("")
    out.append("}  // namespace qel::chemdata")
    with open(os.path.join(root, "qel/chem/Qel_cdata_tables.cpp"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
