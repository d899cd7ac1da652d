// Shared by the two learner model-file targets: a sample learner, its
// fingerprint (the binary model file it writes) and the checks on a learner
// that a reader accepted.
#pragma once

#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_membl.h"

namespace qelfuzz {

inline void FillLearner(qel::TMemBasedLearner& L) {
  qel::TDataTable& t = *L.ModelData();
  t.Resize(2, 3);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 2; ++c) t.SetElem(c, r, r * 1.5 - c);
  L.SetVarType(1, qel::mblVarIndep);
  L.SetVarType(2, qel::mblVarTarget);
  L.SetComment("sample");
  L.SetModelName("before");
  L.SetNumNearestNb(2);
}

inline std::string Fingerprint(const qel::TMemBasedLearner& L) {
  const std::string name = ScratchFile("fingerprint.bin", "");
  L.StoreModelBin(name, "fp");
  FILE* f = std::fopen(name.c_str(), "rb");
  std::string s;
  char buf[4096];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  if (f) std::fclose(f);
  return s;
}

// An accepted model must be usable: settings inside their ranges, and the
// search and the local models run on it (small tables only, for speed).
inline void CheckAccepted(qel::TMemBasedLearner& L) {
  FUZZ_CHECK(L.NumNearestNb() >= 1 && L.NumNearestNb() <= 100);
  FUZZ_CHECK(L.DistMode() <= qel::mblDistMahalanobis);
  FUZZ_CHECK(L.ScalingMode() <= qel::mblStandardized);
  FUZZ_CHECK(L.LocalModel() <= qel::mblLMRegress);
  const qel::TDataTable& t = *L.ModelData();
  if (int64_t{t.NrOfColumns()} * t.NrOfRows() > 4000) return;
  qel::TDoubleArray s(t.NrOfColumns(), 0.5);
  const int32_t r = L.ApplyModel(s, 0, 0);
  FUZZ_CHECK(r >= -2 && r <= 0);
  qel::TInt2DArray tab;
  L.CalcContingencyTable(1, 3, tab);
}

}  // namespace qelfuzz
