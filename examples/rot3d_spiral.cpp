// Renders a rotatable scatter of a 3-D spiral - a line through the points and
// a mark at every fifth point, every fifteenth mark labelled with its number - and saves it as
// PNG, printing the file's full path; on a desktop and without a folder it
// shows the plot in a window instead, to turn with the mouse:
//   rot3d_spiral [folder]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <string>

#include "qel/charts/Qel_rot3d.h"
#include "qel/platform/SysUtils.h"
#include "picture_output.h"

using namespace qel;

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TRot3D plot(nullptr);
    plot.Font().SetName("DejaVu Sans");  // fixed in code: the same picture everywhere
    plot.Font().SetSize(9);
    plot.SetBounds(0, 0, 480, 400);
    plot.SetCentX(240);
    plot.SetCentY(225);
    plot.SetMagnification(0.9);
    plot.SetViewAngles(110, 150, 200);
    plot.SetAxNameX("x");
    plot.SetAxNameY("y");
    plot.SetAxNameZ("height");
    constexpr int n = 60;
    auto point = [](int i, double& x, double& y, double& z) {
      const double t = i * 4 * std::numbers::pi / n;  // two turns
      const double radius = 1 + 0.02 * i;
      x = radius * std::cos(t);
      y = radius * std::sin(t);
      z = 0.05 * i;
    };
    plot.SetColorData(0x906030);
    plot.SetLineWidth(2);
    for (int i = 0; i <= n; ++i) {
      double x, y, z;
      point(i, x, y, z);
      if (i == 0)
        plot.Moveto(x, y, z);
      else
        plot.Drawto(x, y, z);
    }
    for (int i = 0; i <= n; i += 5) {
      double x, y, z;
      point(i, x, y, z);
      plot.SetColorData(i % 15 == 0 ? 0x0000C0 : 0x008000);
      plot.SetDataTag(i);
      plot.MarkAt(x, y, z, 17);
    }
    plot.OnLblRequest = [&plot](TObject*, int32_t obj, std::string& text, int32_t& dx, int32_t& dy, TAlignment& h,
                                TVerticalAlignment& v, TFont& font) {
      const int32_t i = plot.GetItemParams(plot.BackLink(obj)).tag;
      if (i % 15 != 0) return;
      text = "point " + std::to_string(i);
      font.SetColor(0x0000A0);
      // On the outer side of the spiral, clear of the curve and the marks:
      // points 0, 30 and 60 lie on its left in this view.
      const bool left = i % 30 == 0;
      dx = left ? -7 : 7;
      dy = -3;
      h = left ? taRightJustify : taLeftJustify;
      v = vaBottom;
    };
    plot.MakeVisible();
    if (out.Window())
      return TPictureOutput::Show("Spiral", 480, 400, 360, 300, {&plot}, [&](int32_t W, int32_t H) {
        // The same view at the window's size.
        plot.SetBounds(0, 0, W, H);
        plot.SetMagnification(0.9 * std::min(W / 480.0, H / 400.0));
        plot.SetCentX(W / 2);
        plot.SetCentY(H * 225 / 400);
      });
    // On a light grey surround, as on a form, so that both edges of the
    // sunken frame show (its lower right edge is white).
    constexpr int32_t kRim = 8;
    TBitmap picture;
    picture.SetSize(480 + 2 * kRim, 400 + 2 * kRim);
    picture.Canvas().Brush().SetColor(0xF0F0F0);
    picture.Canvas().FillRect(TRect(0, 0, picture.Width(), picture.Height()));
    picture.Canvas().Draw(kRim, kRim, plot.GrafBmp());
    out.Save(picture, "rot3d_spiral.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rot3d_spiral: %s\n", e.what());
    return 1;
  }
  return 0;
}
