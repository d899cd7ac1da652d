// What the chemistry fuzz targets share: the checks every connection table
// must pass after any read.
#pragma once

#include "fuzz/FuzzSupport.h"
#include "qel/chem/Qel_cstruct.h"

namespace qelfuzz {

// Atom count within the table, every bond naming an atom of the table other
// than itself, bond lists without gaps and without a neighbour listed twice.
inline void CheckTable(const qel::TCTab& T) {
  FUZZ_CHECK(T.NAtoms() >= 0 && T.NAtoms() <= qel::kMaxCTabAtoms);
  for (int32_t i = 1; i <= T.NAtoms(); ++i) {
    const int32_t n = T.NBonds(i);
    for (int32_t k = 1; k <= qel::kMaxAtomBonds; ++k) {
      const int32_t j = T.AtConnTo(i, k);
      FUZZ_CHECK((k <= n) == (j != 0));
      if (j == 0) continue;
      FUZZ_CHECK(j >= 1 && j <= T.NAtoms() && j != i);
      for (int32_t m = 1; m < k; ++m) FUZZ_CHECK(T.AtConnTo(i, m) != j);
    }
  }
}

// Every bond also listed at its partner with the same type.
inline void CheckSymmetric(const qel::TCTab& T) {
  for (int32_t i = 1; i <= T.NAtoms(); ++i)
    for (int32_t k = 1; k <= T.NBonds(i); ++k) {
      const int32_t j = T.AtConnTo(i, k);
      FUZZ_CHECK(T.CheckConnect(j, i) != 0);
    }
}

// Every bond of a type the readers take: 1 to 4.
inline void CheckTypes(const qel::TCTab& T) {
  for (int32_t i = 1; i <= T.NAtoms(); ++i)
    for (int32_t k = 1; k <= T.NBonds(i); ++k) {
      const int32_t type = T.CheckConnect(i, T.AtConnTo(i, k));
      FUZZ_CHECK(type >= 1 && type <= 4);
    }
}

// MDL and SD coordinates: whole numbers from 0 to 32767.
inline void CheckScaled(const qel::TCTab& T) {
  for (int32_t i = 1; i <= T.NAtoms(); ++i)
    for (int32_t d = 1; d <= 3; ++d) {
      const float c = T.AtCoords(i, d);
      FUZZ_CHECK(c >= 0 && c <= 32767 && c == static_cast<float>(static_cast<int32_t>(c)));
    }
}

// A table with a little of everything, to see that refused reads leave it.
inline void FillSample(qel::TCTab& T) {
  T.Clear();
  for (uint8_t z : {6, 8, 7}) {
    qel::CTElem e;
    e.AtNum = z;
    e.AtWeight = static_cast<uint8_t>(2 * z);
    e.Coords = {1.5f * z, 2.0f, 0.25f};
    T.AddAtom(e);
  }
  T.MakeConnection(1, 2, 2);
  T.MakeConnection(2, 3, 1);
  T.SetStrucName("sample");
  T.SetBinCASNr(7732185);
}

}  // namespace qelfuzz
