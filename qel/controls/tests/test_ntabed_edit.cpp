// Editing the data-table editor by synthetic input: the conversion of typed
// text, locked cells and read-only tables, the press that edits, Enter,
// Escape and the wheel, pick lists, the comment and heading editors, marks
// and the structure operations.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <random>
#include <tuple>

#include "qel/controls/tests/NTabEdFixture.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Menus.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;

TEST_F(NTabEdTest, TypedTextIsConvertedAtEveryKeystroke) {
  struct TCase {
    TMScaleType Scale;
    uint8_t State;
    const char* Typed;
    double Value;  // expected; the cell starts at 1.25 (categorical: 1), and
                   // each keystroke stores what its text reads as
    uint8_t After;
  };
  const TCase cases[] = {
      {stInterval, 0x00, "3,5", 3.5, 0x00},
      {stInterval, 0x01, "  2.5e3 ", 2500, 0x00},
      {stInterval, 0x00, "abc", 1.25, 0x01},
      {stInterval, 0x02, "7", 7, 0x02},  // stored, yet still shown empty
      {stInterval, 0x40, "1e999", 1e99, 0x41},  // "1e99" was read on the way
      {stInterval, 0x40, "-4", -4, 0x40},
      {stRatio, 0x00, "1.5.2", 1.5, 0x01},
      {stNominal, 0xC1, "MALE", 2, 0x00},  // a label clears every state bit
      {stNominal, 0x00, "7", 7, 0x00},
      {stNominal, 0x01, "+12", 12, 0x00},
      {stNominal, 0x40, "x", 1, 0x41},
      {stNominal, 0x00, "99999999999", 999999999, 0x01},  // beyond 32 bits: unreadable, no exception
      {stOrdinal, 0x00, "Fem", 3, 0x00},
      {stOrdinal, 0x00, "2.5", 2, 0x01},
  };
  ed->SetAutoAdvance(false);
  ed->Data()->SetNominalID(1, 2, "male");
  int i = 0;
  for (const TCase& k : cases) {
    SCOPED_TRACE(i++);
    TDataTable& t = *ed->Data();
    t.SetMScaleType(1, k.Scale);
    t.SetNominalID(1, 2, "male");
    t.SetNominalID(1, 3, "fem");
    ed->SetElem(1, 1, k.Scale == stNominal || k.Scale == stOrdinal ? 1 : 1.25);
    ed->SetCellState(1, 1, k.State);
    Type(k.Typed);
    EXPECT_TRUE(Editing());
    Key(VK_RETURN, {}, '\r');
    EXPECT_FALSE(Editing());
    EXPECT_EQ(ed->Elem(1, 1), k.Value);
    EXPECT_EQ(ed->CellState(1, 1), k.After);
  }
}

