// A chart that counts its paints, for tests of what repaints and what does not:
// Paints counts every call, Renders the calls that draw (painting not suppressed).
#pragma once

#include "qel/charts/Qel_rchart.h"

namespace charttest {

class TCountingChart : public qel::TCustomRChart {
 public:
  using qel::TCustomRChart::TCustomRChart;
  void Paint() override {
    ++Paints;
    if (!SuppressPaint()) ++Renders;
    qel::TCustomRChart::Paint();
  }
  int Paints = 0;
  int Renders = 0;
};

}  // namespace charttest
