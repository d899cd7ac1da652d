// The chart's item files: a file of any content is read or refused, a refused
// one leaves the chart as it was and a read one holds no more records than the
// file has room for; what the writers produce reads back record for record,
// long texts included.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/charts/Qel_rchart.h"

using namespace qel;

namespace {

struct TSnapshot {
  int32_t Items, Annos, AllocData, AllocAnno, TextsData, TextsAnno;
  std::string FirstText;
  explicit TSnapshot(const TCustomRChart& c)
      : Items(c.NumItems()), Annos(c.NumAnnos()), AllocData(c.NumAllocData()), AllocAnno(c.NumAllocAnno()),
        TextsData(c.NumLongTextsData()), TextsAnno(c.NumLongTextsAnno()), FirstText(c.DataLongText(0)) {}
  bool operator==(const TSnapshot&) const = default;
};

bool SameBytes(const TrcChartItem& a, const TrcChartItem& b) {
  return std::memcmp(&a.x, &b.x, 4 * sizeof(double)) == 0 && a.Color == b.Color && a.FillColor == b.FillColor &&
         a.ShadowColor == b.ShadowColor && a.HiLightColor == b.HiLightColor && a.PenStyle == b.PenStyle &&
         a.Tag == b.Tag && a.ItemClass == b.ItemClass && a.ItemKind == b.ItemKind && a.Layer == b.Layer &&
         a.Transp == b.Transp && a.FrameStyle == b.FrameStyle && a.InlineText() == b.InlineText() &&
         a.Param1 == b.Param1 && a.Param2 == b.Param2 && a.Param3 == b.Param3 && a.CoordMode == b.CoordMode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool anno = in.Bool();
  const bool append = in.Bool();
  const std::string_view bytes = in.Rest();

  // A text, a mark and a line whose points the store keeps as a run: a
  // refused file leaves every item as it was, an appended one follows them.
  TCustomRChart c(nullptr);
  c.Text(1.0, 2.0, 10, "a long text of the chart");
  c.MarkAt(3.0, 4.0, 5);
  c.MoveTo(0.0, 0.0);
  for (int k = 1; k <= 4; ++k) c.DrawTo(k, k * 0.5);
  const TSnapshot before(c);
  const int32_t had = c.NumItems();
  std::vector<TrcChartItem> items;
  for (int32_t i = 0; i < had; ++i) items.push_back(c.DataContainer(i));
  auto keptItems = [&] {
    for (int32_t i = 0; i < had; ++i)
      if (!SameBytes(c.DataContainer(i), items[static_cast<size_t>(i)])) return false;
    return true;
  };
  const std::string name = qelfuzz::ScratchFile("chart.bin", bytes);
  const int32_t n = anno ? c.LoadAnno(name, append) : c.LoadData(name, append);
  if (n < 0) {
    FUZZ_CHECK(n == -1 || n == -2);
    FUZZ_CHECK(TSnapshot(c) == before);
    FUZZ_CHECK(keptItems());
    return 0;
  }
  FUZZ_CHECK(static_cast<size_t>(n + 1) * 104 <= bytes.size());
  FUZZ_CHECK((anno ? c.NumAnnos() : c.NumItems()) == n + (append ? (anno ? 0 : had) : 0));
  if (anno || append) FUZZ_CHECK(keptItems());
  FUZZ_CHECK(c.NumLongTextsData() <= 50 && c.NumLongTextsAnno() <= 50);

  // What was read writes and reads back unchanged.
  const std::string again = qelfuzz::ScratchFile("again.bin", "");
  anno ? c.SaveAnno(again) : c.SaveData(again);
  TCustomRChart r(nullptr);
  FUZZ_CHECK((anno ? r.LoadAnno(again, false) : r.LoadData(again, false)) == (anno ? c.NumAnnos() : c.NumItems()));
  for (int32_t i = 0; i < (anno ? c.NumAnnos() : c.NumItems()); ++i) {
    FUZZ_CHECK(SameBytes(anno ? c.AnnoContainer(i) : c.DataContainer(i), anno ? r.AnnoContainer(i) : r.DataContainer(i)));
    FUZZ_CHECK((anno ? c.AnnoLongText(i) : c.DataLongText(i)) == (anno ? r.AnnoLongText(i) : r.DataLongText(i)));
  }
  return 0;
}
