// Keeps what a handler does to the tools of a canvas (pen, brush, font, copy
// mode) away from the drawing that follows it; shared by the chart's paints.
#pragma once

#include "qel/platform/Graphics.h"

namespace qel::detail {

class TToolsKept {
 public:
  explicit TToolsKept(TCanvas& C) : FC(C), FCopyMode(C.CopyMode()) {
    FPen.Assign(&C.Pen());
    FBrush.Assign(&C.Brush());
    FFont.Assign(&C.Font());
  }
  ~TToolsKept() {
    FC.Pen().Assign(&FPen);
    FC.Brush().Assign(&FBrush);
    FC.Font().Assign(&FFont);
    FC.SetCopyMode(FCopyMode);
  }
  TToolsKept(const TToolsKept&) = delete;
  TToolsKept& operator=(const TToolsKept&) = delete;

 private:
  TCanvas& FC;
  TCopyMode FCopyMode;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
};

}  // namespace qel::detail
