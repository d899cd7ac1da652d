// Renders the surface z = sin(r)/r over a 41 x 41 grid with three-colour
// coding, inside the shaded box with labelled axes, and saves it as PNG,
// printing the file's full path; on a desktop and without a folder it shows
// the plot in a window instead:  plot3d_surface [folder]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/charts/Qel_plot3d.h"
#include "picture_output.h"

using namespace qel;

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TPlot3D plot(nullptr);
    plot.Font().SetName("DejaVu Sans");  // fixed in code: the same picture everywhere
    plot.SetBounds(0, 0, 560, 450);
    plot.SetSuppressPaint(true);
    constexpr int n = 41;
    plot.GridMat()->Resize(n, n);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= n; ++r) {
        const double x = -10 + 20.0 * (c - 1) / (n - 1), y = -10 + 20.0 * (r - 1) / (n - 1);
        const double d = std::hypot(x, y);
        plot.GridMat()->SetVal(c, r, d < 1e-12 ? 1.0 : std::sin(d) / d);
      }
    plot.SetRange(-10, 10, -10, 10, -0.4, 1);
    plot.SetColorCodingMode(ccmThreeColors);
    plot.SetColorLow(0x8B0000);   // dark blue
    plot.SetColorMid(0x00C000);   // green
    plot.SetColorHigh(0x00FFFF);  // yellow
    plot.SetColorScaleLow(-0.25);
    plot.SetColorScaleHigh(1);
    plot.SetColorCodeAvg(true);
    plot.SetColorMesh(0x404040);
    plot.SetViewAngles(62, 30);
    plot.SetMagnification(0.74);
    plot.SetAutoCenter(false);
    plot.SetCentX(265);
    plot.SetCentY(215);
    plot.SetLabDistZ(52);
    plot.SetDecPlaceX(0);
    plot.SetDecPlaceY(0);
    // The X and Y axes meet in the front corner: write its value once.
    plot.OnBeforeDrawScaleLabel = [](TObject*, TCanvas&, TP3ScaleKind kind, std::string& text, int32_t, int32_t) {
      if (kind == p3skY && text == "10") text.clear();
    };
    plot.SetCaptionX("x");
    plot.SetCaptionY("y");
    plot.SetCaptionZ("sin(r)/r");
    plot.SetSuppressPaint(false);
    if (out.Window())
      return TPictureOutput::Show("Surface", 560, 450, 420, 340, {&plot}, [&](int32_t W, int32_t H) {
        // The same view at the window's size.
        plot.SetBounds(0, 0, W, H);
        plot.SetMagnification(0.74 * std::min(W / 560.0, H / 450.0));
        plot.SetCentX(W * 265 / 560);
        plot.SetCentY(H * 215 / 450);
      });
    // On a light grey surround, as on a form, so that both edges of the
    // sunken frame show (its lower right edge is white).
    constexpr int32_t kRim = 8;
    TBitmap picture;
    picture.SetSize(560 + 2 * kRim, 450 + 2 * kRim);
    picture.Canvas().Brush().SetColor(0xF0F0F0);
    picture.Canvas().FillRect(TRect(0, 0, picture.Width(), picture.Height()));
    picture.Canvas().Draw(kRim, kRim, plot.GrafBmp());
    out.Save(picture, "plot3d_surface.png");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plot3d_surface: %s\n", e.what());
    return 1;
  }
  return 0;
}
