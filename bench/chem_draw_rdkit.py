#!/usr/bin/python3
"""The yardstick of bench_chem_draw: RDKit's own 2-D drawing (rdMolDraw2D with
its Cairo back end) of the NCI structures, from the same coordinates.

  chem_draw_rdkit.py prepare OUT.sdf   writes the NCI structures of Debian's
      rdkit-data (Data/NCI/first_5K.smi) that a connection table holds (at
      most 63 atoms, at most 10 bonds at an atom) with RDKit's 2-D
      coordinates, and prints their number
  chem_draw_rdkit.py time IN.sdf       draws every structure of the file into
      its own 300 x 300 picture and prints the seconds the drawing took
      (processor time; reading the file is not timed)

Needs python3-rdkit and rdkit-data; a yardstick only, never linked.
"""
import sys
import time

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Chem.Draw import rdMolDraw2D

SMI = "/usr/share/RDKit/Data/NCI/first_5K.smi"


def prepare(out):
    RDLogger.DisableLog("rdApp.*")
    w = Chem.SDWriter(out)
    n = 0
    with open(SMI) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            m = Chem.MolFromSmiles(parts[0])
            if m is None or m.GetNumAtoms() > 63 or max((a.GetDegree() for a in m.GetAtoms()), default=0) > 10:
                continue
            AllChem.Compute2DCoords(m)
            m.SetProp("_Name", "NCI " + parts[1])
            w.write(m)
            n += 1
    w.close()
    print(n)


def draw(path):
    RDLogger.DisableLog("rdApp.*")
    mols = [m for m in Chem.SDMolSupplier(path) if m is not None]
    start = time.process_time()
    for m in mols:
        d = rdMolDraw2D.MolDraw2DCairo(300, 300)
        d.DrawMolecule(m)
        d.FinishDrawing()
    seconds = time.process_time() - start
    print(f"{seconds:.6f} {len(mols)}")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("prepare", "time"):
        sys.exit(__doc__)
    prepare(sys.argv[2]) if sys.argv[1] == "prepare" else draw(sys.argv[2])