TEST_F(NTabEdTest, EveryKeystrokeReachesTheCellAndTheEvent) {
  std::vector<std::string> seen;
  std::vector<uint8_t> states;
  ed->OnSetEditText = [&](TObject* s, int32_t c, int32_t r, const std::string& v) {
    EXPECT_EQ(s, ed);
    EXPECT_EQ(c, 2);  // grid coordinates
    EXPECT_EQ(r, 1);
    seen.push_back(v);
    states.push_back(ed->CellState(1, 1));
  };
  ed->OnGetEditText = [](TObject*, int32_t, int32_t, std::string& v) { v = "[" + v + "]"; };
  Type("-5");
  EXPECT_EQ(seen, (std::vector<std::string>{"-", "-5"}));
  // The partial text is unreadable for a moment.
  EXPECT_EQ(states, (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(ed->Elem(1, 1), -5);
  // F2 opens the editor with the cell's text, as OnGetEditText changed it.
  Key(VK_RETURN, {}, '\r');
  Key(VK_UP);
  Key(VK_F2);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(ed->InplaceEditor()->Text(), "[-5.000]");
}

TEST_F(NTabEdTest, LockedCellsAndReadOnlyTablesTakeNoTyping) {
  ed->SetCellState(1, 1, 0x10);
  Type("9");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(ed->Elem(1, 1), 0);
  EXPECT_FALSE(ed->Options().Contains(goEditing));
  // Keys other than Enter and the arrows are dropped.
  Key(VK_END);
  EXPECT_EQ(ed->Col(), 2);
  Key(VK_NEXT);
  EXPECT_EQ(ed->Row(), 1);
  Key(VK_RIGHT);
  EXPECT_EQ(ed->Col(), 3);
  Type("9");
  EXPECT_EQ(ed->Elem(2, 1), 9);
  Key(VK_ESCAPE, {}, 27);

  // Read-only: nothing anywhere, and an open editor closes.
  Key(VK_DOWN);
  Type("4");
  ASSERT_TRUE(Editing());
  ed->SetDataReadOnly(true);
  EXPECT_FALSE(Editing());
  Key(VK_DOWN);
  Type("5");
  EXPECT_FALSE(Editing());
  EXPECT_EQ(ed->Elem(2, 3), 0);
  ed->SetDataReadOnly(false);
  EXPECT_TRUE(ed->Options().Contains(goEditing));
  Type("5");
  EXPECT_EQ(ed->Elem(2, 3), 5);
}

TEST_F(NTabEdTest, TheFirstPressSelectsAndASecondOnTheSameCellEdits) {
  Press(3, 2);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(ed->Col(), 3);
  EXPECT_EQ(ed->Row(), 2);
  EXPECT_EQ(ed->LastMouseCell(), (TGridCoord{3, 2}));
  Press(3, 2);
  EXPECT_TRUE(Editing());
  // A press elsewhere closes it and only selects.
  Press(4, 3);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(ed->Col(), 4);
  // A locked cell never edits.
  ed->SetCellState(1, 3, 0x10);
  Press(2, 3);
  Press(2, 3);
  EXPECT_FALSE(Editing());
  EXPECT_FALSE(ed->Options().Contains(goEditing));
  // Presses on headers select nothing.
  Press(0, 2);
  EXPECT_EQ(ed->Col(), 2);
  EXPECT_EQ(ed->Row(), 3);
}

// The in-place editor's text stands where the cell showed it: the same ink
// rows and first column as the same text in the cell below.
TEST_F(NTabEdTest, TheEditorsTextStandsWhereTheCellShowedIt) {
  ed->SetPrecision(1, 0);
  ed->SetElem(1, 1, 8888);
  ed->SetElem(1, 2, 8888);
  TBitmap m(1, 1);
  m.Canvas().Font().Assign(&ed->Font());
  const int width = 10 + m.Canvas().TextWidth("88");  // short of the caret at the end
  Press(2, 1);
  auto shown = Picture();
  Press(2, 1);
  Key(VK_END);
  ASSERT_TRUE(Editing());
  auto edited = Picture();
  const TRect cellText = TextInkIn(*shown, ed->CellRect(2, 2), width);
  EXPECT_GE(cellText.Right, 0);
  EXPECT_EQ(TextInkIn(*edited, ed->CellRect(2, 1), width), cellText);
}

// The mouse state belongs to each editor: a press in one editor does not
// count as the "press before" in another (which would open its editor on
// the first press).
TEST_F(NTabEdTest, TwoEditorsKeepTheirPressesApart) {
  form->SetWidth(1100);
  auto* other = new TNTabEd(form.get());
  other->SetParent(form.get());
  other->SetBounds(520, 10, 500, 300);
  other->SetFocus();
  Run();
  auto press = [this](TNTabEd* e, int32_t c, int32_t r) {
    const TRect cr = e->CellRect(c, r);
    Application().PostClick(e, cr.Left + 5, cr.Top + 5);
    Run();
  };
  press(other, 2, 1);
  press(other, 3, 1);
  Application().PostKey(nullptr, VK_LEFT);
  Run();
  ASSERT_EQ(other->Col(), 2);
  ASSERT_TRUE(other->Options().Contains(goEditing));
  press(ed, 2, 1);   // the same pixel, in the first editor
  press(other, 2, 1);  // the current cell of the other, its press before was elsewhere
  EXPECT_FALSE(other->InplaceEditor() && other->InplaceEditor()->Visible());
}

// A click that moves the current cell tells it when the button is let go
// (a listener showing the selection is not one click behind); a click on
// the current cell tells nothing.
TEST_F(NTabEdTest, AClickTellsTheSelectionItMoved) {
  std::vector<TGridRect> told;
  ed->OnSelectionChanged = [&](TObject*) { told.push_back(ed->Selection()); };
  Press(3, 2);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.back(), (TGridRect{3, 2, 3, 2}));
  Press(3, 2);
  EXPECT_EQ(told.size(), 1u);
  Press(2, 4);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told.back(), (TGridRect{2, 4, 2, 4}));
}

