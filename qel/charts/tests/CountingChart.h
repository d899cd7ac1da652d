// A chart that counts its paints, for tests of what repaints and what does not.
#pragma once

#include "qel/charts/Qel_rchart.h"

namespace charttest {

class TCountingChart : public qel::TCustomRChart {
 public:
  using qel::TCustomRChart::TCustomRChart;
  void Paint() override {
    ++Paints;
    qel::TCustomRChart::Paint();
  }
  int Paints = 0;
};

}  // namespace charttest
