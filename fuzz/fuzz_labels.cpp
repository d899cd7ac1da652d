// The colour array's text file and the text label's XML element: a file of
// any content is read or refused, a refused one changes nothing, a label read
// keeps its layer in 1..16 (the caption is taken as it stands), and what the
// writers produce reads back.
#include <cmath>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/core/Qel_univconst.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::vector<TColor> Colors(const TColorArray& a) {
  std::vector<TColor> v;
  for (int32_t k = 1; k <= a.Size(); ++k) v.push_back(a.GetColorElem(k));
  return v;
}

struct TLabelState {
  double X, Y;
  TColor Brd, Bkg, Shadow;
  int32_t Dx, Dy, Layer;
  bool Transparent, Visible;
  TAlignment Align;
  TVerticalAlignment VAlign;
  std::string Caption;
  bool operator==(const TLabelState&) const = default;
};

TLabelState State(const TCustomTextLabel& l) {
  return {l.PosX(), l.PosY(), l.ColorBorder(), l.ColorBkg(), l.ColorShadow(), l.ShadowDx(), l.ShadowDy(),
          l.Layer(), l.Transparent(), l.Visible(), l.Alignment(), l.VerticalAlignment(), l.Caption()};
}

bool ReadLabel(TCustomTextLabel& L, const std::string& File, std::string_view Id) {
  TTextFile f(File);
  f.Reset();
  return L.ReadFromOpenXMLFile(f, Id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 3);
  const bool adjust = in.Bool();
  if (kind == 0) {
    TColorArray a(nullptr);
    a.Resize(in.Small(1, 30));
    const std::vector<TColor> before = Colors(a);
    if (!a.LoadFromFile(qelfuzz::ScratchFile("colors.txt", in.Rest()), adjust)) FUZZ_CHECK(Colors(a) == before);
    return 0;
  }
  if (kind == 1) {
    const std::string id(in.Field());
    TCustomTextLabel l;
    l.SetCaption("before");
    const TLabelState before = State(l);
    if (!ReadLabel(l, qelfuzz::ScratchFile("label.xml", in.Rest()), id)) {
      FUZZ_CHECK(State(l) == before);
      return 0;
    }
    FUZZ_CHECK(l.Layer() >= 1 && l.Layer() <= 16);
    return 0;
  }
  if (kind == 2) {
    TColorArray a(nullptr);
    a.Resize(in.Small(1, 40));
    for (int32_t k = 1; k <= a.Size(); ++k) a.SetColorElem(k, static_cast<TColor>(in.Int32()));
    const int32_t lo = in.Small(-2, a.Size() + 2), hi = in.Small(-2, a.Size() + 2);
    const std::string name = qelfuzz::ScratchFile("colors.txt", "");
    FUZZ_CHECK(a.StoreOnFile(lo, hi, name));
    const int32_t first = std::max(std::min(lo, hi), 1), last = std::min(std::max(lo, hi), a.Size());
    TColorArray b(nullptr);
    FUZZ_CHECK(b.LoadFromFile(name, true));
    if (last >= first) {
      FUZZ_CHECK(b.Size() == last);
      for (int32_t k = first; k <= last; ++k) FUZZ_CHECK(b.GetColorElem(k) == a.GetColorElem(k));
    }
    return 0;
  }
  // a label written and read back
  TCustomTextLabel l;
  double x = in.Double(), y = in.Double();
  // (the number scanners clamp to +-1.7e308, so positions beyond read back clamped)
  const double limit = static_cast<double>(uc_MaxDouble);
  l.SetPosX(std::isfinite(x) ? std::clamp(x, -limit, limit) : 1.5);
  l.SetPosY(std::isfinite(y) ? std::clamp(y, -limit, limit) : -2);
  l.SetColorBorder(static_cast<TColor>(in.Int32()) & 0xFFFFFF);
  l.SetColorBkg(static_cast<TColor>(in.Int32()) & 0xFFFFFF);
  l.SetColorShadow(static_cast<TColor>(in.Int32()) & 0xFFFFFF);
  l.SetShadowDx(in.Int32());
  l.SetShadowDy(in.Int32());
  l.SetLayer(in.Small(1, 16));
  l.SetTransparent(in.Bool());
  l.SetVisible(in.Bool());
  l.SetAlignment(static_cast<TAlignment>(in.Small(0, 2)));
  l.SetVerticalAlignment(static_cast<TVerticalAlignment>(in.Small(0, 2)));
  const std::string id(in.Field());
  l.SetCaption(in.Field());
  const std::string name = qelfuzz::ScratchFile("label.xml", "");
  {
    TTextFile f(name);
    f.Rewrite();
    // another label first, unless the reader is to take the first one
    TCustomTextLabel other;
    if (!id.empty()) other.WriteToOpenXMLFile(f, true, id + "x", 2);
    l.WriteToOpenXMLFile(f, id.empty(), id, in.Small(1, 8));
    f.Close();
  }
  TCustomTextLabel r;
  FUZZ_CHECK(ReadLabel(r, name, id));
  FUZZ_CHECK(State(r) == State(l));
  return 0;
}
