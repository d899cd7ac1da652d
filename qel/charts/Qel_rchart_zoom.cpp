// Range operations of the chart that build on ForceRange: setting a range,
// fitting it to the data, common ranges of both layers and the zoom history.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "qel/charts/Qel_rchart.h"

namespace qel {

namespace {

// Bit n stands for layer n, so the mask 2 selects layer 1, 4 selects layer 2 and 6 selects both.
// The loops below start at layer 1 and thus do not look at bit 0.
bool InLayerSet(uint32_t Layers, int32_t Layer) { return (Layers >> Layer) & 1u; }

}  // namespace

// Works on by-value copies of the limits: equal limits are widened first, then IsometricY may
// adjust them, and ForceRange receives the result.
void TCustomRChart::SetRangeIntern(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi,
                                   bool PushHistory, bool Confine) {
  const TScaleProps& ax = AxisX(Layer);
  const TScaleProps& ay = AxisY(Layer);
  auto widen = [](const TScaleProps& p, Extended& lo, Extended& hi) {
    // Limits that differ pass through unchanged, even with lo above hi. Equal ones would give an
    // axis without width.
    if (lo != hi) return;
    if (p.Logarithmic()) {
      // Scaling keeps positive limits positive, which a logarithmic axis needs: 110..110 becomes
      // 100..121.
      lo /= 1.1L;
      hi *= 1.1L;
    } else {
      // With a MinRange of 2, the limits 5..5 become 4..6.
      lo -= p.MinRange() / 2;
      hi += p.MinRange() / 2;
    }
  };
  widen(ax, xLo, xHi);
  widen(ay, yLo, yHi);
  if (FIsometric) IsometricY(ax, ay, xLo, xHi, yLo, yHi);
  ForceRange(Layer, xLo, yLo, xHi, yHi, PushHistory, Confine);
}

// Layer 0 sets both layers, with PushHistory on for each; numbers outside 0 to 2 are ignored. One
// repaint request follows for the whole call, and none while the component is loading.
void TCustomRChart::SetRange(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi) {
  if (Layer < 0 || Layer > 2) return;
  if (Layer == 0) {
    SetRangeIntern(1, xLo, yLo, xHi, yHi, true, false);
    SetRangeIntern(2, xLo, yLo, xHi, yHi, true, false);
  } else {
    SetRangeIntern(Layer, xLo, yLo, xHi, yHi, true, false);
  }
  if (!ComponentState().Contains(csLoading)) ConditionalRepaint();
}

// ---- common ranges -------------------------------------------------------------------

namespace {
// Chooses the axes that get the common limits; the other axis is handed its own present limits
// again.
enum class TAxes { Both, XOnly, YOnly };
}  // namespace

// Gives the selected layers the smallest range that covers them all: 0..10 and 5..20 become 0..20.
// Gathering must be finished before the first write, because SetRangeIntern changes the ranges
// that Axis reads.
static void EqualRange(TCustomRChart& Chart, uint32_t Layers, TAxes Axes,
                       const std::function<const TScaleProps&(bool, int32_t)>& Axis) {
  bool first = true;
  double xl = 0, xh = 0, yl = 0, yh = 0;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    if (!InLayerSet(Layers, layer)) continue;
    const TScaleProps& x = Axis(true, layer);
    const TScaleProps& y = Axis(false, layer);
    // The first selected layer seeds the accumulators. Comparing against the initial zeros instead
    // would pull 0 into a range such as 5..20.
    if (first) {
      xl = x.RangeLow(), xh = x.RangeHigh(), yl = y.RangeLow(), yh = y.RangeHigh();
      first = false;
      continue;
    }
    // A NaN accumulator takes the layer's value.
    if (!(xl <= x.RangeLow())) xl = x.RangeLow();
    if (!(xh >= x.RangeHigh())) xh = x.RangeHigh();
    if (!(yl <= y.RangeLow())) yl = y.RangeLow();
    if (!(yh >= y.RangeHigh())) yh = y.RangeHigh();
  }
  for (int32_t layer = 1; layer <= 2; ++layer) {
    if (!InLayerSet(Layers, layer)) continue;
    const TScaleProps& x = Axis(true, layer);
    const TScaleProps& y = Axis(false, layer);
    const bool fitX = Axes != TAxes::YOnly, fitY = Axes != TAxes::XOnly;
    Chart.SetRangeIntern(layer, fitX ? xl : x.RangeLow(), fitY ? yl : y.RangeLow(), fitX ? xh : x.RangeHigh(),
                         fitY ? yh : y.RangeHigh(), true, false);
  }
}

