// The data-table editor on a form: a table of plant measurements with a
// nominal column (species, with labels), an ordinal column (grade), numbers
// in several precisions, marked, empty and invalid cells, and a comment.  On
// a desktop it opens as a window to edit (type into cells, right-click a cell
// for marks, copy, paste and extraction from the clipboard, a header for the
// heading editor and precision, the corner for the comment; it prints the
// table as it shows it when closed); without one (or with QEL_HOST=headless)
// it runs a scripted session of typing, menu choices and copying, prints the
// table and saves the form and the data menu as PNG:  table_editor [folder]
//
// Copying (Ctrl+C or the menu's Copy) puts the selected cells on the
// clipboard as they show, a TAB between cells and a line after each row, as
// spreadsheets take them, and beside that text the same cells in full;
// Paste (Ctrl+V or the menu's, both while the clipboard holds either form
// and the data are not read-only) reads the full form where the clipboard
// holds one, so cells copied here keep every digit (a length shown as 5.2 is
// still 5.17) and every species its code, and else the text into the cells
// from the current one on: labels become their codes again.  The status
// line says what a paste or an extraction left out: cells beyond the table,
// locked cells, texts it could not read; and, when a text of several lines
// is pasted into a cell being typed in, that the cell took its first line
// only.  (The editor's own Copy, with its numbers for its private Paste, is
// left unused here.)
//
// A text the editor cannot read (letters in a number column, part of a
// label), typed or pasted, keeps the cell's value and marks the cell
// invalid: it shows "-nan-", and while it is the current cell the red line
// below the table says why; Escape while typing puts the cell back.
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "qel/controls/Qel_ntabed.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "qel/platform/StdCtrls.h"

using namespace qel;