TEST_F(NTabEdTest, EnterAdvancesEscapeTakesBackTheWheelMoves) {
  int selection = 0;
  Count(ed->OnSelectionChanged, selection);
  Type("5");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Elem(1, 1), 5);
  EXPECT_EQ(ed->Row(), 2);  // down
  EXPECT_GE(selection, 1);
  ed->SetAutoAdvanceDir(orHoriz);
  Type("6");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Elem(1, 2), 6);
  EXPECT_EQ(ed->Col(), 3);  // right
  EXPECT_EQ(ed->Row(), 2);
  ed->SetAutoAdvance(false);
  Type("7");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Col(), 3);
  EXPECT_FALSE(Editing());

  // Escape puts the old value back and closes the editor.
  Type("123");
  EXPECT_EQ(ed->Elem(2, 2), 123);
  Key(VK_ESCAPE, {}, 27);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(ed->Elem(2, 2), 7);
  EXPECT_FALSE(ed->Options().Contains(goEditing));
  // Exactly: not as its text with the column's 3 decimals reads, and with
  // the state it had (the typed "x" had set the invalid bit, "5" cleared it).
  for (uint8_t state : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x43}}) {
    ed->SetElem(2, 2, 1.23456);
    ed->SetCellState(2, 2, state);
    Type(state == 0x01 ? "5" : "x");
    Key(VK_ESCAPE, {}, 27);
    EXPECT_EQ(ed->Elem(2, 2), 1.23456);
    EXPECT_EQ(ed->CellState(2, 2), state);
  }
  // Escape after Enter has nothing to take back.
  Type("8");
  Key(VK_RETURN, {}, '\r');
  Key(VK_ESCAPE, {}, 27);
  EXPECT_EQ(ed->Elem(2, 2), 8);

  // The wheel moves the current row and tells it.
  selection = 0;
  const TPoint p = ed->ClientToScreen(At(3, 2));
  Application().Post(TMessage::MouseWheel(ed, {}, -WHEEL_DELTA, p.X, p.Y));
  Run();
  EXPECT_EQ(ed->Row(), 3);
  EXPECT_EQ(selection, 1);
  Application().Post(TMessage::MouseWheel(ed, {}, WHEEL_DELTA, p.X, p.Y));
  Run();
  EXPECT_EQ(ed->Row(), 2);
  EXPECT_TRUE(ed->WMGetDlgCode() & DLGC_WANTTAB);
}

TEST_F(NTabEdTest, NominalColumnsEditThroughAPickListOfTheirLabels) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetNominalID(1, 5, "cyan");
  t.SetNominalID(1, 1, "red");
  t.SetNominalID(1, 3, "blue");
  t.SetNominalID(1, 2, "green");
  ed->SetElem(1, 1, 1);
  Press(2, 1);
  Press(2, 1);
  ASSERT_TRUE(Editing());
  auto* list = dynamic_cast<TInplaceEditList*>(ed->InplaceEditor());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->EditStyle(), esPickList);
  EXPECT_EQ(list->Text(), "red");
  EXPECT_EQ(list->DropDownRows(), 8);
  ed->SetNomEditDropDownCount(3);
  EXPECT_EQ(list->DropDownRows(), 3);
  Key(VK_DOWN, {ssAlt});
  ASSERT_TRUE(list->ListVisible());
  ASSERT_EQ(list->PickList().Count(), 4);
  EXPECT_EQ(list->PickList()[0], "red");
  EXPECT_EQ(list->PickList()[1], "green");
  EXPECT_EQ(list->PickList()[3], "cyan");
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Elem(1, 1), 3);
  // A plain column edits without a list.
  Key(VK_RETURN, {}, '\r');
  Key(VK_RIGHT);
  Type("1");
  EXPECT_EQ(list->EditStyle(), esSimple);
}

