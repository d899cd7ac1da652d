// Memo keystrokes: typing a character and deleting it again, each key with
// its repaint, in a memo of 10^5 lines beside the same keys in a memo of 10
// lines, with and without word wrap.  The target: the large memo within
// twice the small one's time.
#include <benchmark/benchmark.h>

#include <string>

#include "qel/platform/StdCtrls.h"

using namespace qel;

namespace {

void BM_MemoKeystroke(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool wrap = state.range(1) != 0;
  TApplication& app = Application();
  app.SetVirtualClock(true);
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  form.Show();
  auto* m = new TMemo(&form);
  m->SetParent(&form);
  m->SetBounds(10, 10, 360, 260);
  m->SetWordWrap(wrap);
  m->SetScrollBars(ssVertical);
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the memo, with a few words to type in\r\n";
  m->SetText(text);
  m->SetFocus();
  m->SetCaretPos(TPoint{12, lines / 2});
  auto keystrokes = [&] {
    app.PostKey(m, 'X', {}, 'x');
    app.ProcessMessages();
    app.PostKey(m, VK_BACK, {}, '\b');
    app.ProcessMessages();
  };
  keystrokes();  // the first keys measure what the new text needs
  for (auto _ : state) keystrokes();
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetLabel(wrap ? "wrapped" : "unwrapped");
  app.SetVirtualClock(false);
}
BENCHMARK(BM_MemoKeystroke)->Args({10, 1})->Args({100000, 1})->Args({10, 0})->Args({100000, 0});

}  // namespace
