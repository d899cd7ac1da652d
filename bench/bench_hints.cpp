// Wrapping a hint: THintWindow::CalcHintRect of 16 KiB (the most a hint
// window looks at) with MaxWidth 70000, the text unbroken ("xxx...") and in
// words of 8 characters ("abcdefgh abcdefgh ..."); and look::WrapText, the
// routine under it, at 16 KiB and 64 KiB (no cap there) to show how the time
// grows with the text.  The yardstick is one TextWidth over the whole text,
// the least any wrapping has to measure.  The targets: 16 KiB within 20 ms,
// 64 KiB within 6 times 16 KiB.  Headless host; single-threaded.
#include <benchmark/benchmark.h>

#include <string>

#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"

using namespace qel;

namespace {

constexpr int32_t kMaxWidth = 70000;
// The text width inside the hint window's frame and padding.
constexpr int32_t kTextWidth = kMaxWidth - 2 * 3 - 2;

std::string HintText(size_t Bytes, bool Words) {
  std::string s;
  s.reserve(Bytes);
  while (s.size() < Bytes) s += Words ? "abcdefgh " : "xxxxxxxxx";
  s.resize(Bytes);
  return s;
}

void BM_CalcHintRect(benchmark::State& state) {
  SelectHost(hkHeadless);
  THintWindow w(nullptr);
  const std::string text = HintText(16384, state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(w.CalcHintRect(kMaxWidth, text));
}
BENCHMARK(BM_CalcHintRect)->ArgName("words")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WrapText(benchmark::State& state) {
  TBitmap b;
  TCanvas& c = b.Canvas();
  const std::string text = HintText(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(look::WrapText(c, text, kTextWidth, true));
}
BENCHMARK(BM_WrapText)->ArgNames({"bytes", "words"})->ArgsProduct({{16384, 65536}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_TextWidthYardstick(benchmark::State& state) {
  TBitmap b;
  TCanvas& c = b.Canvas();
  const std::string text = HintText(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(c.TextWidth(text));
}
BENCHMARK(BM_TextWidthYardstick)->ArgNames({"bytes", "words"})->ArgsProduct({{16384, 65536}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