TEST_F(NTabEdTest, TheCommentEditorSavesOnEnterOnly) {
  // Enter and Escape end the comment, not the form's dialog.
  int clicked = 0;
  for (bool isDefault : {true, false}) {
    auto* b = new TButton(form.get());
    b->SetParent(form.get());
    b->SetBounds(isDefault ? 300 : 400, 320, 75, 25);
    b->SetDefault(isDefault);
    b->SetCancel(!isDefault);
    b->OnClick = [&clicked](TObject*) { ++clicked; };
  }
  int change = 0;
  Count(ed->OnChange, change);
  ed->SetComment("old");
  change = 0;
  Press(0, 0, mbRight);
  // The memo is the focused control now, beside the name column.
  auto* focused = dynamic_cast<TMemo*>(Screen().ActiveControl());
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused->Visible());
  EXPECT_EQ(focused->Left(), 80);
  EXPECT_EQ(focused->Top(), 0);
  EXPECT_EQ(focused->Width(), 500 - 80 - 20);
  EXPECT_EQ(focused->Height(), 80);
  EXPECT_EQ(focused->Text(), "old");
  EXPECT_EQ(focused->Color(), TColor{0x808000});
  Key('A', {ssCtrl}, 1);
  Type("Hello");
  Key(VK_RETURN, {}, '\r');
  EXPECT_FALSE(focused->Visible());
  EXPECT_EQ(ed->Comment(), "Hello");
  EXPECT_EQ(change, 1);
  EXPECT_TRUE(ed->Focused());
  // Typing goes on at the comment's end.
  ed->SetComment("Greenhouse 3");
  Press(0, 0, mbRight);
  Type(", spring");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->Comment(), "Greenhouse 3, spring");
  ed->SetComment("Hello");
  change = 1;

  // A left press on the corner closes it unsaved; Escape too.
  Press(0, 0, mbRight);
  Type("lost");
  Press(2, 3);  // the grid still selects while the comment is open
  EXPECT_TRUE(focused->Visible());
  EXPECT_EQ(ed->Row(), 3);
  Press(0, 0);
  EXPECT_FALSE(focused->Visible());
  EXPECT_EQ(ed->Comment(), "Hello");
  Press(0, 0, mbRight);
  Type("gone");
  Key(VK_ESCAPE, {}, 27);
  EXPECT_FALSE(focused->Visible());
  EXPECT_EQ(ed->Comment(), "Hello");
  EXPECT_EQ(change, 1);
  EXPECT_EQ(clicked, 0);

  // Not allowed, or the menus blocked: no memo.
  ed->SetCommentEditingAllowed(false);
  Press(0, 0, mbRight);
  EXPECT_FALSE(focused->Visible());
  ed->SetCommentEditingAllowed(true);
  ed->SetBlockInternalPopup(true);
  Press(0, 0, mbRight);
  EXPECT_FALSE(focused->Visible());
}

