// The data-table editor's popup menus and clipboard: masks, captions and
// enabled states, every action chosen from the menus as a user would (right
// presses and queued choices), the private copy and paste, and the numbers
// read from clipboard text against Python's re and float
// (data/make_clip_texts.py) and against arbitrary bytes.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "qel/controls/detail/Resources.h"
#include "qel/controls/tests/NTabEdFixture.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Menus.h"

using namespace qel;

namespace {

TMenuItem* Item(TPopupMenu* Menu, const std::string& Name) {
  return Menu ? dynamic_cast<TMenuItem*>(Menu->FindComponent(Name)) : nullptr;
}

// The menu the editor opened last, seen through OnBeforePopup.
struct TMenus {
  TPopupMenu* Data = nullptr;
  TPopupMenu* Head = nullptr;
  TPopupMenu* Last = nullptr;
  int Count = 0;
  void Watch(TNTabEd& Ed) {
    Ed.OnBeforePopup = [this](TObject*, TPopupMenu* M) {
      (M->Name() == "PopupDTAction" ? Data : Head) = M;
      Last = M;
      ++Count;
    };
  }
};

// Enabled states of the items 1..Count as a string of '1' and '0'.
std::string Enabled(TPopupMenu* Menu, const char* Prefix, int Count) {
  std::string s;
  for (int i = 1; i <= Count; ++i) s += Item(Menu, Prefix + std::to_string(i))->Enabled() ? '1' : '0';
  return s;
}

}  // namespace

class NTabEdMenuTest : public NTabEdTest {
 protected:
  NTabEdMenuTest() {
    menus.Watch(*ed);
    ed->Redimension(4, 5);
  }
  ~NTabEdMenuTest() override { ClearPopupScripts(); }

  // A right press on a grid cell that chooses the entry at Path ("" dismisses).
  void Choose(int32_t ACol, int32_t ARow, const std::string& Path) {
    if (Path.empty())
      QueuePopupScript([](TPopupMenu&) { return nullptr; });
    else
      QueuePopupChoice(Path);
    Press(ACol, ARow, mbRight);
    EXPECT_EQ(PendingPopupScripts(), 0) << Path;
  }
  // Selects data cells (c0, r0)..(c1, r1) (attribute column shown).
  void Select(int32_t c0, int32_t r0, int32_t c1, int32_t r1) { ed->SetSelection(TGridRect{c0 + 1, r0, c1 + 1, r1}); }
  void Numbers() {
    for (int32_t c = 1; c <= ed->NrOfColumns(); ++c)
      for (int32_t r = 1; r <= ed->NrOfRows(); ++r) ed->SetElem(c, r, c * 10 + r);
  }

  TMenus menus;
};

TEST_F(NTabEdMenuTest, MenusAreBuiltWithNamesCaptionsAndMasks) {
  Choose(2, 2, "");
  TPopupMenu* d = menus.Data;
  ASSERT_NE(d, nullptr);
  const char* const captions[12] = {"Mark as type A", "Mark as type B", "Unmark type A", "Unmark type B",
                                    "Unmark All",     "Clear",          "Copy",          "Paste",
                                    "Data Read-Only", "Extract from Clipboard", "Select All", "Toggle Empty State"};
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(ed->PopupDCaptions(i), captions[i - 1]);
  for (const char* sub : {"M1It", "M2It", "U1It", "U2It"}) {
    int k = 0;
    for (const char* c : {"Range", "Column", "Row", "All"}) EXPECT_EQ(Item(d, sub + std::to_string(++k))->Caption(), c);
  }
  // Paste waits for a copy; all else enabled.
  EXPECT_EQ(Enabled(d, "DIt", 12), "111111101111");
  Choose(2, 0, "");
  ASSERT_NE(menus.Head, nullptr);
  EXPECT_EQ(menus.Head->Name(), "PopupHTAction");
  const char* const heads[5] = {"Edit Heading", "Change Precision", "Select Column", "Insert Column", "Delete Column"};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(ed->PopupHCaptions(i), heads[i - 1]);
  EXPECT_EQ(Enabled(menus.Head, "HIt", 5), "11111");

  // Masks: bit i-1 enables item i; each write is a change of setup.
  int setup = 0;
  Count(ed->OnChangeSetup, setup);
  ed->SetPopupDMask(0x7FFFFFFF & ~(1 | 64 | 2048));
  ed->SetPopupHMask(1 | 4);
  EXPECT_EQ(setup, 2);
  EXPECT_EQ(Enabled(d, "DIt", 12), "011111011110");
  // Opening follows read-only for Clear and Extract whatever their bits.
  ed->SetPopupDMask(0);
  Choose(2, 2, "");
  EXPECT_EQ(Enabled(d, "DIt", 12), "000001000100");
  ed->SetDataReadOnly(true);
  Choose(2, 2, "");
  EXPECT_EQ(Enabled(d, "DIt", 12), "000000000000");
  ed->SetDataReadOnly(false);
  // Header: precision for columns only; insert and delete not while read-only.
  Choose(2, 0, "");
  EXPECT_EQ(Enabled(menus.Head, "HIt", 5), "10100");
  ed->SetPopupHMask(31);
  Choose(0, 3, "");
  EXPECT_EQ(Enabled(menus.Head, "HIt", 5), "10111");
  EXPECT_EQ(ed->PopupHCaptions(3), "Select Row");
  EXPECT_EQ(ed->PopupHCaptions(4), "Insert Row");
  EXPECT_EQ(ed->PopupHCaptions(5), "Delete Row");
  // Read-only: no heading editor either (names and attributes are the table's).
  ed->SetDataReadOnly(true);
  Choose(1, 3, "");  // the attribute cell of a row
  EXPECT_EQ(Enabled(menus.Head, "HIt", 5), "00100");
}

TEST_F(NTabEdMenuTest, PasteWaitsForTheFirstCopyThenFollowsReadOnly) {
  Choose(2, 2, "");
  EXPECT_FALSE(Item(menus.Data, "DIt8")->Enabled());
  Choose(2, 2, "Copy");
  Choose(2, 2, "");
  EXPECT_TRUE(Item(menus.Data, "DIt8")->Enabled());
  ed->SetDataReadOnly(true);
  Choose(2, 2, "");
  EXPECT_FALSE(Item(menus.Data, "DIt8")->Enabled());
  ed->SetDataReadOnly(false);
  Choose(2, 2, "");
  EXPECT_TRUE(Item(menus.Data, "DIt8")->Enabled());
  // Without its mask bit the item keeps the state the mask gave it.
  ed->SetPopupDMask(0x7FFFFFFF & ~128);
  Choose(2, 2, "");
  EXPECT_FALSE(Item(menus.Data, "DIt8")->Enabled());
}