namespace {

void FillTable(TNTabEd& ed) {
  ed.Redimension(5, 12);
  TDataTable& t = *ed.Data();
  const char* const species[3] = {"setosa", "versicolor", "virginica"};
  const char* const grades[3] = {"low", "mid", "high"};
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(2, stOrdinal);
  for (int32_t k = 1; k <= 3; ++k) {
    t.SetNominalID(1, k, species[k - 1]);
    t.SetNominalID(2, k, grades[k - 1]);
  }
  const char* const names[5] = {"Species", "Grade", "Length", "Width", "Mass"};
  for (int32_t c = 1; c <= 5; ++c) ed.SetColName(c, names[c - 1]);
  ed.SetPrecision(3, 1);
  ed.SetPrecision(4, 2);
  ed.SetPrecision(5, -1);
  for (int32_t r = 1; r <= 12; ++r) {
    ed.SetRowName(r, "Plant " + std::to_string(r));
    ed.SetRowAttrib(r, static_cast<uint8_t>(r % 4));
    ed.SetElem(1, r, 1 + (r - 1) / 4);
    ed.SetElem(2, r, 1 + (r * 7) % 3);
    ed.SetElem(3, r, 4.3 + 0.37 * r + ((r * 5) % 7) * 0.1);
    ed.SetElem(4, r, 2.0 + 0.11 * ((r * 3) % 10));
    ed.SetElem(5, r, 0.0125 * r * r + 0.02);
  }
  // A species code without a label, a measurement not taken, one unreadable.
  ed.SetElem(1, 12, 4);
  ed.SetIsEmpty(4, 6, true);
  ed.SetCellState(5, 9, 0x01);
  ed.SetComment("Greenhouse 3, spring series; masses in kg");
}

// The table as the editor shows it: empty cells blank, unreadable ones -nan-.
void PrintTable(const TNTabEd& ed) {
  std::printf("%-10s", "");
  for (int32_t c = 1; c <= ed.NrOfColumns(); ++c) std::printf(" %10s", ed.ColName(c).c_str());
  std::printf("\n");
  for (int32_t r = 1; r <= ed.NrOfRows(); ++r) {
    std::printf("%-10s", ed.RowName(r).c_str());
    for (int32_t c = 1; c <= ed.NrOfColumns(); ++c) std::printf(" %10s", ed.CellText(c, r).c_str());
    std::printf("\n");
  }
}

TLabel* Caption(TForm& Form, int32_t X, int32_t Y, const std::string& Text) {
  auto* l = new TLabel(&Form);
  l->SetParent(&Form);
  l->SetLeft(X);
  l->SetTop(Y);
  l->SetCaption(Text);
  return l;
}

int Run(const std::string& Folder) {
  TApplication& app = Application();
  const bool desktop = DesktopHost();
  if (!desktop) app.SetVirtualClock(true);

  TForm form(nullptr);
  form.SetBounds(0, 0, 560, 410);
  form.SetCaption("Data-table editor");
  auto* ed = new TNTabEd(&form);
  ed->SetParent(&form);
  ed->SetBounds(8, 8, 544, 330);
  FillTable(*ed);
  ed->SetDefaultColWidth(78);
  ed->SetColWidths(0, 76);
  ed->SetColWidths(1, 84);
  ed->AutoColWidth(-1, true, 2);
  // The control fits its cells (and its frame) exactly.
  int32_t w = 4, h = 4;
  for (int32_t c = 0; c < ed->ColCount(); ++c) w += ed->TCustomGrid::ColWidths(c) + ed->GridLineWidth();
  for (int32_t r = 0; r < ed->RowCount(); ++r) h += ed->TCustomGrid::RowHeights(r) + ed->GridLineWidth();
  ed->SetBounds(8, 8, w, h);
  form.SetBounds(0, 0, w + 16, h + 94);
  // A lower window scrolls the table, a larger one gives it the room; the
  // lines below keep their width.
  form.Constraints().SetMinWidth(form.Width());
  form.Constraints().SetMinHeight(240);
  ed->SetAnchors({akLeft, akTop, akRight, akBottom});
  TLabel* comment = Caption(form, 10, ed->Top() + ed->Height() + 10, "Comment: " + ed->Comment());
  TLabel* status = Caption(form, 10, ed->Top() + ed->Height() + 30, "");
  TLabel* problem = Caption(form, 10, ed->Top() + ed->Height() + 50, "");
  problem->Font().SetColor(clMaroon);
  for (TLabel* l : {comment, status, problem}) l->SetAnchors({akLeft, akBottom});
  // Why a cell shows -nan-: the text typed or pasted into it that the
  // editor could not read (the value stays), or a mark the data came with.
  std::map<std::pair<int32_t, int32_t>, std::string> unread;
  auto explain = [&](int32_t c, int32_t r) {
    const std::string where = ed->RowName(r) + ", " + ed->ColName(c);
    const auto it = unread.find({c, r});
    if (it == unread.end()) return problem->SetCaption(where + " holds no valid number (-nan-)");
    const TMScaleType scale = ed->Data()->MScaleType(c);
    const bool labels = scale == stNominal || scale == stOrdinal;
    std::string text = it->second;
    if (text.size() > 24) text = text.substr(0, 21) + "...";
    problem->SetCaption("\"" + text + "\" is " + (labels ? "no label or code" : "no number") + ": " + where +
                        " keeps its value and shows -nan-");
  };
  // What the last paste or extraction left out, shown in the status line
  // until the selection moves on.
  std::string note;
  TGridRect noteAt{-1, -1, -1, -1};
  auto report = [&] {
    const TGridRect sel = ed->Selection();
    if (!note.empty() && !(sel == noteAt)) note.clear();
    status->SetCaption(!note.empty() ? note
                                     : "Marked: " + std::to_string(ed->NrOfMarkedDataA()) + " as A, " +
                                           std::to_string(ed->NrOfMarkedDataB()) + " as B;  selected " +
                                           std::to_string(sel.Left - 1) + ":" + std::to_string(sel.Top) + " to " +
                                           std::to_string(sel.Right - 1) + ":" + std::to_string(sel.Bottom));
    comment->SetCaption("Comment: " + ed->Comment());
    // The red line follows the current cell (the attribute column stands
    // before the data).
    const int32_t c = sel.Left - 1, r = sel.Top;
    if (c >= 1 && c <= ed->NrOfColumns() && r >= 1 && r <= ed->NrOfRows() && (ed->CellState(c, r) & 0x01))
      explain(c, r);
    else
      problem->SetCaption("");
  };
  auto say = [&](const std::string& Text) {
    note = Text;
    noteAt = ed->Selection();
    report();
  };
  auto plural = [](int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // After a paste or an extraction: its unreadable texts explain their
  // cells, and the status line says what did not land.
  auto pasted = [&](const char* Done, const char* one, const char* many, const char* none) {
    const TNTabEd::TPasteReport& p = ed->LastPaste();
    if (p.ReadOnly) {
      MessageBeep(MB_OK);
      return say("Data Read-Only: nothing was pasted");
    }
    const TGridRect block = ed->Selection();
    for (int32_t r = block.Top; r <= block.Bottom; ++r)
      for (int32_t c = block.Left - 1; c <= block.Right - 1; ++c) unread.erase({c, r});
    for (const TNTabEd::TUnreadField& u : p.UnreadCells) unread[{u.Col, u.Row}] = u.Text;
    if (p.Cells == 0) return say(none);
    if (p.Outside == 0 && p.Locked == 0 && p.Unread == 0) return report();
    // One line under the table: short.
    std::string text =
        std::string(Done) + " " + std::to_string(p.Cells - p.Outside - p.Locked) + " of " + plural(p.Cells, one, many);
    if (p.Outside > 0 || p.Locked > 0) {
      text += "; left out ";
      if (p.Outside > 0) text += std::to_string(p.Outside) + " beyond the table";
      if (p.Outside > 0 && p.Locked > 0) text += ", ";
      if (p.Locked > 0) text += std::to_string(p.Locked) + " locked";
    }
    if (p.Unread > 0) text += "; " + std::to_string(p.Unread) + " unreadable (-nan-)";
    say(text);
  };
  ed->OnCellStateChanged = [&](TObject*) { report(); };
  ed->OnSelectionChanged = [&](TObject*) { report(); };
  ed->OnChange = [&](TObject*) { report(); };
  // A column or row deleted or inserted moves the cells under the selection.
  ed->OnChangeSetup = [&](TObject*) { report(); };
  // Each change of a cell's text: a word when the editor could not read it.
  ed->OnSetEditText = [&](TObject*, int32_t ACol, int32_t ARow, const std::string& Value) {
    const int32_t c = ACol - 1, r = ARow;
    if (ed->CellState(c, r) & 0x01) {
      unread[{c, r}] = Value;
      explain(c, r);
    } else {
      unread.erase({c, r});
      problem->SetCaption("");
    }
  };
  report();

  // The clipboard as the user sees it; Ctrl+C and Ctrl+V in a cell being
  // typed in are the cell's own (a cell takes one line of text).
  auto copy = [&] { ed->CopyToClipboard(); };
  auto paste = [&] {
    if (!ed->CanPasteFromClipboard()) {
      MessageBeep(MB_OK);
      return say(ed->DataReadOnly() ? "Data Read-Only: nothing was pasted" : "The clipboard holds nothing to paste");
    }
    ed->PasteFromClipboard();
    pasted("Pasted", "value", "values", "The clipboard held nothing to paste");
  };
  auto pasteIntoCell = [&](TInplaceEdit& cell) {
    std::string text = Clipboard().AsText();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    int64_t lines = 1;
    for (size_t k = 0; k < text.size(); ++k)
      if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) ++lines;
    cell.PasteFromClipboard();
    if (lines > 1)
      say("The cell took the first of " + std::to_string(lines) +
          " lines; Escape, then Ctrl+V pastes all into the cells");
  };
  form.SetKeyPreview(true);
  form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState Shift) {
    const bool ctrl = Shift == TShiftState{ssCtrl}, shift = Shift == TShiftState{ssShift};
    const bool pasteKey = (ctrl && Key == 'V') || (shift && Key == VK_INSERT);
    TInplaceEdit* cell = ed->InplaceEditor();
    if (cell && form.ActiveControl() == cell && pasteKey) {
      pasteIntoCell(*cell);
      Key = 0;
      return;
    }
    if (form.ActiveControl() != ed || !(pasteKey || (ctrl && Key == 'C'))) return;
    if (Key == 'C')
      copy();
    else
      paste();
    Key = 0;
  };
  TPopupMenu* lastMenu = nullptr;
  ed->OnBeforePopup = [&](TObject*, TPopupMenu* m) {
    lastMenu = m;
    auto* copyItem = dynamic_cast<TMenuItem*>(m->FindComponent("DIt7"));
    auto* pasteItem = dynamic_cast<TMenuItem*>(m->FindComponent("DIt8"));
    auto* extractItem = dynamic_cast<TMenuItem*>(m->FindComponent("DIt10"));
    if (!copyItem || !pasteItem || !extractItem) return;  // the header menu
    copyItem->OnClick = [&](TObject*) { copy(); };
    pasteItem->OnClick = [&](TObject*) { paste(); };
    extractItem->OnClick = [&](TObject* Sender) {
      ed->PopupMenuClickExtClip(Sender);
      pasted("Extracted", "number", "numbers", "The clipboard holds no numbers to extract");
    };
    // The same forms as Ctrl+V.
    pasteItem->SetEnabled((ed->PopupDMask() & 128) && ed->CanPasteFromClipboard());
  };