TEST_F(NTabEdTest, TheHeadingEditorRenamesAndSetsAttributes) {
  int heading = 0, attrib = 0;
  Count(ed->OnHeadingChanged, heading);
  Count(ed->OnAttributeChanged, attrib);
  auto open = [this](int32_t c, int32_t r) {
    QueuePopupChoice("Edit Heading");
    Press(c, r, mbRight);
    return dynamic_cast<TEdit*>(Screen().ActiveControl());
  };
  TEdit* edit = open(3, 0);
  ASSERT_NE(edit, nullptr);
  const TRect cell = ed->CellRect(3, 0);
  EXPECT_EQ(edit->Left(), cell.Left + 30);
  EXPECT_EQ(edit->Top(), cell.Bottom + 5);
  EXPECT_EQ(edit->Text(), "C-2");
  // Presses do nothing while it is open.
  Press(4, 3);
  EXPECT_EQ(ed->Col(), 2);
  EXPECT_TRUE(edit->Visible());
  Type("Mass");
  Key(VK_RETURN, {}, '\r');
  EXPECT_FALSE(edit->Visible());
  EXPECT_EQ(ed->ColName(2), "Mass");
  EXPECT_EQ(heading, 1);
  // Names are cut to 50 bytes, never inside a character.
  open(0, 2);
  Type(std::string(49, 'x') + "\xc3\xa9" + "yz");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->RowName(2), std::string(49, 'x'));
  // Escape keeps the name.
  open(0, 2);
  Type("other");
  Key(VK_ESCAPE, {}, 27);
  EXPECT_EQ(ed->RowName(2), std::string(49, 'x'));

  // Attributes: numbers limited to 0..255 and rounded halves to even; other
  // texts ignored.
  const std::tuple<const char*, int, int> cases[] = {{"300", 255, 1}, {"-4", 0, 1}, {"2.5", 2, 1},
                                                     {"3.5", 4, 1},   {" 17 ", 17, 1}, {"abc", 17, 0},
                                                     {"", 17, 0},     {"1e400", 17, 0}};
  for (auto [text, stored, events] : cases) {
    heading = attrib = 0;
    edit = open(1, 3);
    EXPECT_EQ(edit->Text(), std::to_string(ed->RowAttrib(3)));
    Type(text);
    if (std::string(text).empty()) Key(VK_DELETE);
    Key(VK_RETURN, {}, '\r');
    EXPECT_EQ(ed->RowAttrib(3), stored) << text;
    EXPECT_EQ(attrib, events) << text;
    EXPECT_EQ(heading, events) << text;
  }
  ed->SetAttribColVisible(true);
  open(2, 1);
  Type("99");
  Key(VK_RETURN, {}, '\r');
  EXPECT_EQ(ed->ColAttrib(1), 99);
}

TEST_F(NTabEdTest, MarksCountInvertAndExchange) {
  int states = 0;
  Count(ed->OnCellStateChanged, states);
  ed->MarkAllElemsA();
  EXPECT_EQ(ed->NrOfMarkedDataA(), 12);
  EXPECT_EQ(states, 1);
  ed->SetElemMarkedB(2, 3, true);
  EXPECT_EQ(ed->NrOfMarkedDataB(), 1);
  EXPECT_EQ(ed->CellState(2, 3), 0xC0);
  ed->ExchangeMarkings();
  EXPECT_EQ(ed->NrOfMarkedDataA(), 1);
  EXPECT_EQ(ed->NrOfMarkedDataB(), 12);
  ed->UnMarkAllElems();
  EXPECT_FALSE(ed->IfAnyMarked());
  ed->SetElemMarkedA(3, 4, true);
  EXPECT_TRUE(ed->IfAnyMarked());
  EXPECT_TRUE(ed->IfRowMarked(4));
  EXPECT_FALSE(ed->IfRowMarked(3));
  EXPECT_TRUE(ed->IfColumnMarked(3));
  EXPECT_FALSE(ed->IfColumnMarked(0));
  EXPECT_FALSE(ed->IfRowMarked(99));
  // Outside: nothing stored, yet announced.
  states = 0;
  ed->SetElemMarkedA(9, 9, true);
  EXPECT_EQ(states, 1);
  EXPECT_FALSE(ed->ElemMarkedA(9, 9));
  ed->MarkAllElemsB();
  EXPECT_EQ(ed->FillMarkedCells(2.5, 0x80), 12);
  EXPECT_EQ(ed->Elem(1, 4), 2.5);
  ed->InvertCellStates(0x02);
  EXPECT_TRUE(ed->IsEmpty(2, 2));
  ed->SetIsEmpty(2, 2, false);
  EXPECT_TRUE(ed->IsNumber(2, 2));
  EXPECT_FALSE(ed->IsNumber(1, 1));
}