TEST_F(NTabEdMenuTest, MenusOpenBesideThePressWithTheReadOnlyPicture) {
  const TPoint p = At(3, 2);
  Choose(3, 2, "");
  EXPECT_EQ(menus.Data->PopupPoint(), ed->ClientToScreen(TPoint{p.X + 10, p.Y - 20}));
  TBitmap box;
  auto same = [&box](TBitmap& b) {
    if (b.Width() != box.Width() || b.Height() != box.Height()) return false;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        if (b.GetPixel(x, y) != box.GetPixel(x, y)) return false;
    return true;
  };
  box.LoadFromResourceName(widget::HInstance(), "EMPTYBOX");
  EXPECT_EQ(box.Width(), 16);
  EXPECT_TRUE(same(Item(menus.Data, "DIt9")->Bitmap()));
  // Choosing "Data Read-Only" switches it; the next opening shows the tick.
  int setup = 0;
  Count(ed->OnChangeSetup, setup);
  Choose(3, 2, "Data Read-Only");
  EXPECT_TRUE(ed->DataReadOnly());
  EXPECT_EQ(setup, 1);
  Choose(3, 2, "");
  box.LoadFromResourceName(widget::HInstance(), "CHECKEDBOX");
  EXPECT_TRUE(same(Item(menus.Data, "DIt9")->Bitmap()));
  Choose(3, 2, "Data Read-Only");
  EXPECT_FALSE(ed->DataReadOnly());

  // The header menu opens at the cell's corner + (20, 20); the control's own
  // PopupMenu or BlockInternalPopup keep the editor's menus shut.
  Choose(3, 0, "");
  const TRect r = ed->CellRect(3, 0);
  EXPECT_EQ(menus.Head->PopupPoint(), ed->ClientToScreen(TPoint{r.Left + 20, r.Top + 20}));
  EXPECT_EQ(menus.Count, 5);
  ed->SetBlockInternalPopup(true);
  Press(3, 2, mbRight);
  Press(3, 0, mbRight);
  EXPECT_EQ(menus.Count, 5);
  ed->SetBlockInternalPopup(false);
  TPopupMenu own(form.get());
  ed->SetPopupMenu(&own);
  QueuePopupScript([](TPopupMenu&) { return nullptr; });
  Press(3, 2, mbRight);
  EXPECT_EQ(menus.Count, 5);
  EXPECT_EQ(own.PopupCount(), 1);
  ed->SetPopupMenu(nullptr);
}

TEST_F(NTabEdMenuTest, CaptionsBelongToOneEditor) {
  auto* other = new TNTabEd(form.get());
  ed->SetPopupDCaptions(7, "Kopieren");
  ed->SetPopupHCaptions(1, "Titel");
  ed->SetPopupMCaptions(2, "Spalte");
  ed->SetPopupUCaptions(4, "Alle");
  EXPECT_EQ(ed->PopupDCaptions(7), "Kopieren");
  EXPECT_EQ(other->PopupDCaptions(7), "Copy");
  EXPECT_EQ(other->PopupHCaptions(1), "Edit Heading");
  EXPECT_EQ(other->PopupMCaptions(2), "Column");
  EXPECT_EQ(other->PopupUCaptions(4), "All");
  // Both mark (unmark) sub-menus take the caption.
  Choose(2, 2, "Mark as type B|Spalte");
  ASSERT_NE(menus.Data, nullptr);
  EXPECT_EQ(Item(menus.Data, "M1It2")->Caption(), "Spalte");
  EXPECT_EQ(Item(menus.Data, "U2It4")->Caption(), "Alle");
  EXPECT_TRUE(ed->ElemMarkedB(1, 5));
  // Out of range: empty, writes ignored; 50 bytes at most.
  for (int ix : {0, 13, -1}) {
    ed->SetPopupDCaptions(ix, "x");
    EXPECT_EQ(ed->PopupDCaptions(ix), "");
  }
  EXPECT_EQ(ed->PopupHCaptions(6), "");
  EXPECT_EQ(ed->PopupMCaptions(5), "");
  EXPECT_EQ(ed->PopupUCaptions(0), "");
  ed->SetPopupDCaptions(1, std::string(60, 'a'));
  EXPECT_EQ(ed->PopupDCaptions(1), std::string(50, 'a'));
  // Header items 3..5 are named anew at each opening.
  ed->SetPopupHCaptions(3, "Pick");
  EXPECT_EQ(ed->PopupHCaptions(3), "Pick");
  Choose(0, 2, "");
  EXPECT_EQ(ed->PopupHCaptions(3), "Select Row");
}

TEST_F(NTabEdMenuTest, MarkActionsCoverRangeColumnRowAndAll) {
  // Selection: data columns 2..3, rows 2..4 of the 4 x 5 table.
  const std::pair<const char*, uint8_t> kinds[4] = {
      {"Mark as type A", 0x40}, {"Mark as type B", 0x80}, {"Unmark type A", 0x40}, {"Unmark type B", 0x80}};
  const char* const shapes[4] = {"Range", "Column", "Row", "All"};
  std::mt19937 gen(5);
  int states = 0;  // outlives the loop: the counting handler stays installed
  for (int k = 0; k < 4; ++k)
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(std::string(kinds[k].first) + "|" + shapes[s]);
      std::map<std::pair<int, int>, uint8_t> before;
      for (int32_t c = 1; c <= 4; ++c)
        for (int32_t r = 1; r <= 5; ++r) {
          const auto v = static_cast<uint8_t>(gen() & 0xE3);
          ed->SetCellState(c, r, v);
          before[{c, r}] = v;
        }
      Select(2, 2, 3, 4);
      states = 0;
      Count(ed->OnCellStateChanged, states);
      Choose(3, 3, std::string(kinds[k].first) + "|" + shapes[s]);
      EXPECT_EQ(states, 1);
      for (int32_t c = 1; c <= 4; ++c)
        for (int32_t r = 1; r <= 5; ++r) {
          const bool inCols = c >= 2 && c <= 3, inRows = r >= 2 && r <= 4;
          const bool hit = s == 0 ? inCols && inRows : s == 1 ? inCols : s == 2 ? inRows : true;
          uint8_t want = before[{c, r}];
          if (hit) want = k < 2 ? want | kinds[k].second : want & ~kinds[k].second;
          EXPECT_EQ(ed->CellState(c, r), want) << c << "," << r;
        }
    }
  // Unmark All clears both marks and nothing else.
  ed->SetCellState(1, 1, 0xC3);
  ed->SetCellState(4, 5, 0x40);
  Choose(2, 2, "Unmark All");
  EXPECT_EQ(ed->CellState(1, 1), 0x03);
  EXPECT_EQ(ed->CellState(4, 5), 0x00);
}

