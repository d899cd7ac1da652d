#!/usr/bin/python3
"""Makes rdkit_nci.sdf and rdkit_nci_ref.txt once from the NCI structures that
Debian's rdkit-data ships (Data/NCI/first_5K.smi), with python3-rdkit.

rdkit_nci.sdf: 40 structures (2D coordinates from RDKit, V2000), the first
charged structures and the first of at most 63 atoms; one with explicit
hydrogens.  rdkit_nci_ref.txt: per structure a line "mol <name> <atoms>
<bonds>", one line "a <symbol> <charge> <mass number> <x> <y> <z>" per atom
and one line "b <atom 1> <atom 2> <type>" per bond, as RDKit reads them back.
Run:  /usr/bin/python3 make_rdkit_fixtures.py
"""
from rdkit import Chem
from rdkit.Chem import AllChem

SMI = "/usr/share/RDKit/Data/NCI/first_5K.smi"


def pick():
    plain, charged = [], []
    with open(SMI) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            mol = Chem.MolFromSmiles(parts[0])
            if mol is None or mol.GetNumAtoms() > 63 or len(Chem.GetMolFrags(mol)) > 1:
                continue
            mol.SetProp("_Name", "NCI " + parts[1])
            if any(a.GetFormalCharge() != 0 for a in mol.GetAtoms()):
                if len(charged) < 8:
                    charged.append(mol)
            elif len(plain) < 31:
                plain.append(mol)
            if len(plain) >= 31 and len(charged) >= 8:
                break
    small = Chem.AddHs(Chem.MolFromSmiles("OCC(=O)N"))
    small.SetProp("_Name", "glycolamide with hydrogens")
    return plain + charged + [small]


def main():
    mols = pick()
    writer = Chem.SDWriter("rdkit_nci.sdf")
    writer.SetKekulize(True)
    with open("rdkit_nci_ref.txt", "w") as ref:
        for m in mols:
            AllChem.Compute2DCoords(m)
            Chem.Kekulize(m, clearAromaticFlags=True)
            writer.write(m)
            conf = m.GetConformer()
            ref.write(f"mol {m.GetProp('_Name').replace(' ', '_')} {m.GetNumAtoms()} {m.GetNumBonds()}\n")
            for a in m.GetAtoms():
                p = conf.GetAtomPosition(a.GetIdx())
                ref.write(f"a {a.GetSymbol()} {a.GetFormalCharge()} {a.GetIsotope()} {p.x:.4f} {p.y:.4f} {p.z:.4f}\n")
            for b in m.GetBonds():
                t = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}[b.GetBondType()]
                ref.write(f"b {b.GetBeginAtomIdx() + 1} {b.GetEndAtomIdx() + 1} {t}\n")
    writer.close()


if __name__ == "__main__":
    main()
