#!/usr/bin/python3
"""Makes nci_rings.sdf and nci_rings_ref.txt once from the NCI structures of
Debian's rdkit-data (Data/NCI/first_5K.smi) with python3-rdkit.

nci_rings.sdf: the first 300 connected structures of 2..63 atoms with at most
10 bonds per atom, kekulized, hydrogens implicit.  nci_rings_ref.txt: per
structure a line "m <symmetrised SSSR size> <SSSR size> <formula>" and per
atom a line "<smallest ring size, 0 for none> <rings through it> <total H>",
and per structure and query a line "q <query index> <any-bond hit> <typed hit>"
for the queries of QUERIES (RDKit's HasSubstructMatch; atoms as atomic
numbers, so aromaticity does not enter).
Run:  /usr/bin/python3 make_ring_refs.py
"""
import re

from rdkit import Chem
from rdkit.Chem import rdMolDescriptors

SMI = "/usr/share/RDKit/Data/NCI/first_5K.smi"
QUERIES = ["C(=O)O", "CCO", "C1=CC=CC=C1", "C1CCCCC1", "CN", "ClC", "NC=O", "OCCO", "CCCCC",
           "C1CCCC1", "CC(C)(C)C", "S(=O)=O", "CC(C)C", "N1CCCCC1", "C#N", "P"]


def smarts(smi, typed):
    text = Chem.MolToSmarts(Chem.MolFromSmiles(smi, sanitize=False))
    if not typed:  # every bond symbol outside brackets becomes "any bond"
        text = re.sub(r"\[[^]]*\]|[-=#:]", lambda t: t.group(0) if t.group(0).startswith("[") else "~", text)
    return Chem.MolFromSmarts(text)


def main():
    mols = []
    with open(SMI) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            m = Chem.MolFromSmiles(parts[0])
            if m is None or not 2 <= m.GetNumAtoms() <= 63 or len(Chem.GetMolFrags(m)) > 1:
                continue
            if max(a.GetDegree() for a in m.GetAtoms()) > 10:
                continue
            m.SetProp("_Name", "NCI " + parts[1])
            mols.append(m)
            if len(mols) == 300:
                break
    qs = [(smarts(s, False), smarts(s, True)) for s in QUERIES]
    w = Chem.SDWriter("nci_rings.sdf")
    w.SetKekulize(True)
    with open("nci_rings_ref.txt", "w") as ref:
        for m in mols:
            Chem.Kekulize(m, clearAromaticFlags=True)
            w.write(m)
            ri = m.GetRingInfo()
            ref.write(f"m {len(Chem.GetSymmSSSR(m))} {len(Chem.GetSSSR(m))} {rdMolDescriptors.CalcMolFormula(m)}\n")
            for a in m.GetAtoms():
                i = a.GetIdx()
                ref.write(f"{ri.MinAtomRingSize(i)} {ri.NumAtomRings(i)} {a.GetTotalNumHs()}\n")
            # hits on the kekulized table as it is stored
            k = Chem.MolFromMolBlock(Chem.MolToMolBlock(m), sanitize=False)
            k.UpdatePropertyCache(strict=False)
            for n, (qa, qt) in enumerate(qs):
                ref.write(f"q {n} {int(k.HasSubstructMatch(qa))} {int(k.HasSubstructMatch(qt))}\n")
    w.close()


if __name__ == "__main__":
    main()
