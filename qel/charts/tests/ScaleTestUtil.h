// Scales for tests: a helper-style scale with a fixed font that draws on a
// bitmap of its own size, and a recorder of the ticks and labels it draws.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/charts/Qel_scale.h"
#include "qel/platform/Graphics.h"

namespace scaletest {

using namespace qel;

inline void FixFont(TFont& f) {
  f.SetName("DejaVu Sans");
  f.SetSize(8);
  f.SetColor(clBlack);
}

// A scale without window of the given size, type and range, fonts fixed.
inline std::unique_ptr<TScale> MakeScale(TScaleType type, double lo, double hi, int w = 400, int h = 60) {
  auto s = std::make_unique<TScale>(nullptr);
  FixFont(s->Font());
  s->SetBounds(0, 0, w, h);
  s->SetScaleType(type);
  s->SetRange(lo, hi);
  return s;
}

struct TTick {
  double Value;
  int32_t X, Y;  // where it meets the base line
};
struct TLabel {
  double Value;
  std::string Text;
};

// Everything one drawing reports through the scale's events; Order holds
// 'T' for each tick event and 'L' for each label, in the order they came.
struct TRecorder {
  std::vector<TTick> Ticks;
  std::vector<TLabel> Labels;
  std::string Order;
  void Attach(TScale& s) {
    s.OnScaleTickDrawn = [this](TObject*, TCanvas&, TScaleType, double v, int32_t x, int32_t y) {
      Ticks.push_back({v, x, y});
      Order += 'T';
    };
    s.OnBeforeTickLabel = [this](TObject*, TScaleType, double v, std::string& text) {
      Labels.push_back({v, text});
      Order += 'L';
    };
  }
  void Clear() {
    Ticks.clear();
    Labels.clear();
    Order.clear();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const TLabel& l : Labels) t.push_back(l.Text);
    return t;
  }
  std::vector<double> LabelValues() const {
    std::vector<double> v;
    for (const TLabel& l : Labels) v.push_back(l.Value);
    return v;
  }
  std::vector<double> TickValues() const {
    std::vector<double> v;
    for (const TTick& t : Ticks) v.push_back(t.Value);
    return v;
  }
};

// Draws the scale (ForcePaint) onto a white bitmap of its size.
inline std::unique_ptr<TBitmap> Draw(TScale& s) {
  auto b = std::make_unique<TBitmap>(s.Width(), s.Height());
  b->Canvas().Brush().SetColor(clWhite);
  b->Canvas().FillRect(Rect(0, 0, s.Width(), s.Height()));
  s.UseForeignCanvas(&b->Canvas(), 0, 0);
  s.ForcePaint();
  s.UseForeignCanvas(nullptr, 0, 0);
  return b;
}

// The recorded tick positions.
inline std::vector<double> Recorded(const TScale& s) {
  std::vector<double> v;
  for (int i = 1; i <= s.NumTicks(); ++i) v.push_back(s.TickPos(i));
  return v;
}

}  // namespace scaletest