TEST_F(NTabEdMenuTest, ClearEmptySelectAllAndTheHeaderActions) {
  Numbers();
  ed->SetCellState(2, 2, 0x41);
  Select(2, 2, 3, 3);
  int change = 0, states = 0, selection = 0;
  Count(ed->OnChange, change);
  Count(ed->OnCellStateChanged, states);
  Count(ed->OnSelectionChanged, selection);
  Choose(2, 2, "Toggle Empty State");
  EXPECT_EQ(ed->CellState(2, 2), 0x43);
  EXPECT_EQ(ed->CellState(3, 3), 0x02);
  EXPECT_EQ(ed->CellState(4, 4), 0x00);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(change, 0);
  Choose(2, 2, "Clear");
  for (auto [c, r] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}}) {
    EXPECT_EQ(ed->Elem(c, r), 0);
    EXPECT_EQ(ed->CellState(c, r), 0);
  }
  EXPECT_EQ(ed->Elem(4, 3), 43);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(states, 2);
  // With OnClear the application clears: the editor leaves every cell.
  Numbers();
  TObject* sender = nullptr;
  ed->OnClear = [&sender](TObject* S) { sender = S; };
  Choose(2, 2, "Clear");
  EXPECT_EQ(ed->Elem(2, 2), 22);
  EXPECT_EQ(sender, Item(menus.Data, "DIt6"));
  ed->OnClear = nullptr;

  selection = 0;
  Choose(4, 5, "Select All");
  EXPECT_EQ(ed->Selection().Left, 2);
  EXPECT_EQ(ed->Selection().Top, 1);
  EXPECT_EQ(ed->Selection().Right, 5);
  EXPECT_EQ(ed->Selection().Bottom, 5);
  EXPECT_GE(selection, 1);
  Choose(3, 0, "Select Column");
  EXPECT_EQ(ed->Selection().Left, 3);
  EXPECT_EQ(ed->Selection().Right, 3);
  EXPECT_EQ(ed->Selection().Top, 1);
  EXPECT_EQ(ed->Selection().Bottom, 5);
  Choose(1, 4, "Select Row");  // from the attribute cell of row 4
  EXPECT_EQ(ed->Selection().Left, 2);
  EXPECT_EQ(ed->Selection().Right, 5);
  EXPECT_EQ(ed->Selection().Top, 4);
  EXPECT_EQ(ed->Selection().Bottom, 4);

  // Insert names the new column or row "(...)"; delete removes the one pressed.
  int setup = 0;
  Count(ed->OnChangeSetup, setup);
  Choose(3, 0, "Insert Column");
  ASSERT_EQ(ed->NrOfColumns(), 5);
  EXPECT_EQ(ed->ColName(2), "(...)");
  EXPECT_EQ(ed->ColName(3), "C-2");
  EXPECT_EQ(ed->Elem(3, 1), 21);
  Choose(0, 2, "Insert Row");
  ASSERT_EQ(ed->NrOfRows(), 6);
  EXPECT_EQ(ed->RowName(2), "(...)");
  setup = 0;
  Choose(3, 0, "Delete Column");
  EXPECT_EQ(ed->NrOfColumns(), 4);
  EXPECT_EQ(ed->ColName(2), "C-2");
  Choose(0, 2, "Delete Row");
  EXPECT_EQ(ed->NrOfRows(), 5);
  EXPECT_EQ(ed->RowName(2), "R-2");
  EXPECT_GE(setup, 2);
  // "Edit Heading" opens the heading editor on the pressed header.
  Choose(2, 0, "Edit Heading");
  auto* edit = dynamic_cast<TEdit*>(Screen().ActiveControl());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Text(), "C-1");
  Key(VK_ESCAPE, {}, 27);
}

// Read-only keeps the table: every entry that would change it is disabled
// (choosing it does nothing), its action called directly does nothing,
// typing and F2 beep, the comment opens read-only; marks, selection and
// precision stay free.  Locked cells are left alone by every action that
// writes cells, read-only or not.
TEST_F(NTabEdMenuTest, ReadOnlyAndLockedCellsTakeNoChangeFromAnyEntryOrKey) {
  Numbers();
  ed->SetCellState(2, 2, 0x10);  // locked
  ed->SetComment("as found");
  Select(1, 1, 2, 2);
  Choose(2, 1, "Copy");
  Clipboard().SetAsText("7 7\n7 7\n");
  auto table = [this] {
    std::string s = ed->Comment() + "|";
    for (int32_t c = 1; c <= ed->NrOfColumns(); ++c) s += ed->ColName(c) + ":" + std::to_string(ed->ColAttrib(c)) + " ";
    for (int32_t r = 1; r <= ed->NrOfRows(); ++r) {
      s += "|" + ed->RowName(r);
      for (int32_t c = 1; c <= ed->NrOfColumns(); ++c)
        s += " " + std::to_string(ed->Elem(c, r)) + "/" + std::to_string(ed->CellState(c, r) & ~0xC0);
    }
    return s;
  };
  ed->SetDataReadOnly(true);
  const std::string before = table();
  Application().ResetMessageBeeps();

  Choose(2, 1, "");
  EXPECT_EQ(Enabled(menus.Data, "DIt", 12), "111110101010");
  for (const char* entry : {"Toggle Empty State", "Clear", "Paste", "Extract from Clipboard"}) Choose(2, 1, entry);
  Choose(2, 0, "");
  EXPECT_EQ(Enabled(menus.Head, "HIt", 5), "01100");
  for (const char* entry : {"Edit Heading", "Insert Column", "Delete Column"}) Choose(2, 0, entry);
  for (const char* entry : {"Insert Row", "Delete Row"}) Choose(0, 2, entry);
  EXPECT_EQ(table(), before);
  // The actions themselves, as an application may bind them elsewhere.
  ed->OnClear = [](TObject*) { FAIL() << "OnClear while read-only"; };
  using Action = void (TNTabEd::*)(TObject*);
  const Action actions[] = {
      &TNTabEd::PopupMenuClickClear,      &TNTabEd::PopupMenuClickPaste,     &TNTabEd::PopupMenuClickExtClip,
      &TNTabEd::PopupMenuClickEmptyCells, &TNTabEd::PopupMenuClickChangeID,  &TNTabEd::PopupMenuClickInsertCol,
      &TNTabEd::PopupMenuClickInsertRow,  &TNTabEd::PopupMenuClickDeleteCol, &TNTabEd::PopupMenuClickDeleteRow};
  for (const Action action : actions) (ed->*action)(nullptr);
  ed->OnClear = nullptr;
  EXPECT_EQ(table(), before);
  EXPECT_EQ(Screen().ActiveControl(), ed);  // no heading editor
  EXPECT_EQ(Application().MessageBeepCount(), 0);

  // Keys: typing and F2 beep; Enter and the arrows still move.
  Select(3, 3, 3, 3);
  Type("5");
  Key(VK_F2);
  EXPECT_EQ(Application().MessageBeepCount(), 2);
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Row(), 4);
  EXPECT_EQ(table(), before);
  // The comment shows read-only: typing beeps, Enter keeps it.
  Press(0, 0, mbRight);
  auto* memo = dynamic_cast<TMemo*>(Screen().ActiveControl());
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->ReadOnly());
  Type("x");
  Key(VK_RETURN, {}, '\r');
  EXPECT_FALSE(memo->Visible());
  EXPECT_EQ(Application().MessageBeepCount(), 3);
  EXPECT_EQ(table(), before);
  // Marks and precision are free.
  Choose(4, 4, "Mark as type A|Range");
  EXPECT_TRUE(ed->ElemMarkedA(3, 4));
  Choose(3, 0, "Change Precision");
  EXPECT_EQ(ed->Precision(2), 2);
  EXPECT_EQ(table(), before);

  // Not read-only: the locked cell is left alone by every action that writes
  // cells; typing into it beeps too.
  ed->SetDataReadOnly(false);
  Press(0, 0, mbRight);
  EXPECT_FALSE(memo->ReadOnly());
  Key(VK_ESCAPE, {}, 27);
  Application().ResetMessageBeeps();
  Select(1, 1, 2, 2);
  for (const char* entry : {"Toggle Empty State", "Clear", "Paste", "Extract from Clipboard"}) {
    Choose(2, 1, entry);
    EXPECT_EQ(ed->Elem(2, 2), 22) << entry;
    EXPECT_EQ(ed->CellState(2, 2), 0x10) << entry;
  }
  EXPECT_EQ(ed->LastPaste().Locked, 1);
  EXPECT_EQ(ed->Elem(1, 1), 7);
  Select(2, 2, 2, 2);
  Type("9");
  EXPECT_EQ(Application().MessageBeepCount(), 1);
  EXPECT_EQ(ed->Elem(2, 2), 22);
}

