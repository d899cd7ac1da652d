// The table editor's clipboard actions under any selection (also just outside
// the grid, as SetSelection allows) and any clipboard text: extraction,
// copy, paste, clear, marks and the size count.  The table keeps its size;
// extraction and paste change no cell left of or above the selection's
// corner and keep that corner (the block they select grows from it); copy
// then paste of the same place gives the values back.
//
// The cells as they show (ShownText) pasted back in place (PasteText) make
// no cell invalid and show the same again; copied in full (CopyToClipboard)
// and pasted back (PasteFromClipboard), every value keeps its bits, also
// where labels read as other codes' texts.
//
// Input: the table's size and which attribute lines show, then steps of an
// operation byte and its parameters.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/controls/Qel_ntabed.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

const int kHeadless = setenv("QEL_HOST", "headless", 1);

struct TSnapshot {
  int32_t Cols = 0, Rows = 0;
  std::vector<uint64_t> Bits;  // values as bits, so NaN equals NaN
  std::vector<double> Held;    // as the table holds them (codes unrounded)
  std::vector<uint8_t> States;
  uint64_t Value(int32_t c, int32_t r) const { return Bits[static_cast<size_t>((r - 1) * Cols + c - 1)]; }
  uint8_t State(int32_t c, int32_t r) const { return States[static_cast<size_t>((r - 1) * Cols + c - 1)]; }
};

TSnapshot Take(const TNTabEd& E) {
  TSnapshot s;
  s.Cols = E.NrOfColumns();
  s.Rows = E.NrOfRows();
  for (int32_t r = 1; r <= s.Rows; ++r)
    for (int32_t c = 1; c <= s.Cols; ++c) {
      const double v = E.Elem(c, r);
      uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      s.Bits.push_back(b);
      s.Held.push_back(E.Data()->NumericData()->Elem(c, r));
      s.States.push_back(E.CellState(c, r));
    }
  return s;
}

// The data cell where the selection's corner lies (1 at least).
void Corner(const TNTabEd& E, int32_t& Col, int32_t& Row) {
  const TGridRect s = E.Selection();
  Col = std::max(s.Left - (E.AttribRowVisible() ? 1 : 0), 1);
  Row = std::max(s.Top - (E.AttribColVisible() ? 1 : 0), 1);
}

