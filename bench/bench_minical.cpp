// The progress bar and the month calendar against their yardsticks.
// - A progress bar update (Value written, the control paints at once: margins,
//   frames, bar and value text) against filling the same bar rectangle into a
//   bitmap of the control's size.  Values alternate 40 and 60 of 0..100 on the
//   default 300 x 28 bar.  Target: within 2 times, worst of three runs.
// - A calendar repaint (the grid paints its 64 cells: buttons, caption, weekday
//   row, week numbers, days with holiday and today checks) against drawing the
//   64 cells' texts centred in the same rectangles on a bitmap of the same
//   size.  Target: within 2 times, worst of three runs.
// The paired ratios time a control and its yardstick back to back (thread
// CPU time, the order alternating) and report the median quotient, which a
// busy machine disturbs far less than two separate timings.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_minical.h"
#include "qel/controls/Qel_progbar.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

void BM_ProgBarUpdate(benchmark::State& state) {
  TProgBar bar(nullptr);
  bar.Font().SetName("DejaVu Sans");
  bar.Font().SetSize(8);
  bool flip = false;
  for (auto _ : state) {
    bar.SetValue(flip ? 40 : 60);
    flip = !flip;
    benchmark::DoNotOptimize(bar.Surface().Bits());
  }
}
BENCHMARK(BM_ProgBarUpdate);

void BM_ProgBarYardstickFill(benchmark::State& state) {
  TBitmap b(300, 28);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(0xFF0000);
  bool flip = false;
  for (auto _ : state) {
    const int32_t len = flip ? 117 : 175;  // Round(292 x 0.4), Round(292 x 0.6)
    c.FillRect(TRect(4, 4, 4 + len, 24));
    flip = !flip;
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK(BM_ProgBarYardstickFill);

std::unique_ptr<TMiniCal> Calendar() {
  auto cal = std::make_unique<TMiniCal>(nullptr);
  cal->Font().SetName("DejaVu Sans");
  cal->Font().SetSize(8);
  cal->SetDate(EncodeDate(2024, 3, 31));
  cal->Repaint();
  return cal;
}

void BM_CalendarRepaint(benchmark::State& state) {
  auto cal = Calendar();
  for (auto _ : state) {
    cal->Repaint();
    benchmark::DoNotOptimize(cal->Surface().Bits());
  }
}
BENCHMARK(BM_CalendarRepaint);

// The cells' rectangles and texts as the calendar shows them.
struct Cell {
  TRect R;
  std::string Text;
  TColor Back;
};
std::vector<Cell> CalendarCells(TMiniCal& cal) {
  std::vector<Cell> cells;
  const char* top[] = {"#", "<<", "<", "Mar", "2024", "", ">", ">>"};
  const char* days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  int y = 1;
  for (int r = 0; r < 8; ++r) {
    int x = 1;
    for (int c = 0; c < 8; ++c) {
      std::string t = r == 0 ? top[c] : r == 1 ? (c == 0 ? "#" : days[c - 1])
                      : c == 0 ? std::to_string(7 + r) : std::to_string((c - 1 + 7 * (r - 2) + 26) % 31 + 1);
      const TColor back = r < 2 || c == 0 ? clSilver : c >= 6 ? 0xBBDDEE : 0xF8F8F8;
      cells.push_back({TRect(x, y, x + cal.ColWidths(c), y + cal.RowHeights(r)), t, back});
      x += cal.ColWidths(c) + 1;
    }
    y += cal.RowHeights(r) + 1;
  }
  return cells;
}

void BM_CalendarYardstickTexts(benchmark::State& state) {
  auto cal = Calendar();
  const std::vector<Cell> cells = CalendarCells(*cal);
  TBitmap b(cal->Width(), cal->Height());
  TCanvas& c = b.Canvas();
  c.Font().Assign(&cal->Font());
  c.Brush().SetStyle(bsClear);
  for (auto _ : state) {
    for (const Cell& k : cells) {
      const TSize e = c.TextExtent(k.Text);
      c.TextOut(k.R.Left + (k.R.Width() - e.cx) / 2, k.R.Top + (k.R.Height() - e.cy) / 2, k.Text);
    }
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK(BM_CalendarYardstickTexts);

// The floor of any exact calendar paint: every cell has a background of its
// own, so the 64 cells are filled before their texts are drawn.
void BM_CalendarFloorFillsAndTexts(benchmark::State& state) {
  auto cal = Calendar();
  const std::vector<Cell> cells = CalendarCells(*cal);
  TBitmap b(cal->Width(), cal->Height());
  TCanvas& c = b.Canvas();
  c.Font().Assign(&cal->Font());
  for (auto _ : state) {
    c.Brush().SetStyle(bsSolid);
    for (const Cell& k : cells) {
      c.Brush().SetColor(k.Back);
      c.FillRect(k.R);
    }
    c.Brush().SetStyle(bsClear);
    for (const Cell& k : cells) {
      const TSize e = c.TextExtent(k.Text);
      c.TextOut(k.R.Left + (k.R.Width() - e.cx) / 2, k.R.Top + (k.R.Height() - e.cy) / 2, k.Text);
    }
    benchmark::DoNotOptimize(b.Bits());
  }
}
BENCHMARK(BM_CalendarFloorFillsAndTexts);

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Control, class Yardstick>
void PairedRatio(benchmark::State& state, Control&& control, Yardstick&& yardstick) {
  std::vector<double> q;
  bool controlFirst = true;
  for (auto _ : state) {
    double tc = 0, ty = 0;
    for (int k = 0; k < 2; ++k) {
      const bool c = (k == 0) == controlFirst;
      const double t0 = ThreadSeconds();
      c ? control() : yardstick();
      (c ? tc : ty) = ThreadSeconds() - t0;
    }
    controlFirst = !controlFirst;
    q.push_back(tc / ty);
  }
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), q.end());
  state.counters["ratio"] = q[q.size() / 2];
}

// 16 updates against 16 fills per timing: one is too short for the clock.
void BM_ProgBarRatioPaired(benchmark::State& state) {
  TProgBar bar(nullptr);
  bar.Font().SetName("DejaVu Sans");
  bar.Font().SetSize(8);
  TBitmap b(300, 28);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(0xFF0000);
  bool flipBar = false, flipFill = false;
  PairedRatio(
      state,
      [&] {
        for (int i = 0; i < 16; ++i) {
          bar.SetValue(flipBar ? 40 : 60);
          flipBar = !flipBar;
        }
      },
      [&] {
        for (int i = 0; i < 16; ++i) {
          c.FillRect(TRect(4, 4, 4 + (flipFill ? 117 : 175), 24));
          flipFill = !flipFill;
        }
      });
}
BENCHMARK(BM_ProgBarRatioPaired);

void BM_CalendarRatioPaired(benchmark::State& state) {
  auto cal = Calendar();
  const std::vector<Cell> cells = CalendarCells(*cal);
  TBitmap b(cal->Width(), cal->Height());
  TCanvas& c = b.Canvas();
  c.Font().Assign(&cal->Font());
  c.Brush().SetStyle(bsClear);
  PairedRatio(
      state, [&] { cal->Repaint(); },
      [&] {
        for (const Cell& k : cells) {
          const TSize e = c.TextExtent(k.Text);
          c.TextOut(k.R.Left + (k.R.Width() - e.cx) / 2, k.R.Top + (k.R.Height() - e.cy) / 2, k.Text);
        }
      });
}
BENCHMARK(BM_CalendarRatioPaired);

}  // namespace