TEST_F(NTabEdMenuTest, ChangePrecisionCyclesAndReopensTheMenu) {
  ed->SetPrecision(2, 0);
  int layout = 0;
  Count(ed->OnLayoutChanged, layout);
  // Chosen twice in a row from the menu that opens again, then dismissed.
  QueuePopupChoice("Change Precision");
  QueuePopupChoice("Change Precision");
  QueuePopupScript([](TPopupMenu&) { return nullptr; });
  Press(3, 0, mbRight);
  EXPECT_EQ(PendingPopupScripts(), 0);
  EXPECT_EQ(ed->Precision(2), 10);
  EXPECT_GE(layout, 2);
  EXPECT_EQ(menus.Head->PopupCount(), 3);
  // The cycle: 10, 9, ..., 0, -1, 10.
  std::vector<int> seen;
  for (int k = 0; k < 12; ++k) {
    Choose(3, 0, "Change Precision");
    seen.push_back(ed->Precision(2));
  }
  EXPECT_EQ(seen, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, 10}));
}

TEST_F(NTabEdMenuTest, CopyWritesTheSelectionAndKeepsItForPaste) {
  ed->SetElem(1, 1, 1);
  ed->SetElem(2, 1, 2);
  ed->SetElem(1, 2, 3);
  ed->SetElem(2, 2, 4);
  ed->SetPrecision(1, 0);
  ed->SetPrecision(2, 0);
  ed->SetClipboardUseFullPrec(false);
  Select(1, 1, 2, 2);
  Choose(2, 1, "Copy");
  EXPECT_EQ(Clipboard().AsText(), " 1\t2\r\n 3\t4\r\n");
  // Empty and invalid cells; full precision; the column's precision.
  ed->SetElem(2, 1, -2.5);
  ed->SetCellState(1, 2, 0x02);
  ed->SetCellState(2, 2, 0x41);
  ed->SetPrecision(2, 2);
  Choose(2, 1, "Copy");
  EXPECT_EQ(Clipboard().AsText(), " 1\t-2.50\r\n ####\t####\r\n");
  ed->SetClipboardUseFullPrec(true);
  ed->SetCellState(1, 2, 0x40);
  Choose(2, 1, "Copy");
  EXPECT_EQ(Clipboard().AsText(), " " + strff(1, 22, -1) + "\t" + strff(-2.5, 22, -1) + "\r\n " + strff(3, 22, -1) +
                                      "\t####\r\n");

  // Paste puts values and states back at the selection's corner.
  int change = 0, states = 0, pasted = 0;
  Count(ed->OnChange, change);
  Count(ed->OnCellStateChanged, states);
  Count(ed->OnPaste, pasted);
  Select(3, 2, 3, 2);
  Choose(4, 3, "Paste");
  EXPECT_EQ(ed->Elem(3, 2), 1);
  EXPECT_EQ(ed->Elem(4, 2), -2.5);
  EXPECT_EQ(ed->Elem(3, 3), 3);
  EXPECT_EQ(ed->CellState(3, 3), 0x40);
  EXPECT_EQ(ed->CellState(4, 3), 0x41);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(pasted, 1);
  EXPECT_EQ(ed->Selection().Left, 4);
  EXPECT_EQ(ed->Selection().Right, 5);
  EXPECT_EQ(ed->Selection().Top, 2);
  EXPECT_EQ(ed->Selection().Bottom, 3);

  // Near the last row and column only the cells that exist are written; the
  // rows below are untouched, the selection stops at the grid's edge.
  ed->Redimension(4, 5);
  Numbers();
  Select(1, 1, 3, 3);
  Choose(2, 1, "Copy");
  const double untouched = ed->Elem(1, 3);
  Select(3, 4, 3, 4);
  Choose(4, 5, "Paste");
  EXPECT_EQ(ed->NrOfRows(), 5);
  EXPECT_EQ(ed->NrOfColumns(), 4);
  EXPECT_EQ(ed->Elem(3, 4), 11);
  EXPECT_EQ(ed->Elem(4, 5), 22);
  EXPECT_EQ(ed->Elem(1, 3), untouched);
  EXPECT_EQ(ed->Selection().Right, ed->ColCount() - 1);
  EXPECT_EQ(ed->Selection().Bottom, ed->RowCount() - 1);
}

// What a user copies is what the cells show, and pasting it back gives the
// table that showed: labels become their codes again, empty and invalid
// cells stay so, marks and locked cells are the target's.
TEST_F(NTabEdMenuTest, ShownTextPastesBackToTheSameTable) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(4, stOrdinal);
  t.SetNominalID(1, 1, "setosa");
  t.SetNominalID(1, 2, "versicolor");
  const char* const grades[3] = {"low", "mid", "high"};
  for (int32_t k = 1; k <= 3; ++k) t.SetNominalID(4, k, grades[k - 1]);
  ed->SetNumWidth(8);  // numbers padded with blanks
  ed->SetPrecision(2, 1);
  ed->SetPrecision(3, -1);
  const double codes[5] = {1, 2, 4, 1, 2};
  const double numbers[5] = {5.34, 2, -1234.56, 0.5, 7};
  for (int32_t r = 1; r <= 5; ++r) {
    ed->SetElem(1, r, codes[r - 1]);
    ed->SetElem(2, r, numbers[r - 1]);
    ed->SetElem(3, r, 0.22 * r);
    ed->SetElem(4, r, 4 - (r % 3 + 1));
  }
  ed->SetCellState(2, 4, 0x02);  // empty
  ed->SetCellState(3, 5, 0x01);  // invalid
  Select(1, 1, 4, 2);
  EXPECT_EQ(ed->ShownText(), "setosa\t5.3\t2.2000000E-01\tmid\nversicolor\t2.0\t4.4000000E-01\tlow\n");
  Select(1, 1, 4, 5);
  const std::string text = ed->ShownText();
  std::vector<std::string> shown;
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 4; ++c) shown.push_back(StripLTBlanks(ed->CellText(c, r)));
  EXPECT_NE(text.find("Nominal:4"), std::string::npos);

  // Everything changed, a mark and a locked cell set; then pasted back.
  ed->Fill(9);
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 4; ++c) ed->SetCellState(c, r, 0);
  ed->SetCellState(2, 1, 0x40);
  ed->SetCellState(4, 5, 0x10);
  int change = 0, states = 0, pasted = 0, moved = 0;
  Count(ed->OnChange, change);
  Count(ed->OnCellStateChanged, states);
  Count(ed->OnPaste, pasted);
  Count(ed->OnSelectionChanged, moved);
  Select(1, 1, 1, 1);
  ed->PasteText(text);
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 4; ++c) {
      if (c == 4 && r == 5) continue;
      EXPECT_EQ(StripLTBlanks(ed->CellText(c, r)), shown[static_cast<size_t>((r - 1) * 4 + c - 1)]) << c << ":" << r;
    }
  for (int32_t r = 1; r <= 5; ++r) EXPECT_EQ(ed->Elem(1, r), codes[r - 1]) << r;
  EXPECT_EQ(ed->Elem(2, 1), 5.3);
  EXPECT_TRUE(ed->IsEmpty(2, 4));
  EXPECT_EQ(ed->CellState(3, 5), 0x01);
  EXPECT_EQ(ed->Elem(3, 5), 9);  // an invalid cell keeps its value
  EXPECT_EQ(ed->CellState(2, 1), 0x40);
  EXPECT_EQ(ed->CellState(4, 5), 0x10);
  EXPECT_EQ(ed->Elem(4, 5), 9);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(states, 1);
  EXPECT_EQ(pasted, 1);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(ed->Selection().Right, 5);
  EXPECT_EQ(ed->Selection().Bottom, 5);

  // Text from elsewhere: any line ends, labels in any case, ',' decimals,
  // words, fields past the table dropped; nothing while read-only.
  Select(3, 4, 3, 4);
  ed->PasteText("1,5\tHIGH\tx\r\n\t  low\r-nan-\n");
  EXPECT_EQ(ed->Elem(3, 4), 1.5);
  EXPECT_EQ(ed->Elem(4, 4), 3);
  EXPECT_TRUE(ed->IsEmpty(3, 5));
  EXPECT_EQ(ed->Elem(4, 5), 9);  // locked
  EXPECT_EQ(ed->NrOfColumns(), 4);
  EXPECT_EQ(ed->NrOfRows(), 5);
  ed->SetDataReadOnly(true);
  Select(1, 1, 1, 1);
  ed->PasteText("setosa\n");
  EXPECT_EQ(ed->Elem(1, 1), 1);
  EXPECT_EQ(pasted, 2);
}