// Runs a block action (extraction, paste) and checks what it may do: keep
// the size, touch no cell before the selection's corner, keep the corner and
// an ordered selection.
void CheckBlockAction(TNTabEd& E, void (TNTabEd::*Action)(TObject*)) {
  const TSnapshot before = Take(E);
  const TGridRect sel = E.Selection();
  int32_t col = 0, row = 0;
  Corner(E, col, row);
  (E.*Action)(nullptr);
  FUZZ_CHECK(E.NrOfColumns() == before.Cols && E.NrOfRows() == before.Rows);
  const TGridRect now = E.Selection();
  FUZZ_CHECK(now.Left == sel.Left && now.Top == sel.Top);
  FUZZ_CHECK(now.Left <= now.Right && now.Top <= now.Bottom);
  const TSnapshot after = Take(E);
  for (int32_t r = 1; r <= before.Rows; ++r)
    for (int32_t c = 1; c <= before.Cols; ++c)
      if (c < col || r < row) {
        FUZZ_CHECK(after.Value(c, r) == before.Value(c, r));
        FUZZ_CHECK(after.State(c, r) == before.State(c, r));
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kHeadless;
  qelfuzz::TInput in(Data, Size);
  TAppGuard app;
  auto form = std::make_unique<TForm>(nullptr);
  // small: every control draws into a bitmap of its size
  form->SetBounds(0, 0, 120, 80);
  auto* ed = new TNTabEd(form.get());
  ed->SetParent(form.get());
  ed->SetBounds(0, 0, 110, 70);
  // (one parameter a statement: the order of a call's arguments is open)
  const int32_t cols = in.Small(1, 6);
  ed->Redimension(cols, in.Small(1, 6));
  ed->SetAttribRowVisible(in.Bool());
  ed->SetAttribColVisible(in.Bool());
  ed->SetClipboardUseFullPrec(in.Bool());
  for (int32_t r = 1; r <= ed->NrOfRows(); ++r)
    for (int32_t c = 1; c <= ed->NrOfColumns(); ++c) ed->SetElem(c, r, c * 10 + r);
  form->Show();
  for (int steps = 0; in.Left() > 0 && steps < 60; ++steps) {
    switch (in.Small(0, 12)) {
      case 0:
      case 1: {
        // Corners anywhere from two before the grid to two past it.
        const int32_t nc = ed->ColCount(), nr = ed->RowCount();
        TGridRect r;
        r.Left = in.Byte() % (nc + 5) - 2;
        r.Top = in.Byte() % (nr + 5) - 2;
        r.Right = in.Byte() % (nc + 5) - 2;
        r.Bottom = in.Byte() % (nr + 5) - 2;
        ed->SetSelection(r);
        break;
      }
      case 2:
        Clipboard().SetAsText(std::string(in.Field()));
        CheckBlockAction(*ed, &TNTabEd::PopupMenuClickExtClip);
        break;
      case 3: ed->PopupMenuClickCopy(nullptr); break;
      case 4: CheckBlockAction(*ed, &TNTabEd::PopupMenuClickPaste); break;
      case 5: {
        // A copy pasted back where it came from changes nothing.
        const TSnapshot before = Take(*ed);
        const TGridRect sel = ed->Selection();
        ed->PopupMenuClickCopy(nullptr);
        ed->PopupMenuClickPaste(nullptr);
        const TSnapshot after = Take(*ed);
        FUZZ_CHECK(after.Bits == before.Bits && after.States == before.States);
        ed->SetSelection(sel);
        break;
      }
      case 6: {
        Clipboard().SetAsText(std::string(in.Field()));
        int32_t nc = 0, nr = 0;
        const bool found = ed->GetClipMatrixSize(nc, nr);
        FUZZ_CHECK(nc >= 1 && nr >= 1);
        if (!found) FUZZ_CHECK(nc == 1);
        break;
      }
      case 7: {
        const TSnapshot before = Take(*ed);
        switch (in.Small(0, 5)) {
          case 0: ed->PopupMenuClickClear(nullptr); break;
          case 1: ed->PopupMenuClickMarkAColumn(nullptr); break;
          case 2: ed->PopupMenuClickMarkBRow(nullptr); break;
          case 3: ed->PopupMenuClickUnMarkARange(nullptr); break;
          case 4: ed->PopupMenuClickEmptyCells(nullptr); break;
          default: ed->PopupMenuClickSelAll(nullptr); break;
        }
        FUZZ_CHECK(ed->NrOfColumns() == before.Cols && ed->NrOfRows() == before.Rows);
        break;
      }
      case 8: {
        const int32_t c = in.Small(1, 6);
        ed->Redimension(c, in.Small(1, 6));
        break;
      }
      case 10: {
        const TGridRect sel = ed->Selection();
        // Copied as a user copies and pasted back in place: every value as
        // the table holds it to the bit (NaN as some NaN), every state as it
        // was but for a cell both empty and invalid, which comes back empty.
        const TSnapshot held = Take(*ed);
        ed->CopyToClipboard();
        ed->PasteFromClipboard();
        const TSnapshot back = Take(*ed);
        FUZZ_CHECK(back.Cols == held.Cols && back.Rows == held.Rows);
        for (size_t k = 0; k < held.Held.size(); ++k) {
          const double a = held.Held[k], b = back.Held[k];
          FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)));
          FUZZ_CHECK(back.States[k] == held.States[k] || (held.States[k] & 0x03) == 0x03);
        }
        ed->SetSelection(sel);
        // The cells as they show, pasted back in place: no cell becomes
        // invalid, none outside the data cells changes, and they show the
        // same text again.
        const TSnapshot before = Take(*ed);
        const std::string text = ed->ShownText();
        ed->PasteText(text);
        const TSnapshot after = Take(*ed);
        FUZZ_CHECK(after.Cols == before.Cols && after.Rows == before.Rows);
        for (int32_t r = 1; r <= before.Rows; ++r)
          for (int32_t c = 1; c <= before.Cols; ++c) FUZZ_CHECK((after.State(c, r) & ~before.State(c, r) & 0x01) == 0);
        if (text.empty()) FUZZ_CHECK(after.Bits == before.Bits && after.States == before.States);
        ed->SetSelection(sel);
        FUZZ_CHECK(ed->ShownText() == text);
        break;
      }
      case 11: {
        // A column nominal or ordinal, with a label, or numeric again.
        const int32_t c = in.Small(1, 6);
        if (c > ed->NrOfColumns()) break;
        ed->Data()->SetMScaleType(c, static_cast<TMScaleType>(in.Small(0, 4)));
        // Labels that are other codes' texts: a first byte 1, 2 or 3 stands
        // for "Nominal:", "nominal:" or "Ordinal:".
        std::string label(in.Field());
        static const char* const kCodeForms[3] = {"Nominal:", "nominal:", "Ordinal:"};
        if (!label.empty() && label[0] >= 1 && label[0] <= 3) label = kCodeForms[label[0] - 1] + label.substr(1);
        if (!label.empty()) ed->Data()->SetNominalID(c, in.Small(1, 4), label);
        break;
      }
      case 12: {
        const int32_t width = in.Small(1, 14);
        ed->SetNumWidth(width);
        const int32_t c = in.Small(1, 6);
        ed->SetPrecision(c, in.Small(-1, 10));
        break;
      }
      default: {
        const int32_t c = in.Small(0, 7), r = in.Small(0, 7);
        ed->SetElem(c, r, in.Double());
        break;
      }
    }
  }
  form.reset();
  Clipboard().Clear();
  return 0;
}
