// Two published charts showing one list of data items: the left one owns a
// measured decay curve, the right one uses its data (UseDataOf) with axes of
// its own - a logarithmic y axis and a zoom into the first seconds.  Points
// appended through the right chart show in both.  Each chart copies itself
// into a bitmap (CopyToBitmap) and both go into one picture:
//   chart_sharing [folder]
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/charts/Qel_rchart.h"
#include "picture_output.h"

using namespace qel;

namespace {

void Style(TRChart& c, const TFont& font, const std::string& caption, const std::string& yCaption) {
  c.Font().Assign(&font);
  c.SetTextFont(font);
  c.SetMarginLeft(62);
  c.SetMarginTop(34);
  c.SetMarginBottom(46);
  c.SetMarginRight(22);
  c.SetBounds(0, 0, 400, 300);
  c.SetWindColor(clWhite);
  c.SetChartColor(clWhite);
  c.SetChartCaption(caption);
  c.SetCaptionPosY(-20);
  for (TScaleProps* p : {static_cast<TScaleProps*>(&c.Scale1X()), static_cast<TScaleProps*>(&c.Scale1Y())}) {
    p->SetFont(font);
    p->SetColorScale(clBlack);
  }
  c.Scale1X().SetCaption("time / s");
  c.Scale1Y().SetCaption(yCaption);
  c.SetGridStyle(gsDotLines);
  c.SetGridColor(0xB0B0B0);
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TFont font;
    font.SetName("DejaVu Sans");
    font.SetSize(8);
    font.SetColor(clBlack);

    TRChart owner(nullptr), user(nullptr);
    Style(owner, font, "the owner: linear axes", "counts");
    Style(user, font, "a user of its data: log axis, first 4 s", "counts (log)");
    owner.SetRange(1, 0, 0, 12, 1100);
    user.Scale1Y().SetRangeLow(20);
    user.Scale1Y().SetRangeHigh(1500);
    user.Scale1Y().SetLogarithmic(true);
    user.SetRange(1, 0, 20, 4, 1500);
    user.SetUseDataOf(&owner);

    // The model curve through the owner, the measured points through the user:
    // both charts show every item.
    auto model = [](double t) { return 1000 * std::exp(-t / 1.6) + 30; };
    owner.SetDataColor(clNavy);
    owner.SetLineWidth(2);
    owner.MoveTo(0.0, model(0));
    for (double t = 0.05; t <= 12.0001; t += 0.05) owner.DrawTo(t, model(t));
    user.SetDataColor(clRed);
    for (int k = 0; k <= 24; ++k) {
      const double t = 0.25 + 0.5 * k;
      const double noise = 0.08 * std::sin(7.3 * k) * std::sqrt(model(t));
      user.MarkAt(t, model(t) + noise, 3);
    }
    user.Text(3.0, 800.0, 9, "25 measured points");
    owner.CrossHair(1).SetMode(chVert);
    owner.CrossHair(1).SetPos(4, 0);

    TBitmap left, right, picture;
    owner.CopyToBitmap(left, false);
    user.CopyToBitmap(right, false);
    picture.SetSize(left.Width() + right.Width(), left.Height());
    picture.Canvas().Draw(0, 0, left);
    picture.Canvas().Draw(left.Width(), 0, right);
    out.Save(picture, "chart_sharing.png");
    std::printf("%d items shown by both charts\n", user.NumItems());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chart_sharing: %s\n", e.what());
    return 1;
  }
  return 0;
}