// Copied and pasted in place, every cell keeps its number and state, also
// where the cell cannot show its number in full (too wide for the column,
// codes beyond 32 bits, a code that is no whole number, NaN); a selection
// without data cells copies nothing, so its paste changes nothing.
TEST_F(NTabEdMenuTest, ShownTextOfAnyCellPastesBackUnchanged) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(4, stOrdinal);
  t.SetNominalID(1, 1, "setosa");
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double nominal[5] = {1, 3e9, 1e300, nan, -inf};
  const double numbers[5] = {1e300, -2.5e-300, nan, inf, 12.5};
  const double ordinal[5] = {-9.2e18, 9.3e18, 4.5e15, -3, 0};
  for (int32_t r = 1; r <= 5; ++r) {
    ed->SetElem(1, r, nominal[r - 1]);
    ed->SetElem(2, r, numbers[r - 1]);
    ed->SetElem(3, r, 0.25 * r);
    ed->SetElem(4, r, ordinal[r - 1]);
  }
  ed->SetNumWidth(6);
  auto bits = [this] {
    std::vector<std::pair<uint64_t, uint8_t>> b;
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 4; ++c) b.emplace_back(std::bit_cast<uint64_t>(ed->Elem(c, r)), ed->CellState(c, r));
    return b;
  };
  const auto before = bits();
  Select(1, 1, 4, 5);
  const std::string text = ed->ShownText();
  EXPECT_EQ(text.find("********"), std::string::npos) << text;
  EXPECT_EQ(text.find("9223372036854775807"), std::string::npos) << text;
  ed->PasteText(text);
  EXPECT_EQ(bits(), before) << text;

  // The row names of rows 2 to 4, then the attribute column: no data cell.
  for (int32_t col : {0, 1}) {
    ed->SetSelection(TGridRect{col, 2, col, 4});
    EXPECT_EQ(ed->ShownText(), "");
    ed->PasteText(ed->ShownText());
    EXPECT_EQ(bits(), before);
  }
  // A text of the screen's overflow mark, from elsewhere, leaves the cell alone.
  Select(2, 1, 2, 1);
  ed->PasteText("******\n");
  EXPECT_EQ(bits(), before);
}

// Copied as a user copies (CopyToClipboard) and pasted back
// (PasteFromClipboard), in place or elsewhere, every value keeps its bits,
// though the clipboard's text is the cells as they show: a column shown with
// 1 decimal shows its 3 decimals again, a mass shown as 3.3E-02 is 0.0325.
// Text another program puts there afterwards reads as typed.
TEST_F(NTabEdMenuTest, CopiedCellsPasteBackToTheBit) {
  const double lengths[4] = {5.17, 5.34, 5.51, 6.38};
  for (int32_t r = 1; r <= 4; ++r) {
    ed->SetElem(1, r, lengths[r - 1]);
    ed->SetElem(2, r, 0.0125 * r * r + 0.02);
  }
  ed->SetPrecision(1, 1);
  ed->SetPrecision(2, -1);
  Select(1, 1, 2, 4);
  ed->CopyToClipboard();
  EXPECT_EQ(Clipboard().AsText(), "5.2\t3.3E-02\n5.3\t7.0E-02\n5.5\t1.3E-01\n6.4\t2.2E-01\n");
  EXPECT_EQ(ed->ExactText(), "#qel-ntabed exact 2\n5.17\t0.0325\n5.34\t0.07\n5.51\t0.1325\n6.38\t0.22\n");
  auto bits = [this](int32_t c, int32_t r) { return std::bit_cast<uint64_t>(ed->Elem(c, r)); };
  std::vector<uint64_t> before;
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c <= 2; ++c) before.push_back(bits(c, r));
  ed->PasteFromClipboard();
  ed->SetPrecision(1, 3);
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(bits(1, r), before[static_cast<size_t>(2 * r - 2)]) << r;
    EXPECT_EQ(bits(2, r), before[static_cast<size_t>(2 * r - 1)]) << r;
  }
  EXPECT_EQ(StripLTBlanks(ed->CellText(1, 1)), "5.170");
  // Elsewhere: columns 3 and 4 take the same bits.
  Select(3, 1, 3, 1);
  ed->PasteFromClipboard();
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(bits(3, r), before[static_cast<size_t>(2 * r - 2)]) << r;
    EXPECT_EQ(bits(4, r), before[static_cast<size_t>(2 * r - 1)]) << r;
  }
  // The full form goes with its text: another program's copy reads as typed.
  Clipboard().SetAsText("7.25\n");
  Select(1, 1, 1, 1);
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 1), 7.25);
  Clipboard().Clear();
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 1), 7.25);
  // Read-only: nothing.
  Select(1, 2, 1, 2);
  ed->CopyToClipboard();
  ed->SetElem(1, 2, 0);
  ed->SetDataReadOnly(true);
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 2), 0);
}

