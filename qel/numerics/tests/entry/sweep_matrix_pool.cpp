// Sweep cases of TMatrix::Square and the layer statistics of TMat4D
// (Sweep.h).
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/entry/Sweep.h"

using namespace qel;

namespace {

// An element names its own place: c = 2, r = 3 holds 23.25. The quarter keeps the values off whole
// numbers and is still exact in binary.
void Small(TMatrix& a) {
  a.Resize(3, 4);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) a.SetVal(c, r, c * 10 + r + 0.25);
}

// The value spells the position here too: x = 3, y = 1, z = 2, t = 2 gives 3 + 10 + 200 + 2000 +
// 0.25 = 2213.25.
void Small(TMat4D& a) {
  a.Resize(3, 2, 2, 3);
  for (int32_t x = 1; x <= 3; ++x)
    for (int32_t y = 1; y <= 2; ++y)
      for (int32_t z = 1; z <= 2; ++z)
        for (int32_t t = 1; t <= 3; ++t) a.SetVal(x, y, z, t, x + 10 * y + 100 * z + 1000 * t + 0.25);
}

}  // namespace

QEL_SWEEP("qel::TMatrix::Square") {
  TMatrix a(nullptr), res(nullptr);
  Small(a);
  // Preset, so that the Output below reads a defined value even if the entry ends without
  // assigning one.
  bool ok = false;
  Run.Call([&] { ok = a.Square(&res, 2.0); });
  Run.Output(ok);
  Run.Output(res);
}

// In place: the source is copied first.
QEL_SWEEP("qel::TMatrix::Square") {
  TMatrix a(nullptr);
  Small(a);
  bool ok = false;
  // The result goes back into the source object, so the output of a alone shows it.
  Run.Call([&] { ok = a.Square(&a, 3.0, 2); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMat4D::MeanOfLayersToMatrix") {
  TMat4D a(nullptr);
  Small(a);
  TMatrix d(nullptr);
  Run.Call([&] { a.MeanOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat4D::MaximumOfLayersToMatrix") {
  TMat4D a(nullptr);
  Small(a);
  TMatrix d(nullptr);
  Run.Call([&] { a.MaximumOfLayersToMatrix(&d, 1, 3, 1, 2, 1, 2, 2, 3, 1); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat4D::MinimumOfLayersToMatrix") {
  TMat4D a(nullptr);
  Small(a);
  TMatrix d(nullptr);
  Run.Call([&] { a.MinimumOfLayersToMatrix(&d, 2, 3, 1, 2, 1, 1, 1, 3, 2); });
  Run.Output(d);
}

QEL_SWEEP("qel::TMat4D::StdDevOfLayersToMatrix") {
  TMat4D a(nullptr);
  Small(a);
  TMatrix d(nullptr);
  Run.Call([&] { a.StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, 2); });
  Run.Output(d);
}
