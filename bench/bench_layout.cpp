// Resizing a form of 200 anchored standard controls beside painting it (the
// yardstick): the target is a resize at most twice a paint.  The form is
// 1000 x 700 pixels with buttons, labels, edits, check boxes and panels in a
// grid, their anchors going through all sixteen combinations; a resize
// switches it between 1000 x 700 and 1100 x 760 (every child moves or
// stretches, surfaces of stretched children are resized).  A paint marks
// every control and composes the form into a bitmap (PaintTo).  The third
// benchmark is what a user's resize costs in all: the resize and the paints it
// causes, as the message loop runs them (presenting is the desktop host's).
// Headless host; single-threaded.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"

using namespace qel;

namespace {

struct TLayoutForm {
  std::unique_ptr<TForm> Form;
  std::vector<TControl*> Controls;
  TBitmap Picture;
  bool Large = false;

  TLayoutForm() {
    SelectHost(hkHeadless);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 1000, 700);
    for (int i = 0; i < 200; ++i) {
      const int col = i % 10, row = i / 10;
      TControl* c = nullptr;
      const std::string text = "Item " + std::to_string(i);
      switch (i % 5) {
        case 0: {
          auto* b = new TButton(Form.get());
          b->SetCaption(text);
          c = b;
          break;
        }
        case 1: {
          auto* l = new TLabel(Form.get());
          l->SetAutoSize(false);
          l->SetCaption(text);
          c = l;
          break;
        }
        case 2: {
          auto* e = new TEdit(Form.get());
          e->SetText(text);
          c = e;
          break;
        }
        case 3: {
          auto* k = new TCheckBox(Form.get());
          k->SetCaption(text);
          c = k;
          break;
        }
        default: {
          auto* p = new TPanel(Form.get());
          p->SetCaption(text);
          c = p;
          break;
        }
      }
      c->SetParent(Form.get());
      c->SetBounds(10 + col * 98, 10 + row * 34, 90, 26);
      c->SetAnchors(TAnchors::FromBits(static_cast<uint64_t>(i % 16)));
      Controls.push_back(c);
    }
    Form->Show();
    Form->PaintTo(Picture);
    Application().ProcessMessages();
  }

  void Resize() {
    Large = !Large;
    Form->SetBounds(0, 0, Large ? 1100 : 1000, Large ? 760 : 700);
  }

  void PaintAll() {
    Form->Invalidate();
    for (TControl* c : Controls) c->Invalidate();
    Form->PaintTo(Picture);
  }
};

TLayoutForm& Layout() {
  static TLayoutForm f;
  return f;
}

void BM_PaintForm(benchmark::State& state) {
  TLayoutForm& f = Layout();
  for (auto _ : state) {
    f.PaintAll();
    benchmark::DoNotOptimize(f.Picture.Bits());
  }
}
BENCHMARK(BM_PaintForm)->Unit(benchmark::kMicrosecond);

void BM_ResizeForm(benchmark::State& state) {
  TLayoutForm& f = Layout();
  for (auto _ : state) f.Resize();
  // What waits for a paint is left to the next benchmark's first pass.
  f.PaintAll();
}
BENCHMARK(BM_ResizeForm)->Unit(benchmark::kMicrosecond);

void BM_ResizeAndUpdateForm(benchmark::State& state) {
  TLayoutForm& f = Layout();
  for (auto _ : state) {
    f.Resize();
    Application().ProcessMessages();
  }
}
BENCHMARK(BM_ResizeAndUpdateForm)->Unit(benchmark::kMicrosecond);

}  // namespace