// The full form of any cell, pasted back, gives the bits the table holds
// again, where the cell shows fewer digits, is too narrow for its number,
// holds a code that is no whole number (read rounded) or -0, or a number at
// the ends of the doubles; the only loss is a NaN's payload.  Empty,
// invalid and locked cells stay so.
TEST_F(NTabEdMenuTest, ExactTextOfAnyCellPastesBackToTheBit) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(4, stOrdinal);
  t.SetNominalID(1, 2, "versicolor");
  t.SetNominalID(4, 3, "high");
  const double lim = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  // column: nominal, numbers (precision 0), numbers (exponent form), ordinal
  const double cells[5][4] = {{2.5, 0.1 + 0.2, 1.0 / 3, 3},
                              {-0.0, -0.0, tiny, 2.000000000000001},
                              {2, lim, -lim, 0x1p62 + 1024},
                              {1e20, 123456.789, std::numeric_limits<double>::min(), -0.0},
                              {-7.25, 1e300, 5e-324 * 3, 1.5}};
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 4; ++c) ed->SetElem(c, r, cells[r - 1][c - 1]);
  ed->SetPrecision(2, 0);
  ed->SetPrecision(3, 10);
  ed->SetNumWidth(6);
  // What the table holds: its Elem reads codes rounded.
  const TMatrix& m = *t.NumericData();
  auto bits = [this, &m] {
    std::vector<std::pair<uint64_t, uint8_t>> b;
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 4; ++c) b.emplace_back(std::bit_cast<uint64_t>(m.Elem(c, r)), ed->CellState(c, r));
    return b;
  };
  const auto before = bits();
  Select(1, 1, 4, 5);
  // After the form's first line, categories as their codes, never labels.
  auto firstRow = [](const std::string& Text) {
    const size_t from = Text.find('\n') + 1;
    return Text.substr(from, Text.find('\n', from) - from);
  };
  const std::string text = ed->ExactText();
  EXPECT_EQ(text.substr(0, text.find('\n')), "#qel-ntabed exact 2");
  EXPECT_EQ(firstRow(text), "Nominal:2.5\t0.30000000000000004\t0.3333333333333333\tOrdinal:3");
  ed->Fill(9);
  ed->PasteText(text);
  EXPECT_EQ(bits(), before) << text;

  // States: an empty, an invalid and a locked cell (whose value stays).
  ed->SetCellState(1, 1, 0x02);
  ed->SetCellState(2, 1, 0x01);
  ed->SetCellState(3, 1, 0x10);
  const auto marked = bits();
  const std::string again = ed->ExactText();
  EXPECT_EQ(firstRow(again), "\t-nan-\t0.3333333333333333\tOrdinal:3");
  ed->SetCellState(1, 1, 0);
  ed->SetCellState(2, 1, 0);
  ed->SetElem(3, 1, 9);
  ed->PasteText(again);
  auto expected = marked;
  expected[2].first = std::bit_cast<uint64_t>(9.0);
  EXPECT_EQ(bits(), expected);

  // NaN reads back as NaN.
  ed->SetElem(2, 2, -std::numeric_limits<double>::quiet_NaN());
  Select(2, 2, 2, 2);
  const std::string nan = ed->ExactText();
  ed->SetElem(2, 2, 1);
  ed->PasteText(nan);
  EXPECT_TRUE(std::isnan(ed->Elem(2, 2))) << nan;
}

// Codes come back whatever the labels: a label that is another code's text
// ("Nominal:12", "nominal:1", "3") or the start of one is no reason to
// read a code as another.  The full form carries codes as codes; the shown
// text writes a code whose text some label would take in a form no label
// can hold.  Labels are compared whole.
TEST_F(NTabEdMenuTest, CopiesGiveEveryCodeBackWhateverTheLabels) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(2, stOrdinal);
  const std::pair<int32_t, const char*> labels[] = {{3, "Nominal:12"}, {5, "nominal:1"}, {6, "Nominal:4"},
                                                    {7, "3"},          {8, "ORDINAL:2"}, {9, "Ordinal:12"}};
  for (auto [slot, label] : labels)
    for (int32_t c : {1, 2}) t.SetNominalID(c, slot, label);
  EXPECT_EQ(t.OrdinalOfNominalID(1, "Nominal:123", true), 0);
  const double codes[5][2] = {{123, 12}, {1, 2}, {5, 3}, {4, 7}, {12, 1200}};
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 2; ++c) ed->SetElem(c, r, codes[r - 1][c - 1]);
  EXPECT_EQ(ed->CellText(1, 1), "Nominal:123");
  EXPECT_EQ(ed->CellText(1, 3), "nominal:1");
  auto held = [this] {
    std::vector<double> v;
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 2; ++c) v.push_back(ed->Elem(c, r));
    return v;
  };
  const std::vector<double> before = held();
  Select(1, 1, 2, 5);
  // Copied as a user copies, pasted back in place.
  ed->CopyToClipboard();
  ed->Fill(0);
  ed->PasteFromClipboard();
  EXPECT_EQ(held(), before) << ed->ExactText();
  // The shown text, pasted back, and the full form elsewhere: the same codes.
  const std::string shown = ed->ShownText();
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "Nominal:123\tOrdinal:12.0") << shown;
  ed->Fill(0);
  ed->PasteText(shown);
  EXPECT_EQ(held(), before) << shown;
  Select(3, 1, 3, 1);
  ed->PasteFromClipboard();
  for (int32_t r = 1; r <= 5; ++r) {
    EXPECT_EQ(ed->Elem(3, r), codes[r - 1][0]) << r;  // a number column takes the codes
    EXPECT_EQ(ed->Elem(4, r), codes[r - 1][1]) << r;
  }
  // A full copy made before the form had its first line: as text, labels first.
  Clipboard().SetAsText("x", "application/x-qel-ntabed", "nominal:1\t3\n");
  Select(1, 1, 1, 1);
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 1), 5);
  EXPECT_EQ(ed->Elem(2, 1), 7);
}

// A UTF-8 byte-order mark before a pasted text is no part of its first cell.
TEST_F(NTabEdMenuTest, AByteOrderMarkBeforeAPastedTextIsIgnored) {
  const std::string bom = "\xEF\xBB\xBF";
  ed->Data()->SetMScaleType(2, stNominal);
  ed->Data()->SetNominalID(2, 2, "male");
  Select(1, 1, 1, 1);
  ed->PasteText(bom + "5.5\tmale\n6\t3\n");
  EXPECT_EQ(ed->CellState(1, 1), 0);
  EXPECT_EQ(ed->Elem(1, 1), 5.5);
  EXPECT_EQ(ed->Elem(2, 1), 2);
  EXPECT_EQ(ed->LastPaste().Unread, 0);
  Clipboard().SetAsText(bom + "7.25\n");
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 1), 7.25);
  EXPECT_EQ(ed->CellState(1, 1), 0);
  // Before the full form's first line too.
  ed->SetElem(1, 1, 0.125);
  const std::string exact = ed->ExactText();
  ed->SetElem(1, 1, 0);
  Clipboard().SetAsText("x", "application/x-qel-ntabed", bom + exact);
  ed->PasteFromClipboard();
  EXPECT_EQ(ed->Elem(1, 1), 0.125);
  EXPECT_EQ(ed->Elem(2, 1), 2);
  // Extraction and the size count read numbers only: the mark was never one.
  Clipboard().SetAsText(bom + "-1 2\n3 4\n");
  ed->PopupMenuClickExtClip(nullptr);
  EXPECT_EQ(ed->Elem(1, 1), -1);
  int32_t nc = 0, nr = 0;
  EXPECT_TRUE(ed->GetClipMatrixSize(nc, nr));
  EXPECT_EQ(nc, 2);
}

