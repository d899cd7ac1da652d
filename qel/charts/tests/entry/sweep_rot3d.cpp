// Sweep cases of the charts' routines that open the entry
// (qel/numerics/tests/entry/Sweep.h).
#include <cmath>

#include "qel/charts/Qel_rot3d.h"
#include "qel/numerics/tests/entry/Sweep.h"

using namespace qel;

// Items of every kind: the display objects are built and painted, with a
// label of the application's on every mark.
QEL_SWEEP("qel::TRot3D::MakeVisible") {
  TRot3D r(nullptr);
  for (int i = 0; i < 40; ++i) r.MarkAt(std::cos(i * 0.3), std::sin(i * 0.3), i * 0.05, static_cast<uint8_t>(i % 8));
  r.Moveto(0, 0, 0);
  r.Drawto(1, 2, 3);
  r.Line(-1, -1, -1, 2, 0.5, 4);
  r.OnLblRequest = [&Run](TObject*, int32_t obj, std::string& Text, int32_t&, int32_t&, TAlignment&,
                          TVerticalAlignment&, TFont&) {
    Run.Application([&] { Text = "mark " + std::to_string(obj) + " of the application's own, long enough"; });
  };
  Run.Call([&] { r.MakeVisible(); });
  Run.Output(r.NRotObj());
  for (int32_t i = 0; i < r.NRotObj(); ++i) {
    const auto p = r.RotData(i);
    Run.Output(p[0]), Run.Output(p[1]), Run.Output(p[2]), Run.Output(r.RotProp(i)), Run.Output(r.BackLink(i));
  }
}