TEST_F(NTabEdTest, StructureOperations) {
  ed->SetRowName(2, "two");
  ed->SetElem(1, 2, 2);
  ed->InsertRow(ed->NrOfRows() + 1);
  EXPECT_EQ(ed->NrOfRows(), 5);
  EXPECT_EQ(ed->RowCount(), 6);
  EXPECT_EQ(ed->Elem(1, 5), 0);
  EXPECT_EQ(ed->CellState(1, 5), 0);
  ed->InsertRow(1);
  EXPECT_EQ(ed->RowName(3), "two");
  EXPECT_EQ(ed->Elem(1, 3), 2);
  for (int ix : {0, 8, -1}) ed->InsertRow(ix);
  EXPECT_EQ(ed->NrOfRows(), 6);
  ed->RemoveRow(1);
  EXPECT_EQ(ed->RowName(2), "two");
  ed->InsertColumn(2);
  EXPECT_EQ(ed->NrOfColumns(), 4);
  EXPECT_EQ(ed->ColCount(), 6);
  EXPECT_EQ(ed->Precision(4), 3);
  ed->RemoveColumn(4);
  ed->MirrorRows();
  EXPECT_EQ(ed->RowName(4), "two");
  ed->MirrorColumns();
  EXPECT_EQ(ed->ColName(1), "C-2");
  // One row or column left: nothing goes.
  ed->Redimension(1, 1);
  ed->RemoveRow(1);
  ed->RemoveColumn(1);
  EXPECT_EQ(ed->NrOfRows(), 1);
  EXPECT_EQ(ed->NrOfColumns(), 1);
  // Clear: names, values, states and precisions as new.
  ed->Redimension(2, 2);
  ed->SetColName(1, "x");
  ed->SetPrecision(2, 7);
  ed->SetElem(2, 2, 4);
  ed->SetCellState(2, 2, 0x41);
  ed->Clear();
  EXPECT_EQ(ed->ColName(1), "C-1");
  EXPECT_EQ(ed->Precision(2), 3);
  EXPECT_EQ(ed->Elem(2, 2), 0);
  EXPECT_EQ(ed->CellState(2, 2), 0);
  EXPECT_FALSE(ed->SuppressPaint());
  ed->Fill(1.5);
  EXPECT_EQ(ed->Elem(1, 1), 1.5);
}