// Each paste tells what it left out (LastPaste): cells beyond the table,
// locked cells, texts it could not read; and whether the clipboard holds
// anything to paste is asked as the paste reads it.
TEST_F(NTabEdMenuTest, APasteTellsWhatItLeftOut) {
  ed->SetCellState(2, 2, 0x10);
  std::string text;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 10; ++c) text += std::to_string(r * 10 + c) + (c == 9 ? "\n" : "\t");
  text.replace(text.find("\t11\t"), 4, "\t1x\t");  // row 2, column 2: locked
  text.replace(text.find("\t12\t"), 4, "\tab\t");  // row 2, column 3
  Select(1, 1, 1, 1);
  ed->PasteText(text);
  const TNTabEd::TPasteReport& p = ed->LastPaste();
  EXPECT_EQ(p.Cells, 200);
  EXPECT_EQ(p.Outside, 180);
  EXPECT_EQ(p.Locked, 1);
  EXPECT_EQ(p.Unread, 1);
  ASSERT_EQ(p.UnreadCells.size(), 1u);
  EXPECT_EQ(p.UnreadCells[0].Col, 3);
  EXPECT_EQ(p.UnreadCells[0].Row, 2);
  EXPECT_EQ(p.UnreadCells[0].Text, "ab");
  EXPECT_FALSE(p.ReadOnly);
  // Extraction counts numbers; the private Paste its block's cells.
  Clipboard().SetAsText("1 2 3 4 5 6\n7\n");
  Select(2, 4, 2, 4);
  ed->PopupMenuClickExtClip(nullptr);
  EXPECT_EQ(ed->LastPaste().Cells, 7);
  EXPECT_EQ(ed->LastPaste().Outside, 3);
  Select(1, 1, 3, 3);
  ed->PopupMenuClickCopy(nullptr);
  Select(3, 1, 3, 1);
  ed->PopupMenuClickPaste(nullptr);
  EXPECT_EQ(ed->LastPaste().Cells, 9);
  EXPECT_EQ(ed->LastPaste().Outside, 3);
  // Many unreadable texts: all counted, the first 1000 kept.
  Select(1, 1, 1, 1);
  ed->SetNrOfRows(1500);
  std::string words;
  for (int k = 0; k < 1500; ++k) words += "x\n";
  ed->PasteText(words);
  EXPECT_EQ(ed->LastPaste().Unread, 1500);
  EXPECT_EQ(ed->LastPaste().UnreadCells.size(), 1000u);
  EXPECT_EQ(ed->LastPaste().UnreadCells.back().Row, 1000);

  // What can be pasted: the clipboard's text or the full form, not while read-only.
  Clipboard().Clear();
  EXPECT_FALSE(ed->CanPasteFromClipboard());
  Clipboard().SetAsText("1\n");
  EXPECT_TRUE(ed->CanPasteFromClipboard());
  ed->CopyToClipboard();
  EXPECT_TRUE(ed->CanPasteFromClipboard());
  ed->SetDataReadOnly(true);
  EXPECT_FALSE(ed->CanPasteFromClipboard());
  ed->PasteFromClipboard();
  EXPECT_TRUE(ed->LastPaste().ReadOnly);
  EXPECT_EQ(ed->LastPaste().Cells, 0);
}

TEST_F(NTabEdMenuTest, ExtractAndMatrixSizeReadTheSameNumbers) {
  struct TCase {
    const char* Text;
    std::vector<std::vector<double>> Rows;  // what lands from data cell (1, 1) on
    int32_t NCols, NRows;
    bool Found;
  };
  const TCase cases[] = {
      {"1,5 2\r\n3", {{1, 5, 2}, {3}}, 3, 2, true},           // commas separate in both
      {"1 2\r\n", {{1, 2}}, 2, 2, true},                      // a final line end counts as a row
      {"1 2 3", {{1, 2, 3}}, 3, 1, true},                     // the last line counts (no line end)
      {"1 2\n3 4 5", {{1, 2}, {3, 4, 5}}, 3, 2, true},        // bare line feeds make rows
      {"1\n2\n3\n", {{1}, {2}, {3}}, 1, 4, true},
      {"7\r8", {{7, 8}}, 2, 1, true},                         // a bare CR is a blank
      {"x 1e3\t-.5E-1 +2.\n\n4", {{1000, -0.05, 2}, {}, {4}}, 3, 3, true},
      {"\n\n 9", {{9}}, 1, 1, true},                          // line ends before the first number
      {"abc", {}, 1, 1, false},
      {"", {}, 1, 1, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Text);
    ed->Redimension(4, 5);
    ed->Fill(-1);
    Clipboard().SetAsText(k.Text);
    int32_t nc = -7, nr = -7;
    EXPECT_EQ(ed->GetClipMatrixSize(nc, nr), k.Found);
    EXPECT_EQ(nc, k.NCols);
    EXPECT_EQ(nr, k.NRows);
    Select(1, 1, 1, 1);
    Choose(2, 1, "Extract from Clipboard");
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 4; ++c) {
        const auto& row = r <= static_cast<int32_t>(k.Rows.size()) ? k.Rows[r - 1] : std::vector<double>{};
        EXPECT_EQ(ed->Elem(c, r), c <= static_cast<int32_t>(row.size()) ? row[c - 1] : -1) << c << "," << r;
      }
  }
  // Without text: nothing read, 1 x 1 and false.
  Clipboard().Clear();
  int32_t nc = 0, nr = 0;
  EXPECT_FALSE(ed->GetClipMatrixSize(nc, nr));
  EXPECT_EQ(nc, 1);
  EXPECT_EQ(nr, 1);
  int pasted = 0;
  Count(ed->OnPaste, pasted);
  Choose(2, 1, "Extract from Clipboard");
  EXPECT_EQ(pasted, 0);
}

TEST_F(NTabEdMenuTest, ExtractionFromTheSelectedCellKeepsStatesAndSelectsTheBlock) {
  ed->Fill(0);
  ed->SetCellState(3, 2, 0x43);
  int change = 0, pasted = 0;
  Count(ed->OnChange, change);
  Count(ed->OnPaste, pasted);
  Clipboard().SetAsText("1 2 3\n4\n5 6 7 8 9");
  Select(2, 2, 2, 2);
  Choose(2, 2, "Extract from Clipboard");
  EXPECT_EQ(ed->Elem(2, 2), 1);
  EXPECT_EQ(ed->Elem(4, 2), 3);
  EXPECT_EQ(ed->Elem(2, 3), 4);
  EXPECT_EQ(ed->Elem(4, 4), 7);
  EXPECT_EQ(ed->Elem(1, 4), 0);
  EXPECT_EQ(ed->CellState(3, 2), 0x43);  // states stay
  EXPECT_EQ(change, 1);
  EXPECT_EQ(pasted, 1);
  // The block: from the former corner over the most numbers of a line and
  // every line, as far as the grid goes.
  EXPECT_EQ(ed->Selection().Left, 3);
  EXPECT_EQ(ed->Selection().Top, 2);
  EXPECT_EQ(ed->Selection().Right, 5);
  EXPECT_EQ(ed->Selection().Bottom, 4);
}

