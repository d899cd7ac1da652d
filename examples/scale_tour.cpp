// Paints three axis scales - linear, logarithmic and date/time - one under the
// other into one picture and saves it as PNG:  scale_tour [folder]
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "qel/charts/Qel_scale.h"
#include "qel/platform/SysUtils.h"
#include "picture_output.h"

using namespace qel;

namespace {

constexpr int kWidth = 560;
constexpr int kRow = 70;

// A scale drawn on a foreign canvas, as the charts use it, with a font fixed
// in code so that the picture is the same on every machine.
std::unique_ptr<TScale> MakeScale(TCanvas& canvas, int row, double lo, double hi, const std::string& caption) {
  auto s = std::make_unique<TScale>(nullptr);
  s->Font().SetName("DejaVu Sans");
  s->Font().SetSize(8);
  s->Font().SetColor(clBlack);
  s->SetBounds(0, 0, kWidth, kRow);
  s->SetMarginLeft(40);
  s->SetMarginRight(40);
  s->SetRange(lo, hi);
  s->SetColorBackGnd(clWhite);
  s->SetCaption(caption);
  s->SetCaptionAnchor(uaSclTopLft);
  s->SetCaptionAlignment(taLeftJustify);
  s->SetCaptionPosX(-34);
  s->SetCaptionPosY(-42);
  s->UseForeignCanvas(&canvas, 0, row * kRow);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    TBitmap picture(kWidth, 3 * kRow);
    TCanvas& c = picture.Canvas();

    auto linear = MakeScale(c, 0, -40, 120, "temperature / degrees Celsius");
    linear->SetMinTicks(8);
    linear->ForcePaint();

    auto logarithmic = MakeScale(c, 1, 1, 1e4, "frequency / Hz");
    logarithmic->SetLogarithmic(true);
    logarithmic->SetMinTicks(5);  // more than the four decades: 2 and 5 ticks too
    logarithmic->SetColorScale(clNavy);
    logarithmic->ForcePaint();

    // Four days of March with ticks at midnight and noon, the date under each
    // midnight: ticks and labels below the base line this time.
    auto dates = MakeScale(c, 2, EncodeDate(2024, 3, 4), EncodeDate(2024, 3, 8), "time");
    dates->SetLabelType(ftDateTime);
    dates->SetMinTicks(4);
    dates->SetScaleType(sctXT);
    dates->SetMarginTop(24);
    dates->SetCaptionPosY(-20);
    dates->ForcePaint();

    out.Save(picture, "scale_tour.png");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale_tour: %s\n", e.what());
    return 1;
  }
}