void TCustomRChart::SetEqualRange(uint32_t Layers) {
  EqualRange(*this, Layers, TAxes::Both, [this](bool X, int32_t L) -> const TScaleProps& {
    return X ? AxisX(L) : AxisY(L);
  });
}

void TCustomRChart::SetEqualRangeXOnly(uint32_t Layers) {
  EqualRange(*this, Layers, TAxes::XOnly, [this](bool X, int32_t L) -> const TScaleProps& {
    return X ? AxisX(L) : AxisY(L);
  });
}

void TCustomRChart::SetEqualRangeYOnly(uint32_t Layers) {
  EqualRange(*this, Layers, TAxes::YOnly, [this](bool X, int32_t L) -> const TScaleProps& {
    return X ? AxisX(L) : AxisY(L);
  });
}

// ---- fitting to the data -------------------------------------------------------------

void TCustomRChart::AutoRange(int32_t Layer, double Margin, double MinRange) {
  AutoRangeImpl(Layer, Margin, MinRange, true, true);
}

void TCustomRChart::AutoRangeXOnly(int32_t Layer, double Margin, double MinRange) {
  AutoRangeImpl(Layer, Margin, MinRange, true, false);
}

void TCustomRChart::AutoRangeYOnly(int32_t Layer, double Margin, double MinRange) {
  AutoRangeImpl(Layer, Margin, MinRange, false, true);
}