// A column's precision and width are the column's: they go with it when
// another column is removed or inserted before it (through the methods and
// the header menu), when the columns are mirrored and when a sort moves the
// headers; a row's height goes with its row likewise.  The selection stays.
TEST_F(NTabEdTest, PrecisionsWidthsAndHeightsMoveWithTheirColumnsAndRows) {
  const char* const names[3] = {"Length", "Width", "Mass"};
  const int8_t precisions[3] = {1, 2, -1};
  const int32_t widths[3] = {50, 60, 70};
  for (int32_t c = 1; c <= 3; ++c) {
    ed->SetColName(c, names[c - 1]);
    ed->SetPrecision(c, precisions[c - 1]);
    ed->SetColWidths(c, widths[c - 1]);
  }
  ed->SetElem(1, 1, 5.17);
  ed->SetElem(2, 1, 2.345);
  ed->SetElem(3, 1, 0.0325);
  ed->SetSelection(TGridRect{2, 2, 3, 3});
  // Column name, precision, width and text of each column from the left.
  auto columns = [this] {
    std::string s;
    for (int32_t c = 1; c <= ed->NrOfColumns(); ++c)
      s += ed->ColName(c) + "/" + std::to_string(ed->Precision(c)) + "/" + std::to_string(ed->ColWidths(c)) + "/" +
           StripLTBlanks(ed->CellText(c, 1)) + " ";
    return s;
  };
  EXPECT_EQ(columns(), "Length/1/50/5.2 Width/2/60/2.35 Mass/-1/70/3.3E-02 ");
  ed->RemoveColumn(2);
  EXPECT_EQ(columns(), "Length/1/50/5.2 Mass/-1/70/3.3E-02 ");
  ed->InsertColumn(1);  // no name, precision 3, the default width
  EXPECT_EQ(columns(), "/3/64/0.000 Length/1/50/5.2 Mass/-1/70/3.3E-02 ");
  EXPECT_EQ(ed->Selection(), (TGridRect{2, 2, 3, 3}));
  ed->MirrorColumns();
  EXPECT_EQ(columns(), "Mass/-1/70/3.3E-02 Length/1/50/5.2 /3/64/0.000 ");
  // Sorts that move the headers: by the values with IncludeHeaders, by names.
  ed->SetElem(3, 2, -1);
  ed->SetElem(2, 2, 0);
  ed->SetElem(1, 2, 1);
  ed->SortCols(2, true, 0, 0, 0, 0, true);
  EXPECT_EQ(columns(), "/3/64/0.000 Length/1/50/5.2 Mass/-1/70/3.3E-02 ");
  ed->SortColNames(false, 0, 0, 0, 0);
  EXPECT_EQ(columns(), "Mass/-1/70/3.3E-02 Length/1/50/5.2 /3/64/0.000 ");
  // The header menu's Delete Column and Insert Column: the same.
  QueuePopupChoice("Delete Column");
  Press(3, 0, mbRight);  // Length
  EXPECT_EQ(columns(), "Mass/-1/70/3.3E-02 /3/64/0.000 ");
  QueuePopupChoice("Insert Column");
  Press(2, 0, mbRight);  // before Mass
  EXPECT_EQ(columns(), "(...)/3/64/0.000 Mass/-1/70/3.3E-02 /3/64/0.000 ");
  // Without the attribute column as well.
  ed->SetAttribRowVisible(false);
  ed->RemoveColumn(1);
  EXPECT_EQ(columns(), "Mass/-1/70/3.3E-02 /3/64/0.000 ");
  ed->SetAttribRowVisible(true);

  // Rows and their heights.
  ed->SetNrOfRows(4);
  for (int32_t r = 1; r <= 4; ++r) ed->SetRowName(r, "R" + std::to_string(r));
  ed->TCustomGrid::SetRowHeights(2, 40);  // R2
  auto rows = [this] {
    std::string s;
    for (int32_t r = 1; r <= ed->NrOfRows(); ++r)
      s += ed->RowName(r) + "/" + std::to_string(ed->TCustomGrid::RowHeights(r)) + " ";
    return s;
  };
  ed->InsertRow(1);
  EXPECT_EQ(rows(), "/24 R1/24 R2/40 R3/24 R4/24 ");
  ed->RemoveRow(2);
  EXPECT_EQ(rows(), "/24 R2/40 R3/24 R4/24 ");
  ed->MirrorRows();
  EXPECT_EQ(rows(), "R4/24 R3/24 R2/40 /24 ");
  ed->SortRowNames(true, 0, 0, 0, 0);
  EXPECT_EQ(rows(), "/24 R2/40 R3/24 R4/24 ");
  for (int32_t r = 1; r <= 4; ++r) ed->SetElem(1, r, -r);
  ed->SortRows(1, true, 0, 0, 0, 0, true);
  EXPECT_EQ(rows(), "R4/24 R3/24 R2/40 /24 ");
  // Without headers the sizes stay where they are, as the names do.
  ed->SortRows(1, false, 0, 0, 0, 0, false);
  EXPECT_EQ(rows(), "R4/24 R3/24 R2/40 /24 ");
}

TEST_F(NTabEdTest, HandlersThatDeleteTheEditorStopItCleanly) {
  ed->OnChange = [this](TObject*) {
    ed->OnChange = nullptr;
    delete ed;
  };
  Type("4");
  EXPECT_EQ(form->ControlCount(), 0);
  ed = nullptr;
}

