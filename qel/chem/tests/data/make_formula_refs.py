#!/usr/bin/python3
"""Reference masses for the formula tests, from python3-periodictable's formula().

Each line: our formula text, then the exact (monoisotopic) mass, the average
mass and the nominal mass periodictable gives for it.  Run once:
  /usr/bin/python3 make_formula_refs.py > formula_refs.txt
"""
import periodictable as pt

FORMULAS = [
    ("C6 H12 O6", "C6H12O6"), ("C2 H5 O H", "C2H5OH"), ("Na Cl", "NaCl"), ("Ca O2 H2", "CaO2H2"),
    ("Fe2 O3", "Fe2O3"), ("C8 H10 N4 O2", "C8H10N4O2"), ("K Mn O4", "KMnO4"), ("Si O2", "SiO2"),
    ("C H3 Br", "CH3Br"), ("C6 H5 Cl", "C6H5Cl"), ("U F6", "UF6"), ("Th O2", "ThO2"),
    ("C9 H8 O4", "C9H8O4"), ("Mg S O4", "MgSO4"), ("Ag N O3", "AgNO3"), ("C20 H25 N3 O", "C20H25N3O"),
    ("P4 O10", "P4O10"), ("Au Cl3", "AuCl3"), ("Cu S O4", "CuSO4"), ("C H I3", "CHI3"),
]


def isotopic(text):
    """The same formula with every element at the library's nominal mass number."""
    nominal = {"H": 1, "C": 12, "N": 14, "O": 16, "Na": 23, "Cl": 35, "Ca": 40, "Fe": 56, "K": 39, "Mn": 55,
               "Si": 28, "Br": 79, "U": 238, "F": 19, "Th": 232, "Mg": 24, "S": 32, "Ag": 107, "P": 31,
               "Au": 197, "Cu": 63, "I": 127}
    f = pt.formula(text)
    return pt.formula({el[nominal[el.symbol]]: n for el, n in f.atoms.items()})


for ours, theirs in FORMULAS:
    f = pt.formula(theirs)
    iso = isotopic(theirs)
    nominal = sum(el.isotope * n for el, n in iso.atoms.items())
    print(f"{ours}\t{iso.mass:.6f}\t{f.mass:.6f}\t{nominal}\t{sum(f.atoms.values())}")