  if (desktop) {
    app.SetMainForm(&form);
    form.Show();
    ed->SetFocus();
    app.Run();
    PrintTable(*ed);
    return 0;
  }
  form.Show();
  ed->SetFocus();
  app.ProcessMessages();

  // The session (keys go to the focused control, the in-place editor once
  // it is open): a block copied and pasted back in place; a click and a
  // typed length; the species of plant 5 chosen by its label; a length
  // mistyped (the cell shows -nan-, the line below says why); a range of
  // masses marked A, the widths of plants 2 and 3 marked B, one cell both; a
  // pasted column of numbers.
  auto cell = [&](int32_t c, int32_t r) {
    const TRect x = ed->CellRect(c + 1, r);
    return TPoint{(x.Left + x.Right) / 2, (x.Top + x.Bottom) / 2};
  };
  auto click = [&](int32_t c, int32_t r, TMouseButton b = mbLeft) {
    const TPoint p = cell(c, r);
    app.PostClick(ed, p.X, p.Y, b);
    app.ProcessMessages();
  };
  // Lengths, widths and masses of plants 1 to 4 copied and pasted back in
  // place keep their digits: shown with more decimals, they are as before.
  ed->SetSelection(TGridRect{4, 1, 6, 4});
  app.PostKey(nullptr, 'C', {ssCtrl});
  app.PostKey(nullptr, 'V', {ssCtrl});
  app.ProcessMessages();
  ed->SetPrecision(3, 3);
  ed->SetPrecision(5, 4);
  std::string digits;
  for (int32_t r = 1; r <= 4; ++r) digits += " " + ed->CellText(3, r) + " " + ed->CellText(5, r);
  std::printf("pasted back:%s\n", digits.c_str());
  ed->SetPrecision(3, 1);
  ed->SetPrecision(5, -1);
  click(3, 4);
  app.PostText(nullptr, "6.4");
  app.PostKey(nullptr, VK_RETURN, {}, '\r');
  click(1, 5);
  app.PostText(nullptr, "Virginica");
  app.PostKey(nullptr, VK_RETURN, {}, '\r');
  app.ProcessMessages();
  click(3, 12);
  app.PostText(nullptr, "9.l");
  app.PostKey(nullptr, VK_RETURN, {}, '\r');
  app.ProcessMessages();
  ed->SetSelection(TGridRect{6, 2, 6, 5});
  QueuePopupChoice("Mark as type A|Range");
  click(5, 3, mbRight);
  ed->SetSelection(TGridRect{5, 2, 5, 3});
  QueuePopupChoice("Mark as type B|Range");
  click(4, 2, mbRight);
  ed->SetSelection(TGridRect{6, 3, 6, 3});
  QueuePopupChoice("Mark as type B|Range");
  click(5, 3, mbRight);
  Clipboard().SetAsText("1.5\n1.75\n2\n");
  ed->SetSelection(TGridRect{5, 8, 5, 8});
  QueuePopupChoice("Extract from Clipboard");
  click(4, 8, mbRight);
  // Plant 4 copied with Ctrl+C, pasted onto plant 10 with the menu and onto
  // plant 11 with Ctrl+V.
  ed->SetSelection(TGridRect{2, 4, 6, 4});
  app.PostKey(nullptr, 'C', {ssCtrl});
  app.ProcessMessages();
  std::printf("copied: %s", Clipboard().AsText().c_str());
  ed->SetSelection(TGridRect{2, 10, 2, 10});
  QueuePopupScript([](TPopupMenu& m) {
    TMenuItem* item = dynamic_cast<TMenuItem*>(m.FindComponent("DIt8"));
    std::printf("menu: Paste %s\n", item && item->Enabled() ? "enabled" : "disabled");
    return item;
  });
  click(1, 10, mbRight);
  ed->SetSelection(TGridRect{2, 11, 2, 11});
  app.PostKey(nullptr, 'V', {ssCtrl});
  app.ProcessMessages();
  // Plant 12's measurements selected: the red line explains its length.
  ed->SetSelection(TGridRect{4, 12, 6, 12});
  report();

