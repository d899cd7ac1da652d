// A thread's deferred cancellation in the chart's data and annotation files,
// swept over every file call: the thread ends (PTHREAD_CANCELED), no
// descriptor stays open, the chart is as it was or as the completed call
// leaves it, a file written is whole or cut short (as a failed write leaves
// it), and the same call then works.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/FileCallCancel.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// The counts of items and annotations and a hash of what they hold.
std::string ChartState(const TCustomRChart& C) {
  std::string all;
  for (int32_t i = 0; i < C.NumItems(); ++i) all += "|" + std::to_string(C.DataContainer(i).x) + C.DataLongText(i);
  for (int32_t i = 0; i < C.NumAnnos(); ++i) all += "|a" + std::to_string(C.AnnoContainer(i).y);
  return std::to_string(C.NumItems()) + " items, " + std::to_string(C.NumAnnos()) + " annotations, hash " +
         std::to_string(std::hash<std::string>()(all));
}

// A chart of its own items and annotations, so that a read changes it.
void Fill(TCustomRChart& C, int N, double Shift) {
  for (int i = 0; i < N; ++i) C.MarkAt(i + Shift, 1.0, 1);
  C.Text(Shift, 2.0, 12, "a text longer than fifteen bytes " + std::to_string(N));
  C.SetAnnoMode(true);
  for (int i = 0; i < N / 10; ++i) C.Line(0.0, i + Shift, 1.0, 1.0);
  C.SetAnnoMode(false);
}

struct TChartCase {
  const char* Name;
  std::function<void(TCustomRChart&, const TTempDir&)> Call;
  const char* Output = nullptr;
};

}  // namespace

TEST(ChartsCancel, DataAndAnnotationFilesAtEveryFileCall) {
  TAppGuard app;
  TTempDir dir;
  {
    TCustomRChart src(nullptr);
    Fill(src, 3000, 0.5);
    src.SaveData(dir.Path("data.bin"));
    src.SaveAnno(dir.Path("anno.bin"));
  }
  const std::vector<TChartCase> cases = {
      {"data read", [](TCustomRChart& c, const TTempDir& d) { EXPECT_GT(c.LoadData(d.Path("data.bin"), false), 0); }},
      {"data appended", [](TCustomRChart& c, const TTempDir& d) { EXPECT_GT(c.LoadData(d.Path("data.bin"), true), 0); }},
      {"annotations read",
       [](TCustomRChart& c, const TTempDir& d) { EXPECT_GT(c.LoadAnno(d.Path("anno.bin"), false), 0); }},
      {"data written", [](TCustomRChart& c, const TTempDir& d) { c.SaveData(d.Path("out")); }, "out"},
      {"annotations written", [](TCustomRChart& c, const TTempDir& d) { c.SaveAnno(d.Path("out")); }, "out"},
  };
  for (const TChartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before, after, output;
    {
      TCustomRChart chart(nullptr);
      Fill(chart, 40, 100);
      before = ChartState(chart);
      c.Call(chart, dir);
      after = ChartState(chart);
      if (c.Output) output = dir.Read(c.Output);
    }
    int swept = 0;
    for (int k = 1;; ++k) {
      if (c.Output) fs::remove(dir.Path(c.Output));
      const int fds = OpenDescriptors();
      TCustomRChart chart(nullptr);
      Fill(chart, 40, 100);
      int made = 0;
      const TThreadEnd end = RunCancelledAtFileCall(k, [&] { c.Call(chart, dir); }, made);
      if (made < k && end.Returned && !end.Cancelled) break;
      SCOPED_TRACE("cancelled at file call " + std::to_string(k));
      ++swept;
      EXPECT_TRUE(end.Cancelled);
      EXPECT_FALSE(end.Raised);
      EXPECT_EQ(OpenDescriptors(), fds) << "a descriptor left open";
      const std::string now = ChartState(chart);
      EXPECT_TRUE(now == before || now == after) << "the chart half changed";
      if (c.Output) {
        EXPECT_TRUE(output.starts_with(dir.Read(c.Output))) << "the file holds what was not written";
      }
      // the same call on this thread completes what was left
      if (now != after || c.Output) c.Call(chart, dir);
      EXPECT_EQ(ChartState(chart), after);
      if (c.Output) {
        EXPECT_TRUE(dir.Read(c.Output) == output) << "the file written again differs";
      }
      if (HasFailure()) return;
    }
    EXPECT_GE(swept, 2);
  }
}
