// The feature matrix's text file: any file is read or refused with its code, a
// refused one leaves the matrix as it was, and a saved matrix (texts without
// line breaks or outer blanks, which the format does not keep) loads back the
// same.
#include <cmath>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::vector<std::string> Contents(const TFeatureMatrix& m) {
  std::vector<std::string> v{std::to_string(m.NFeatures()), std::to_string(m.NObjects())};
  for (int32_t f = 1; f <= m.NFeatures(); ++f) {
    const TFeatMatProps& p = *m.FeatProps(f);
    v.insert(v.end(), {std::to_string(p.FeatNum()), p.FeatName(), std::to_string(p.FeatKind()), p.Comment(),
                       p.PresetValues(), p.Sorted() ? "s" : "u"});
    if (p.FeatKind() != fkUndefined)  // whose values cannot be read
      for (int32_t o = 1; o <= m.NObjects(); ++o) v.push_back(m.FeatVal(f, o));
  }
  return v;
}

// A text the file keeps: no line breaks, no outer blanks, not empty.
std::string Text(qelfuzz::TInput& In) {
  std::string s = StripLTBlanks(ReplaceCharInString(ReplaceCharInString(In.Field(), '\n', '_'), '\r', '_'));
  return s.empty() ? "t" : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  TFeatureMatrix m(nullptr);
  m.Resize(2, 3);
  m.SetFeatType(0, 0, fkString);
  m.SetFeatVal(1, 2, "before");
  const std::vector<std::string> before = Contents(m);
  if (!in.Bool()) {
    TTextFile f(qelfuzz::ScratchFile("features.txt", in.Rest()));
    f.Reset();
    const int32_t r = m.LoadFromOpenFile(f);
    FUZZ_CHECK(r == 0 || r == -1 || r == -2);
    if (r != 0) FUZZ_CHECK(Contents(m) == before);
    return 0;
  }
  TFeatureMatrix w(nullptr);
  w.Resize(in.Small(0, 5), in.Small(0, 6));
  for (int32_t f = 1; f <= w.NFeatures(); ++f) {
    TFeatMatProps& p = *w.FeatProps(f);
    p.SetFeatNum(in.Int32());
    p.SetFeatName(Text(in));
    p.SetComment(Text(in));
    p.SetPresetValues(Text(in));
    p.SetSorted(in.Bool());
    p.SetFeatKind(static_cast<TFeatKind>(in.Small(0, 4)));
    for (int32_t o = 1; o <= w.NObjects(); ++o) {
      if (in.Bool()) continue;
      switch (p.FeatKind()) {
        case fkInteger: w.SetFeatValAsInt(f, o, static_cast<int64_t>(in.UInt64())); break;
        case fkDouble: {
          const double d = in.Double();
          if (std::isfinite(d)) w.SetFeatValAsDouble(f, o, d);
          break;
        }
        case fkTriState: w.SetFeatValAsTriState(f, o, static_cast<TTriState>(in.Small(0, 2))); break;
        case fkString: w.SetFeatVal(f, o, Text(in)); break;
        default: break;  // an undefined feature takes no values
      }
    }
  }
  const std::string name = qelfuzz::ScratchFile("features.txt", "");
  w.Save(name);
  FUZZ_CHECK(m.Load(name) == 0);
  FUZZ_CHECK(Contents(m) == Contents(w));
  return 0;
}