  TBitmap shot;
  form.PaintTo(shot);
  const std::string file = Folder + "/table_editor.png";
  shot.SaveToFile(file);
  PrintTable(*ed);
  std::printf("wrote %s\n", file.c_str());

  // The data menu as a right click on a cell opens it, with its mark sub-menu.
  lastMenu = nullptr;
  QueuePopupScript([](TPopupMenu&) { return nullptr; });
  click(3, 3, mbRight);
  if (TPopupMenu* menu = lastMenu) {
    TBitmap items, sub;
    menu->PaintTo(items, 6);
    TPopupMenu marks(nullptr);
    for (int32_t k = 0; k < menu->Items().Items(0)->Count(); ++k) {
      auto* i = new TMenuItem(&marks);
      i->SetCaption(menu->Items().Items(0)->Items(k)->Caption());
      marks.Items().Add(i);
    }
    marks.PaintTo(sub, 0);
    TBitmap both;
    both.SetSize(items.Width() + sub.Width() + 24, std::max(items.Height(), sub.Height()) + 16);
    both.Canvas().Brush().SetColor(clWindow);
    both.Canvas().FillRect(TRect(0, 0, both.Width(), both.Height()));
    both.Canvas().Draw(8, 8, items);
    both.Canvas().Draw(items.Width() + 16, 8, sub);
    const std::string menuFile = Folder + "/table_editor_menu.png";
    both.SaveToFile(menuFile);
    std::printf("wrote %s\n", menuFile.c_str());
  }

  // The red line follows the current cell: it explains plant 12's length
  // while that cell is current and goes when a readable cell is.
  click(3, 12);
  std::printf("at Plant 12, Length: %s\n", problem->Caption().c_str());
  click(3, 2);
  std::printf("at Plant 2, Length: [%s]\n", problem->Caption().c_str());
  // Three lines pasted into a cell being typed in: it takes the first.
  Clipboard().SetAsText("4.75\n4.8\n4.85\n");
  app.PostText(nullptr, "5");
  app.PostKey(nullptr, 'V', {ssCtrl});
  app.ProcessMessages();
  std::printf("status: %s\n", status->Caption().c_str());
  app.PostKey(nullptr, VK_RETURN, {}, '\r');
  app.ProcessMessages();
  // 200 numbers, 10 to a line, pasted from plant 9's length on.
  std::string block;
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 10; ++c) block += std::to_string(r * 10 + c) + (c == 9 ? "\n" : "\t");
  Clipboard().SetAsText(block);
  ed->SetSelection(TGridRect{4, 9, 4, 9});
  app.PostKey(nullptr, 'V', {ssCtrl});
  app.ProcessMessages();
  std::printf("status: %s\n", status->Caption().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_editor: %s\n", e.what());
    return 1;
  }
}
