// Molecular formula texts of any content: the parse stays within the record
// (at most 20 parts, elements 1..103, counts 1..255), the reader of one part
// never moves backwards, and the text written without mass numbers reads back
// as the same elements and counts; with mass numbers, as the same formula.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/chem/Qel_cform.h"

using namespace qel;

namespace {

void CheckRecord(const TFormulaRec& F) {
  FUZZ_CHECK(F.FLeng >= 0 && F.FLeng <= kMaxFormulaParts);
  for (int32_t k = 0; k < F.FLeng; ++k) FUZZ_CHECK(F.AtNum[k] >= 1 && F.AtNum[k] <= 103 && F.AtCnt[k] >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TFormulaRec f, g;
  ScanMolFormula(text, f);
  CheckRecord(f);
  ReadFormulaFromString(text, g);
  CheckRecord(g);
  FUZZ_CHECK(g.FLeng <= f.FLeng || text.find_first_of("()") != std::string_view::npos);

  int32_t index = 1, nr, wt, cnt;
  for (int steps = 0; steps <= static_cast<int>(Size) + 1; ++steps) {
    const int32_t from = index;
    const bool ok = ScanNextFormPart(text, index, nr, wt, cnt);
    FUZZ_CHECK(index >= from && index <= static_cast<int32_t>(Size) + 1);
    if (!ok || index == from) break;
    FUZZ_CHECK(nr >= 1 && nr <= 103 && cnt >= 1);
  }

  TFormulaRec back;
  ScanMolFormula(FormulaAsString(f, 0), back);
  FUZZ_CHECK(back.FLeng == f.FLeng);
  for (int32_t k = 0; k < f.FLeng; ++k) FUZZ_CHECK(back.AtNum[k] == f.AtNum[k] && back.AtCnt[k] == f.AtCnt[k]);
  ScanMolFormula(FormulaAsString(f, 1), back);
  FUZZ_CHECK(back.FLeng == f.FLeng);
  for (int32_t k = 0; k < f.FLeng; ++k)
    FUZZ_CHECK(back.AtNum[k] == f.AtNum[k] && back.AtWgt[k] == f.AtWgt[k] && back.AtCnt[k] == f.AtCnt[k]);
  FUZZ_CHECK(CompareFormulas(f, back) == (f.FLeng == 0 ? -2 : 0));
  return 0;
}