// Random typing scripts against a model of the cell: each keystroke converts
// the text typed so far (a label clears the whole state byte, a readable
// text clears the invalid bit, anything else sets it and keeps the value),
// locked cells and read-only tables take nothing, Escape puts value and
// state back as they were, and the empty bit and the marks otherwise stay.
TEST_F(NTabEdTest, TypingScriptsFollowAModelOfTheStateByte) {
  TDataTable& t = *ed->Data();
  t.SetMScaleType(1, stNominal);
  t.SetMScaleType(2, stOrdinal);
  for (int32_t c : {1, 2}) {
    t.SetNominalID(c, 1, "male");
    t.SetNominalID(c, 2, "female");
    t.SetNominalID(c, 4, "n/a");
  }
  ed->SetAutoAdvance(false);
  struct TCell {
    double Value = 0;
    uint8_t State = 0;
  };
  TCell model[4][5];  // [column][row], 1-based
  auto convert = [&](int32_t c, TCell& m, const std::string& text) {
    if (c <= 2) {
      const int32_t n = t.OrdinalOfNominalID(c, text, true);
      int32_t i = 0;
      if (n > 0) {
        m = {double(n), 0};
      } else if (!text.empty() && text.find_first_not_of("0123456789", text[0] == '+' || text[0] == '-') ==
                                      std::string::npos &&
                 (text.size() > 1 || std::isdigit(static_cast<unsigned char>(text[0]))) && TryStrToInt(text, i)) {
        m.Value = i;
        m.State &= ~0x01;
      } else {
        m.State |= 0x01;
      }
      return;
    }
    std::string s = text;
    std::replace(s.begin(), s.end(), ',', '.');
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    double x = 0;
    if (TryStrToFloat(a == std::string::npos ? "" : s.substr(a, b - a + 1), x, '.')) {
      m.Value = x;
      m.State &= ~0x01;
    } else {
      m.State |= 0x01;
    }
  };
  const char* const words[] = {"MALE", "female", "N/A", "x", "7", "-3", "+12", "99999999999", "2.5", "1,5",
                               " 4 ",  "1e3",    "1e",  ".", "-", "1.2.3", "3,5e-1", "abc", "0"};
  std::mt19937 gen(11);
  bool readOnly = false;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const auto c = static_cast<int32_t>(1 + gen() % 3), r = static_cast<int32_t>(1 + gen() % 4);
    TCell& m = model[c][r];
    switch (gen() % 8) {
      case 0: {  // the application sets a state
        const uint8_t bits[] = {0x01, 0x02, 0x10, 0x40, 0x80};
        m.State = static_cast<uint8_t>(m.State ^ bits[gen() % 5]);
        ed->SetCellState(c, r, m.State);
        break;
      }
      case 1:
        if (gen() % 4 == 0) {
          readOnly = !readOnly;
          ed->SetDataReadOnly(readOnly);
        }
        break;
      default: {
        ed->SetSelection(TGridRect{c + 1, r, c + 1, r});
        std::string text = words[gen() % std::size(words)];
        if (gen() % 3 == 0) text += words[gen() % std::size(words)];
        const bool escape = gen() % 5 == 0;
        const TCell was = m;
        Type(text);
        const bool takes = !readOnly && !(m.State & 0x10);
        EXPECT_EQ(Editing(), takes) << text;
        if (takes)
          for (size_t k = 1; k <= text.size(); ++k) convert(c, m, text.substr(0, k));
        if (escape) {
          Key(VK_ESCAPE, {}, 27);
          m = was;
        } else {
          Key(VK_RETURN, {}, '\r');
        }
        EXPECT_FALSE(Editing());
        break;
      }
    }
    for (int32_t cc = 1; cc <= 3; ++cc)
      for (int32_t rr = 1; rr <= 4; ++rr) {
        ASSERT_EQ(ed->Elem(cc, rr), model[cc][rr].Value) << cc << "," << rr;
        ASSERT_EQ(ed->CellState(cc, rr), model[cc][rr].State) << cc << "," << rr;
      }
  }
}
