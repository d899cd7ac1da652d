// Uses an installed Qel as an application would: a matrix inverse, a data table
// and an axis scale drawn into a bitmap.  Prints "ok" when every result is right.
#include <cmath>
#include <cstdio>
#include <memory>

#include "qel/analysis/Qel_datatable.h"
#include "qel/charts/Qel_scale.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Graphics.h"

int main() {
  using namespace qel;
  auto m = std::make_unique<TMatrix>(nullptr);
  m->Resize(2, 2);
  m->SetElem(1, 1, 4);
  m->SetElem(2, 1, 7);
  m->SetElem(1, 2, 2);
  m->SetElem(2, 2, 6);
  if (!m->Invert() || std::fabs(m->Elem(1, 1) - 0.6) > 1e-12) {
    std::puts("matrix inverse wrong");
    return 1;
  }

  auto t = std::make_unique<TDataTable>(nullptr);
  t->Resize(3, 4);
  if (t->NrOfColumns() != 3 || t->NrOfRows() != 4) {
    std::puts("data table size wrong");
    return 1;
  }

  auto s = std::make_unique<TScale>(nullptr);
  s->SetBounds(0, 0, 300, 60);
  s->SetRange(0, 10);
  TBitmap bmp;
  bmp.SetSize(300, 60);
  s->PaintTo(bmp.Canvas(), 0, 0);
  std::puts("ok");
  return 0;
}
