// A report list view on a shown form, driven by posted input.
#pragma once

#include <memory>
#include <string>

#include "qel/controls/Qel_replist.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

namespace replist_test {

struct TViewOnForm {
  TAppGuard App;
  std::unique_ptr<qel::TForm> Form;
  qel::TReportListView* V;

  explicit TViewOnForm(int32_t Width = 400, int32_t Height = 300) {
    Form = std::make_unique<qel::TForm>(nullptr);
    Form->SetBounds(0, 0, Width, Height);
    V = new qel::TReportListView(Form.get());
    V->SetParent(Form.get());
    V->SetBounds(0, 0, Width, Height);
    Form->Show();
    qel::Application().ProcessMessages();
  }

  // The centre of a grid cell.
  qel::TPoint Centre(int32_t GridCol, int32_t GridRow) const {
    const qel::TRect r = V->CellRect(GridCol, GridRow);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Click(qel::TPoint P, qel::TShiftState Shift = {}, qel::TMouseButton Button = qel::mbLeft) {
    qel::Application().PostClick(V, P.X, P.Y, Button, Shift);
    qel::Application().ProcessMessages();
  }
  void Key(uint16_t K, qel::TShiftState Shift = {}, char Char = 0) {
    qel::Application().PostKey(V, K, Shift, Char);
    qel::Application().ProcessMessages();
  }
  // Rows 1..n of column 1 hold "r1".."rn" in reverse order of their number.
  void FillRows(int32_t n) {
    V->SetNrRows(n);
    for (int32_t r = 1; r <= n; ++r) V->SetElem(1, r, "r" + std::to_string(100 + n - r));
    qel::Application().ProcessMessages();
  }
};

}  // namespace replist_test