// Fits the chosen axes to the data; an axis that is not fitted gets its present limits back. A
// single layer passes margin and minimum range to LLCalcExtents, while layer 0 takes plain
// extents, merges those with a common master axis and then applies both values itself.
void TCustomRChart::AutoRangeImpl(int32_t Layer, double Margin, double MinRange, bool FitX, bool FitY) {
  if (Layer < 0 || Layer > 2) return;
  const bool both = FitX && FitY;
  if (Layer != 0) {
    // Fitting one axis alone changes the ratio of x to y, so isometric mode is switched off and
    // stays off afterwards.
    if (!both) FIsometric = false;
    double minX, minY, maxX, maxY;
    LLCalcExtents(Layer, Margin, MinRange, minX, minY, maxX, maxY);
    // Data with the single value 5 gets the range 4..6 instead of one without width.
    if (minX == maxX) minX -= 1, maxX += 1;
    if (minY == maxY) minY -= 1, maxY += 1;
    Extended xLo = minX, xHi = maxX, yLo = minY, yHi = maxY;
    const TScaleProps& x = AxisX(Layer);
    const TScaleProps& y = AxisY(Layer);
    if (both && FIsometric) {
      // Holding a square: the square of the longer extent holds all the data.
      if (FIsoHoldsSquare && yHi - yLo > xHi - xLo) {
        // x of 0..4 with y of 0..10 has the centre 2 and the half length 5, so x becomes -3..7.
        const Extended cx = (xLo + xHi) / 2, half = (yHi - yLo) / 2;
        xLo = cx - half;
        xHi = cx + half;
      }
      IsometricY(x, y, xLo, xHi, yLo, yHi);
    }
    ForceRange(Layer, FitX ? xLo : x.RangeLow(), FitY ? yLo : y.RangeLow(), FitX ? xHi : x.RangeHigh(),
               FitY ? yHi : y.RangeHigh(), true, false);
  } else {
    struct TExt {
      double minX, minY, maxX, maxY;
    };
    std::array<TExt, 2> e{};
    for (int32_t l = 1; l <= 2; ++l) {
      TExt& t = e[static_cast<size_t>(l - 1)];
      // Margin and minimum range are 0 here because finish applies them after the merge; passing
      // them on would count them twice.
      LLCalcExtents(l, 0, 0, t.minX, t.minY, t.maxX, t.maxY);
    }
    for (int32_t l = 1; l <= 2; ++l) {
      // A hidden layer does not widen the extents of its master.
      if (!FLayerVisib[static_cast<size_t>(l - 1)]) continue;
      const TExt& ei = e[static_cast<size_t>(l - 1)];
      const int32_t mx = FJointLayers->MasterX(l), my = FJointLayers->MasterY(l);
      // A layer that is its own master has nothing to merge. The x and y masters are looked up
      // separately and may differ.
      if (FitX && mx != l) {
        TExt& em = e[static_cast<size_t>(Clamp12(mx) - 1)];
        em.minX = std::min(em.minX, ei.minX);
        em.maxX = std::max(em.maxX, ei.maxX);
      }
      if (FitY && my != l) {
        TExt& em = e[static_cast<size_t>(Clamp12(my) - 1)];
        em.minY = std::min(em.minY, ei.minY);
        em.maxY = std::max(em.maxY, ei.maxY);
      }
    }
    auto finish = [&](double& lo, double& hi, bool log) {
      if (lo == hi) lo -= 1, hi += 1;
      if (!(Margin > 0)) return;
      if (log) {
        // No logarithmic margin for extents that are not both positive.
        if (lo > 0 && hi > 0) {
          const double L = std::log(hi / lo);
          const double l0 = lo, h0 = hi;
          // The margin is a share of the logarithmic length: 1..100 with a margin of 10 is
          // stretched by 100^0.1, about 1.585, at both ends and becomes about 0.631..158.5.
          hi = h0 * std::exp(Margin / 100 * L);
          lo = l0 * std::exp(-Margin / 100 * L);
        }
      } else {
        // 0..10 with a margin of 5 gives d = 0.5 and the range -0.5..10.5.
        const double d = Margin / 100 * (hi - lo);
        lo -= d;
        hi += d;
      }
      // MinRange is a percentage of the midpoint: 99.9..100.1 with a MinRange of 1 gives t = 1,
      // and as 0.2 is less, the range becomes 98.9..101.1.
      const double t = MinRange * ((hi + lo) / 2) / 100;
      if (std::fabs(hi - lo) < t) lo -= t, hi += t;
    };
    for (int32_t l = 1; l <= 2; ++l) {
      TExt& t = e[static_cast<size_t>(l - 1)];
      if (FitX) finish(t.minX, t.maxX, AxisX(l).Logarithmic());
      if (FitY) finish(t.minY, t.maxY, AxisY(l).Logarithmic());
    }
    for (int32_t l = 1; l <= 2; ++l) {
      // Each layer reads the extents of its masters, so layers with a common master end up with
      // the same limits on that axis.
      const TExt& ex = e[static_cast<size_t>(Clamp12(FJointLayers->MasterX(l)) - 1)];
      const TExt& ey = e[static_cast<size_t>(Clamp12(FJointLayers->MasterY(l)) - 1)];
      const TScaleProps& x = AxisX(l);
      const TScaleProps& y = AxisY(l);
      ForceRngIntern(l, FitX ? ex.minX : x.RangeLow(), FitY ? ey.minY : y.RangeLow(), FitX ? ex.maxX : x.RangeHigh(),
                     FitY ? ey.maxY : y.RangeHigh(), false, true);
    }
  }
  if (!ComponentState().Contains(csLoading)) ConditionalRepaint();
}

// ---- history -----------------------------------------------------------------------------

void TCustomRChart::ZoomHistory(int32_t Index) {
  // Entries are addressed backwards, from 0 down to -15.
  if (Index < -15 || Index > 0) return;
  for (int32_t l = 1; l <= 2; ++l) {
    const TRectDouble r = ZoomStack(l, Index);
    // A rectangle of four zeros counts as an empty entry, and the layer keeps its range.
    if (r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0) continue;
    // Bottom is the lower y limit and Top the upper one. PushHistory is false, so stepping through
    // the history does not ask for a new entry.
    ForceRange(l, r.Left, r.Bottom, r.Right, r.Top, false, false);
  }
  Paint();
}

void TCustomRChart::DoZoomPanEvent() {
  if (OnZoomPan) OnZoomPan(this);
}

}  // namespace qel