// A selection just past the grid (as SetSelection allows: nothing shows
// selected) stays where it is through extraction and paste, and neither they
// nor copy, clear or marks touch a cell.
TEST_F(NTabEdMenuTest, SelectionsPastTheGridTouchNothingAndStay) {
  ed->Redimension(4, 5);
  const int32_t C = ed->ColCount(), R = ed->RowCount();  // one past the last grid column and row
  const TGridRect cases[] = {
      {C, 2, C, 2},          // one column past
      {3, R, 4, R},          // one row past
      {C, R, C, R},          // both
      {C - 1, 2, C, 3},      // from the last column to one past it
  };
  for (const TGridRect& sel : cases) {
    SCOPED_TRACE(std::to_string(sel.Left) + "," + std::to_string(sel.Top));
    ed->Redimension(4, 5);
    Numbers();
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t r = 1; r <= 5; ++r) ed->SetCellState(c, r, 0);
    Select(1, 1, 2, 2);
    ed->PopupMenuClickCopy(nullptr);
    ed->SetSelection(sel);
    const TGridRect before = ed->Selection();
    const bool outside = before.Left >= ed->ColCount() || before.Top >= ed->RowCount();
    Clipboard().SetAsText("7 7 7\n7 7 7");
    ed->PopupMenuClickExtClip(nullptr);
    EXPECT_EQ(ed->Selection().Left, before.Left);
    EXPECT_EQ(ed->Selection().Top, before.Top);
    EXPECT_LE(ed->Selection().Left, ed->Selection().Right);
    ed->SetSelection(sel);
    ed->PopupMenuClickPaste(nullptr);
    EXPECT_EQ(ed->Selection().Left, before.Left);
    EXPECT_EQ(ed->Selection().Top, before.Top);
    ed->SetSelection(sel);
    ed->PopupMenuClickCopy(nullptr);
    if (outside) {
      EXPECT_EQ(Clipboard().AsText(), "");
    }
    ed->SetSelection(sel);
    ed->PopupMenuClickMarkAColumn(nullptr);
    ed->PopupMenuClickMarkBRow(nullptr);
    ed->PopupMenuClickClear(nullptr);
    if (!outside) continue;
    for (int32_t c = 1; c <= 4; ++c)
      for (int32_t r = 1; r <= 5; ++r) {
        EXPECT_EQ(ed->Elem(c, r), c * 10 + r) << c << "," << r;
        EXPECT_EQ(ed->CellState(c, r), 0) << c << "," << r;
      }
    // "all" needs no selection
    ed->PopupMenuClickMarkAAll(nullptr);
    EXPECT_EQ(ed->CellState(4, 5), 0x40);  // mark A
  }
}

// Texts made and read by data/make_clip_texts.py (Python's re and float).
TEST_F(NTabEdMenuTest, RandomTextsAgreeWithPython) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/clip_texts.txt");
  ASSERT_TRUE(in);
  std::string line;
  std::string text;
  int32_t wantCols = 0, wantRows = 0;
  std::map<std::pair<int32_t, int32_t>, double> want;
  int cases = 0;
  ed->Redimension(8, 8);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "T") {
      std::string hex;
      ls >> hex;
      text.clear();
      for (size_t k = 0; k + 1 < hex.size(); k += 2) text += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      want.clear();
    } else if (tag == "S") {
      ls >> wantCols >> wantRows;
    } else if (tag == "V") {
      int32_t i = 0, j = 0;
      std::string x;
      ls >> i >> j >> x;
      want[{i, j}] = std::strtod(x.c_str(), nullptr);
    } else if (tag == "E") {
      SCOPED_TRACE(cases);
      ++cases;
      Clipboard().SetAsText(text);
      int32_t nc = 0, nr = 0;
      EXPECT_EQ(ed->GetClipMatrixSize(nc, nr), !want.empty());
      EXPECT_EQ(nc, wantCols);
      EXPECT_EQ(nr, wantRows);
      ed->Fill(-12345);
      Select(1, 1, 1, 1);
      ed->PopupMenuClickExtClip(nullptr);
      for (int32_t c = 1; c <= 8; ++c)
        for (int32_t r = 1; r <= 8; ++r) {
          const auto w = want.find({c - 1, r - 1});
          EXPECT_EQ(ed->Elem(c, r), w == want.end() ? -12345 : w->second) << c << "," << r;
        }
    }
  }
  EXPECT_EQ(cases, 400);
}

// Any bytes: no failure, nothing outside the table, and the size agrees with
// what the extraction reached.
TEST_F(NTabEdMenuTest, AnyBytesAreReadSafelyAndAgreeWithTheSize) {
  std::mt19937 gen(55);
  const std::string alphabet = "0123456789+-.eE ,\t\r\n\nxz;\xc3\xa9";
  for (int t = 0; t < 1500; ++t) {
    std::string s;
    const size_t n = gen() % (t % 10 == 0 ? 400 : 30);
    for (size_t k = 0; k < n; ++k)
      s += t % 3 == 0 ? static_cast<char>(gen() & 0xFF) : alphabet[gen() % alphabet.size()];
    Clipboard().SetAsText(s);
    int32_t nc = 0, nr = 0;
    const bool found = ed->GetClipMatrixSize(nc, nr);
    ed->Redimension(3, 3);
    ed->Fill(std::nan(""));
    Select(2, 2, 2, 2);
    ed->PopupMenuClickExtClip(nullptr);
    ASSERT_EQ(ed->NrOfColumns(), 3);
    ASSERT_EQ(ed->NrOfRows(), 3);
    EXPECT_TRUE(std::isnan(ed->Elem(1, 1)) && std::isnan(ed->Elem(1, 3)) && std::isnan(ed->Elem(3, 1)));
    const TGridRect sel = ed->Selection();
    if (!found) {
      EXPECT_EQ(nc, 1);
      EXPECT_EQ(nr, 1);
      EXPECT_TRUE(std::isnan(ed->Elem(2, 2)));
      continue;
    }
    EXPECT_FALSE(std::isnan(ed->Elem(2, 2)));
    // The block reaches NCols numbers and at most NRows lines (the grid clamps it).
    EXPECT_EQ(sel.Right, std::min(3 + nc - 1, ed->ColCount() - 1)) << t;
    EXPECT_LE(sel.Bottom, std::min(2 + nr - 1, ed->RowCount() - 1)) << t;
  }
  // A large text into a small table: only the table's cells.
  std::string big;
  for (int k = 0; k < 20000; ++k) big += "1 2 3 4 5 6\n";
  Clipboard().SetAsText(big);
  ed->Redimension(3, 3);
  Select(1, 1, 1, 1);
  ed->PopupMenuClickExtClip(nullptr);
  EXPECT_EQ(ed->NrOfRows(), 3);
  EXPECT_EQ(ed->Elem(3, 3), 3);
  int32_t nc = 0, nr = 0;
  EXPECT_TRUE(ed->GetClipMatrixSize(nc, nr));
  EXPECT_EQ(nc, 6);
  EXPECT_EQ(nr, 20001);
}
// The header cell is framed inverted while its menu is open (also while
// "Change Precision" opens it again) and shows as before afterwards.
TEST_F(NTabEdMenuTest, TheHeaderIsFramedWhileItsMenuIsOpen) {
  const TRect r = ed->CellRect(3, 0);
  auto probe = [&] { return ed->Canvas().Pixels(r.Left + 10, r.Top); };
  const TColor before = probe();
  std::vector<TColor> during;
  auto look = [&](TPopupMenu& M) {
    during.push_back(probe());
    return M.Items().Find("Change Precision");
  };
  QueuePopupScript(look);
  QueuePopupScript(look);
  QueuePopupScript([&](TPopupMenu&) {
    during.push_back(probe());
    return nullptr;
  });
  Press(3, 0, mbRight);
  const TColor inverted = ~before & 0xFFFFFF;
  EXPECT_EQ(during, (std::vector<TColor>{inverted, inverted, inverted}));
  Run();
  EXPECT_EQ(probe(), before);
}
