// The report list: a log of water samples with check boxes, a radio column,
// a hidden key per sample, a row number and a date per row.  On a desktop it
// opens as a window (click a header to sort, Ctrl or Shift with a click to
// select rows, the wheel scrolls, a double click on a row edits it, a press
// on the current cell of the "Site" column edits it in place) and prints the
// list when it is closed; without one (or with QEL_HOST=headless) it runs a
// scripted session and saves the list and the row editor as PNG:
//   report_list [folder]
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "qel/controls/Qel_replist.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"

using namespace qel;

namespace {

struct TSample {
  const char* Site;
  const char* Date;
  const char* PH;
  const char* Method;
  bool Use;
};

constexpr TSample kSamples[] = {
    {"Mill brook, weir", "02.04.2024", "7.41", "Titration", true},
    {"Reservoir inlet", "02.04.2024", "7.05", "Probe", true},
    {"Old quarry pond", "03.04.2024", "8.62", "Probe", false},
    {"Well 3 (deep)", "04.04.2024", "6.88", "Titration", true},
    {"Spring <north>", "04.04.2024", "6.73", "Probe", true},
    {"Harbour \"B\" & pier", "05.04.2024", "7.90", "Titration", false},
    {"Reed bed outlet", "08.04.2024", "7.12", "Probe", true},
    {"Mill brook, bridge", "09.04.2024", "7.38", "Probe", true},
    {"Cooling pond", "09.04.2024", "9.15", "Titration", false},
    {"Well 1 (shallow)", "10.04.2024", "6.95", "Probe", true},
    {"Lake, east shore", "11.04.2024", "7.66", "Probe", true},
    {"Drain below road", "12.04.2024", "", "", false},
};
constexpr int32_t kRows = sizeof kSamples / sizeof kSamples[0];

enum : int32_t { cUse = 1, cNo, cSite, cDate, cPH, cMethod, cKey, cRef, kCols = cRef };

void Fill(TReportListView& v) {
  v.SetSuppressPaint(true);
  v.SetNrCols(kCols);
  v.SetNrRows(kRows);
  const char* heads[] = {"Use", "No.", "Site", "Sampled", "pH", "Method", "Key", "Ref."};
  const char* formats[] = {"", "[#irix3]", "[s][220]", "[ddd.MM.yyyy]", "[f][80]", "[l]Probe|Titration|Lab",
                           "[#s][120]$pwd$10", ""};
  const int32_t widths[] = {38, 40, 150, 86, 52, 82, 66, 40};
  for (int32_t c = 1; c <= kCols; ++c) {
    v.SetHeader(c, heads[c - 1]);
    v.SetColumnFormat(c, formats[c - 1]);
    v.SetColWidths(c, widths[c - 1]);
  }
  v.SetColumnCheckMode(cUse, cmBox);
  v.SetColumnCheckMode(cRef, cmRadio);
  v.SetColumnIsPwd(cKey, true);
  v.SetColumnAlignment(cNo, taRightJustify);
  v.SetColumnAlignment(cPH, taRightJustify);
  v.SetColumnEditable(cSite, true);
  // The keys are fixed here so that every run draws the same rows; a new
  // list would take DefaultValue's fresh passwords.
  for (int32_t r = 1; r <= kRows; ++r) {
    const TSample& s = kSamples[r - 1];
    v.SetElem(cNo, r, v.DefaultValue(cNo, r));
    v.SetElem(cSite, r, s.Site);
    v.SetElem(cDate, r, s.Date);
    v.SetElem(cPH, r, s.PH);
    v.SetElem(cMethod, r, s.Method);
    v.SetElem(cKey, r, "k" + std::to_string(1000 + 37 * r));
    v.SetElemChecked(cUse, r, s.Use);
  }
  v.SetElemChecked(cRef, 2, true);
  v.SetRowEnabled(kRows, false);
  v.SetCommonHeader("Water samples, spring campaign");
  v.SetCommonHeaderVisible(true);
  v.SetCommonHeaderHeight(26);
  v.SetColumnHeadersHeight(24);
  v.SetRowColPattern(2);
  v.SetSuppressPaint(false);
}

int Run(const std::string& Folder) {
  TApplication& app = Application();
  const bool desktop = DesktopHost();
  if (!desktop) app.SetVirtualClock(true);

  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 350);
  form.SetCaption("Report list");
  form.Constraints().SetMinWidth(320);
  form.Constraints().SetMinHeight(200);
  auto* view = new TReportListView(&form);
  view->SetParent(&form);
  view->SetBounds(8, 8, 584, 300);
  view->SetAnchors({akLeft, akTop, akRight, akBottom});
  Fill(*view);
  view->SetRowSelectMode(2);
  // Cells, not whole grid rows, so that the Site column can be edited in
  // place (a press on the current cell, F2 or typing); the view marks the
  // selected rows itself.
  view->SetOptions(view->Options() - TGridOptions{goRowSelect});
  // The view leaves the wheel to the application: three rows a notch.
  view->OnMouseWheelDown = [&](TObject*, TShiftState, TPoint, bool& Handled) {
    view->SetTopRow(std::min(view->TopRow() + 3, std::max(view->NrOfRows() - view->VisibleRowCount() + 1, 1)));
    Handled = true;
  };
  view->OnMouseWheelUp = [&](TObject*, TShiftState, TPoint, bool& Handled) {
    view->SetTopRow(std::max(view->TopRow() - 3, 1));
    Handled = true;
  };
  auto* status = new TLabel(&form);
  status->SetParent(&form);
  status->SetBounds(8, 318, 584, 20);
  status->SetAnchors({akLeft, akRight, akBottom});
  // Samples are named by their number: a row's place changes with each sort.
  auto tell = [&] {
    const int32_t selected = view->NumSelectedRows(), ref = view->FirstCheckedElemInCol(cRef);
    status->SetCaption(std::to_string(selected) + (selected == 1 ? " row" : " rows") + " selected, " +
                       std::to_string(view->CountCheckedElemsInCol(cUse)) + " in use; reference: " +
                       (ref > 0 ? "No. " + view->Elem(cNo, ref) : std::string("none")));
  };
  view->OnSelectedChange = [&](TObject*) { tell(); };
  view->OnCheckedChange = [&](TObject*, bool&, int32_t, int32_t) { tell(); };
  view->OnChange = [&](TObject*) { tell(); };
  tell();
  // A double click on a data row edits that row (the press before it says
  // where).
  TPoint pressed{-1, -1};
  view->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) { pressed = {X, Y}; };
  view->OnDblClick = [&](TObject*) {
    const TGridCoord cell = view->MouseCell(pressed.X, pressed.Y);
    if (cell.Y >= 1 && cell.Y <= view->NrOfRows()) {
      const TPoint at = view->ClientToScreen({60, 40});
      const std::string sample = "Sample No. " + view->Elem(cNo, cell.Y) + ": " + view->Elem(cSite, cell.Y);
      view->EditRowEntries(cell.Y, at.X, at.Y, sample, "OK", "Cancel");
    }
  };

  if (desktop) {
    app.SetMainForm(&form);
    app.Run();
    for (int32_t r = 1; r <= view->NrOfRows(); ++r)
      std::printf("%s %-24s %-10s %5s %s\n", view->ElemChecked(cUse, r) ? "[x]" : "[ ]", view->Elem(cSite, r).c_str(),
                  view->Elem(cDate, r).c_str(), view->Elem(cPH, r).c_str(), view->Elem(cMethod, r).c_str());
    return 0;
  }
  form.Show();
  app.ProcessMessages();

  // The session: sort by pH (the first click on its header sorts
  // descending, the second ascending), clear a box, move the reference,
  // select a row, a second one with Ctrl and the rows up to a third with
  // Shift.  The grid shows column c at grid column c - 1 and the data rows
  // below the header rows; DX is the offset into the cell (-1: its middle).
  auto click = [&](int32_t Col, int32_t Row, int32_t DX = -1, TShiftState Shift = {}) {
    const TRect r = view->CellRect(Col - 1, Row + view->CountHeadRows() - 1);
    app.PostClick(view, DX < 0 ? (r.Left + r.Right) / 2 : r.Left + DX, (r.Top + r.Bottom) / 2, mbLeft, Shift);
    app.ProcessMessages();
  };
  click(cPH, 0);
  click(cPH, 0);
  click(cUse, 9, 8);
  click(cRef, 7, 8);
  click(cSite, 3);
  click(cSite, 6, -1, {ssCtrl});
  click(cSite, 8, -1, {ssShift});

  TBitmap shot;
  form.PaintTo(shot);
  shot.SaveToFile(Folder + "/report_list.png");
  std::printf("status: %s\n", status->Caption().c_str());

  // The row editor on row 3, its method changed from the list before the
  // picture is taken; OK writes the row back.
  app.QueueModalScript([&](TCustomForm& F) {
    std::printf("editor: %s\n", F.Caption().c_str());
    if (auto* m = dynamic_cast<TComboBox*>(F.FindComponent("runtime_rlre_CBox" + std::to_string(cMethod))))
      m->SetItemIndex(2);
    app.ProcessMessages();
    TBitmap editor;
    F.PaintTo(editor);
    editor.SaveToFile(Folder + "/report_list_editor.png");
    // A pH typed with the decimal comma is the number stored.
    if (auto* ph = dynamic_cast<TCustomEdit*>(F.FindComponent("runtime_rlre_NumIO" + std::to_string(cPH)))) {
      ph->SetFocus();
      ph->SelectAll();
      app.PostText(ph, "7,5");
      app.ProcessMessages();
    }
    F.SetModalResult(mrOk);
  });
  click(cSite, 3);
  const TRect r3 = view->CellRect(cSite - 1, 3 + view->CountHeadRows() - 1);
  app.Post(TMessage::MouseDblClick(view, mbLeft, {}, r3.Left + 10, r3.Top + 5));
  app.ProcessMessages();
  std::printf("row 3 now: %s, %s, pH %s\n", view->Elem(cSite, 3).c_str(), view->Elem(cMethod, 3).c_str(),
              view->Elem(cPH, 3).c_str());
  if (view->Elem(cPH, 3) != "7.5") {
    std::fprintf(stderr, "report_list: 7,5 typed into the pH gives %s\n", view->Elem(cPH, 3).c_str());
    return 1;
  }
  std::printf("wrote %s/report_list.png and report_list_editor.png\n", Folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "report_list: %s\n", e.what());
    return 1;
  }
}
