// The report list's row editor: the controls it builds from the formats,
// their layout, the write-back on OK, Enter and Escape, the application's
// own form, what an unreadable date or number or a list without a choice
// keep, check marks and passwords as the list shows them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/controls/Qel_numio.h"
#include "qel/controls/Qel_replist.h"
#include "qel/controls/tests/ReplistView.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using replist_test::TViewOnForm;

// The row editor's steps, one at a time.
namespace qel {
struct TReportListViewAccess {
  static int32_t LabelWidth(TReportListView& V, TCustomForm& F) { return V.RowEditorLabelWidth(F); }
  static bool AddColumn(TReportListView& V, TCustomForm& F, int32_t Col, int32_t Row,
                        TReportListView::TRowEditorEntry& E, std::vector<TControl*>& Created) {
    return V.AddRowEditorColumn(F, Col, Row, {0, 45}, 50, E, Created);
  }
  static void WriteBack(TReportListView& V, int32_t Row, const std::vector<TReportListView::TRowEditorEntry>& E) {
    V.WriteBackRowEditor(Row, E);
  }
};
}  // namespace qel

namespace {

template <class T>
T* Find(TCustomForm& F, const std::string& Name) {
  return dynamic_cast<T*>(F.FindComponent(Name));
}

// The dialog's button of that caption.
TControl* Button(TCustomForm& F, const std::string& Caption) {
  for (int32_t i = 0; i < F.ComponentCount(); ++i)
    if (auto* b = dynamic_cast<TControl*>(F.Components(i)); b && !dynamic_cast<TLabel*>(b) && b->Caption() == Caption)
      return b;
  return nullptr;
}

void ClickOn(TControl* C) {
  ASSERT_NE(C, nullptr);
  Application().PostClick(C, 5, 5);
}

}  // namespace

TEST(ReportListRowEditor, BuildsEditorsFromTheFormats) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(7);
  v.SetNrRows(3);
  const std::vector<std::string> formats{"",           "[#irix4]", "[l:3][150]red|green|blue", "[c]a|b|",
                                         "[ddd.MM.yyyy]", "[s][80]$pwd$8", "[x]nothing"};
  for (int32_t c = 1; c <= 7; ++c) {
    v.SetColumnFormat(c, formats[static_cast<size_t>(c - 1)]);
    v.SetHeader(c, "Column " + std::to_string(c));
  }
  v.SetElem(1, 2, "plain");
  v.SetElem(3, 2, "green");
  v.SetElem(4, 2, "typed");
  v.SetElem(5, 2, "24.12.2021");
  v.SetColumnIsPwd(6, true);
  bool checked = false;
  Application().QueueModalScript([&](TCustomForm& F) {
    checked = true;
    EXPECT_EQ(F.Caption(), "Editing Row 2");
    EXPECT_EQ(F.BorderStyle(), bsDialog);
    EXPECT_EQ(F.Height(), 7 * 25 + 45 + 38);
    auto* label = Find<TLabel>(F, "runtime_rlre_Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption(), "Column 1:");
    EXPECT_EQ(label->Alignment(), taRightJustify);
    EXPECT_EQ(label->Left(), 8);
    EXPECT_EQ(label->Top(), 45 + 3);
    const int32_t w = label->Width();
    auto* e1 = Find<TEdit>(F, "runtime_rlre_Edit1");
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->Text(), "plain");
    EXPECT_EQ(e1->Width(), 200);
    EXPECT_EQ(e1->Left(), w + 12);
    EXPECT_EQ(e1->Tag(), 1);
    auto* n2 = Find<TNumIO>(F, "runtime_rlre_NumIO2");
    ASSERT_NE(n2, nullptr);
    EXPECT_EQ(n2->Text(), "0002");
    EXPECT_EQ(n2->InputFormat(), itInt);
    EXPECT_FALSE(n2->Enabled());
    EXPECT_EQ(n2->Color(), 0xE0E0E0u);
    EXPECT_EQ(n2->Font().Color(), 0x808080u);
    EXPECT_EQ(n2->Top(), 45 + 25);
    auto* l3 = Find<TComboBox>(F, "runtime_rlre_CBox3");
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l3->Style(), csDropDownList);
    EXPECT_EQ(l3->Items().Count(), 3);
    EXPECT_EQ(l3->ItemIndex(), 1);
    EXPECT_EQ(l3->DropDownCount(), 3);
    EXPECT_EQ(l3->Width(), 150);
    auto* c4 = Find<TComboBox>(F, "runtime_rlre_CBox4");
    ASSERT_NE(c4, nullptr);
    EXPECT_EQ(c4->Style(), csDropDown);
    EXPECT_EQ(c4->Items().Count(), 2);
    EXPECT_EQ(c4->Text(), "typed");
    auto* d5 = Find<TDateTimePicker>(F, "runtime_rlre_DtPick5");
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(d5->DateTime(), EncodeDate(2021, 12, 24));
    EXPECT_EQ(d5->Format(), "dd.MM.yyyy");
    auto* s6 = Find<TEdit>(F, "runtime_rlre_Edit6");
    ASSERT_NE(s6, nullptr);
    EXPECT_EQ(s6->Text(), "******");  // a new password, behind the list's mask
    EXPECT_EQ(s6->PasswordChar(), '*');
    EXPECT_EQ(F.FindComponent("runtime_rlre_Edit7"), nullptr);  // no editor for kind x
    EXPECT_NE(Find<TLabel>(F, "runtime_rlre_Label7"), nullptr);
    // The widest editor fixes the form's width and the buttons' places.
    const int32_t rt = 200 + w + 12;
    EXPECT_EQ(F.Width(), rt + 16);
    TControl* ok = Button(F, "OK");
    TControl* cancel = Button(F, "Cancel");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->Left(), rt - 81);
    EXPECT_EQ(cancel->Top(), 4);
    EXPECT_EQ(cancel->Width(), 81);
    EXPECT_EQ(cancel->Height(), 29);
    EXPECT_EQ(v.CancelButton(), cancel);
    d5->SetDateTime(EncodeDate(2022, 1, 5));
    l3->SetItemIndex(2);
    ClickOn(ok);
  });
  EXPECT_EQ(v.EditRowEntries(2, 100, 50), mrOk);
  EXPECT_TRUE(checked);
  EXPECT_EQ(v.Elem(1, 2), "plain");
  EXPECT_EQ(v.Elem(2, 2), "0002");  // read-only, written back all the same
  EXPECT_EQ(v.Elem(3, 2), "blue");
  EXPECT_EQ(v.Elem(4, 2), "typed");
  EXPECT_EQ(v.Elem(5, 2), "05.01.2022");
  EXPECT_EQ(v.Elem(6, 2).size(), 8u);
  EXPECT_EQ(v.ContainerForm(), nullptr);  // the form went with the edit
  EXPECT_EQ(v.CancelButton(), nullptr);
}

TEST(ReportListRowEditor, CancelEnterAndEscape) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  v.SetNrRows(2);
  v.SetElem(1, 1, "one");
  v.SetColumnFormat(2, "[#s]locked");
  auto typeInto = [&](TCustomForm& F, const std::string& Text, uint16_t Key, char Ch) {
    auto* e = Find<TEdit>(F, "runtime_rlre_Edit1");
    ASSERT_NE(e, nullptr);
    e->SetText(Text);
    Application().PostKey(e, Key, {}, Ch);
  };
  Application().QueueModalScript([&](TCustomForm& F) {
    Find<TEdit>(F, "runtime_rlre_Edit1")->SetText("changed");
    ClickOn(Button(F, "Cancel"));
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrCancel);
  EXPECT_EQ(v.Elem(1, 1), "one");
  EXPECT_EQ(v.Elem(2, 1), "");
  Application().QueueModalScript([&](TCustomForm& F) { typeInto(F, "entered", VK_RETURN, '\r'); });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0, "Title", "Yes", "No"), mrOk);
  EXPECT_EQ(v.Elem(1, 1), "entered");
  EXPECT_EQ(v.Elem(2, 1), "locked");  // the read-only default is stored
  Application().QueueModalScript([&](TCustomForm& F) { typeInto(F, "escaped", VK_ESCAPE, '\x1B'); });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrCancel);
  EXPECT_EQ(v.Elem(1, 1), "entered");
  // The format asked for per cell.
  v.OnRequestEditFormat = [](TObject*, int32_t Col, int32_t Row, std::string& Format) {
    if (Col == 1) Format = "[c]x|y";
    EXPECT_EQ(Row, 2);
  };
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_NE(F.FindComponent("runtime_rlre_CBox1"), nullptr);
    EXPECT_EQ(F.FindComponent("runtime_rlre_Edit1"), nullptr);
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 2), "");
}

TEST(ReportListRowEditor, KeepsWhatTheUserDidNotChange) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(4);
  v.SetNrRows(1);
  v.SetColumnFormat(1, "[dd.MM.yyyy]");
  v.SetColumnFormat(2, "[l]a|b|c");
  v.SetColumnFormat(3, "[dyyyy-MM-dd]");
  v.SetColumnCheckMode(2, cmBox);
  v.SetElem(1, 1, "not a date");
  v.SetElem(2, 1, "zebra");
  v.SetElemChecked(2, 1, true);
  v.SetElem(3, 1, "2021-13-01");  // reaches the date encoding and raises there
  v.SetColumnFormat(4, "[f]");
  v.SetElem(4, 1, "n/a");
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(Find<TComboBox>(F, "runtime_rlre_CBox2")->ItemIndex(), -1);
    auto* n4 = Find<TNumIO>(F, "runtime_rlre_NumIO4");
    ASSERT_NE(n4, nullptr);
    EXPECT_EQ(n4->Text(), "n/a");
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 1), "not a date");
  EXPECT_EQ(v.Elem(2, 1), "zebra");
  EXPECT_TRUE(v.ElemChecked(2, 1));
  EXPECT_EQ(v.Elem(3, 1), "2021-13-01");
  EXPECT_EQ(v.Elem(4, 1), "n/a");
  // A change of the user is written.
  Application().QueueModalScript([&](TCustomForm& F) {
    Find<TDateTimePicker>(F, "runtime_rlre_DtPick1")->SetDateTime(EncodeDate(2020, 2, 29));
    Find<TComboBox>(F, "runtime_rlre_CBox2")->SetItemIndex(0);
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 1), "29.02.2020");
  EXPECT_EQ(v.Elem(2, 1), "a");
  EXPECT_TRUE(v.ElemChecked(2, 1));
  // A row outside the list shows defaults and writes nothing.
  v.SetColumnFormat(1, "[s]default");
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(Find<TEdit>(F, "runtime_rlre_Edit1")->Text(), "default");
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(9, 0, 0), mrOk);
  EXPECT_EQ(v.NrOfRows(), 1);
}

TEST(ReportListRowEditor, OnTheApplicationsForm) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  v.SetNrRows(1);
  v.SetElem(2, 1, "b");
  TForm host(nullptr);
  host.SetBounds(0, 0, 100, 40);
  host.SetCaption("Host");
  int32_t controlsDuring = 0;
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(&F, &host);
    EXPECT_EQ(F.Caption(), "");
    EXPECT_EQ(Button(F, "OK"), nullptr);
    // Grown to hold the editors where they stand, from (20, 30) on.
    EXPECT_EQ(F.Height(), 30 + 2 * 25 + 38);
    auto* e = Find<TEdit>(F, "runtime_rlre_Edit2");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Top(), 30 + 25);
    EXPECT_EQ(Find<TLabel>(F, "runtime_rlre_Label1")->Left(), 20 + 8);
    EXPECT_EQ(F.Width(), 20 + 200 + Find<TLabel>(F, "runtime_rlre_Label1")->Width() + 12 + 16);
    EXPECT_LE(e->Left() + e->Width(), F.ClientWidth());
    controlsDuring = F.ControlCount();
    e->SetText("B");
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(1, &host, 20, 30), mrOk);
  EXPECT_EQ(controlsDuring, 4);
  EXPECT_EQ(host.ControlCount(), 0);  // the editors are gone again
  EXPECT_EQ(host.Caption(), "");
  EXPECT_EQ(v.Elem(2, 1), "B");
  EXPECT_EQ(v.ContainerForm(), &host);
}

// Narrow editors, long captions: the dialog is as wide as its buttons
// need, every control lies inside it, the buttons' captions fit them, and a
// click on OK where it shows confirms.
TEST(ReportListRowEditor, ButtonsFitWhateverTheColumns) {
  struct Layout {
    const char* What;
    std::vector<std::string> Formats;  // "box": a check-box column without format
    std::vector<std::string> Heads;
    const char* Ok;
    const char* Cancel;
  };
  const Layout layouts[] = {
      {"a check box and a short label", {"box", "[x]"}, {"U", "N"}, "OK", "Cancel"},
      {"check boxes alone", {"box", "box", "box"}, {"A", "B", "C"}, "OK", "Cancel"},
      {"one narrow edit", {"[s][30]"}, {"x"}, "OK", "Cancel"},
      {"no columns with an editor", {"[x]"}, {""}, "OK", "Cancel"},
      {"long captions", {"[s][60]"}, {"Name"}, "Store the row as it is now", "Leave the row as it was"},
      {"wide editors", {"[s][300]", "[f][90]"}, {"Name", "Mass"}, "OK", "Cancel"},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.What);
    TViewOnForm f;
    TReportListView& v = *f.V;
    const auto n = static_cast<int32_t>(l.Formats.size());
    v.SetNrCols(n);
    v.SetNrRows(1);
    for (int32_t c = 1; c <= n; ++c) {
      const std::string& fmt = l.Formats[static_cast<size_t>(c - 1)];
      v.SetHeader(c, l.Heads[static_cast<size_t>(c - 1)]);
      if (fmt == "box")
        v.SetColumnCheckMode(c, cmBox);
      else
        v.SetColumnFormat(c, fmt);
    }
    if (l.Formats.back() != "box") v.SetElem(n, 1, "text");
    Application().QueueModalScript([&](TCustomForm& F) {
      const TRect client = F.ClientRect();
      for (int32_t i = 0; i < F.ControlCount(); ++i) {
        const TControl* c = F.Controls(i);
        EXPECT_TRUE(c->Left() >= client.Left && c->Top() >= client.Top && c->Left() + c->Width() <= client.Right &&
                    c->Top() + c->Height() <= client.Bottom)
            << c->Name() << " at " << c->Left() << ".." << c->Left() + c->Width() << " of " << client.Right;
      }
      TControl* ok = Button(F, l.Ok);
      TControl* cancel = Button(F, l.Cancel);
      ASSERT_TRUE(ok && cancel);
      EXPECT_GE(ok->Left(), 8);
      EXPECT_LE(ok->Left() + ok->Width(), cancel->Left());
      F.Canvas().Font().Assign(&F.Font());
      for (TControl* b : {ok, cancel}) EXPECT_LE(F.Canvas().TextWidth(b->Caption()) + 8, b->Width()) << b->Caption();
      Application().PostClick(&F, ok->Left() + ok->Width() / 2, ok->Top() + ok->Height() / 2);
      Application().ProcessMessages();
      if (F.ModalResult() == mrNone) F.SetModalResult(mrNone + 100);
    });
    EXPECT_EQ(v.EditRowEntries(1, 0, 0, "Row", l.Ok, l.Cancel), mrOk);
  }
}

// The keys of the dialog: Tab reaches OK and Cancel after the editors; an
// open drop-down list or calendar takes Enter and Escape for itself (the
// dialog stays); with them closed Escape cancels and Enter confirms.
TEST(ReportListRowEditor, KeysOfTheDialog) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(3);
  v.SetNrRows(1);
  v.SetColumnFormat(1, "[s]");
  v.SetColumnFormat(2, "[l]Probe|Titration|Lab");
  v.SetColumnFormat(3, "[ddd.MM.yyyy]");
  v.SetElem(1, 1, "Pond");
  v.SetElem(2, 1, "Probe");
  v.SetElem(3, 1, "03.04.2024");
  TApplication& a = Application();
  auto key = [&](uint16_t Key, TShiftState Shift = {}, char Ch = 0) {
    a.PostKey(nullptr, Key, Shift, Ch);
    a.ProcessMessages();
  };
  // Tab goes round the editors and the buttons, Shift+Tab back.
  std::vector<std::string> order;
  a.QueueModalScript([&](TCustomForm& F) {
    for (int i = 0; i < 6; ++i) {
      TWinControl* focus = Screen().ActiveControl();
      order.push_back(focus ? (focus->Name().empty() ? focus->Caption() : focus->Name()) : "-");
      key(VK_TAB, {}, '\t');
    }
    for (int i = 0; i < 3; ++i) key(VK_TAB, {ssShift}, '\t');
    EXPECT_EQ(Screen().ActiveControl(), Button(F, "OK"));
    if (F.ModalResult() == mrNone) F.SetModalResult(mrCancel);
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrCancel);
  EXPECT_EQ(order, (std::vector<std::string>{"runtime_rlre_Edit1", "runtime_rlre_CBox2", "runtime_rlre_DtPick3", "OK",
                                             "Cancel", "runtime_rlre_Edit1"}));

  // Escape and Enter in the open lists close them; the dialog ends by the
  // next Enter and writes what was chosen.
  a.QueueModalScript([&](TCustomForm& F) {
    auto* method = Find<TComboBox>(F, "runtime_rlre_CBox2");
    auto* date = Find<TDateTimePicker>(F, "runtime_rlre_DtPick3");
    ASSERT_TRUE(method && date);
    method->SetFocus();
    key(VK_DOWN, {ssAlt});
    ASSERT_TRUE(method->DroppedDown());
    key(VK_ESCAPE, {}, 27);
    EXPECT_FALSE(method->DroppedDown());
    key(VK_F4);
    key(VK_DOWN);
    key(VK_RETURN, {}, '\r');
    EXPECT_FALSE(method->DroppedDown());
    EXPECT_EQ(method->Text(), "Titration");
    date->SetFocus();
    key(VK_F4);
    ASSERT_TRUE(date->DroppedDown());
    key(VK_ESCAPE, {}, 27);
    EXPECT_FALSE(date->DroppedDown());
    key(VK_F4);
    key(VK_RIGHT);
    key(VK_RETURN, {}, '\r');
    EXPECT_FALSE(date->DroppedDown());
    EXPECT_EQ(F.ModalResult(), mrNone);
    if (HasFailure()) return F.SetModalResult(mrAbort);
    key(VK_RETURN, {}, '\r');
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(2, 1), "Titration");
  EXPECT_EQ(v.Elem(3, 1), "04.04.2024");
  a.QueueModalScript([&](TCustomForm& F) {
    Find<TEdit>(F, "runtime_rlre_Edit1")->SetText("changed");
    key(VK_ESCAPE, {}, 27);
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrCancel);
  EXPECT_EQ(v.Elem(1, 1), "Pond");
}

// Under a decimal comma the editors the user leaves alone give back the
// cells as they were, numbers written with a point included.
TEST(ReportListRowEditor, UntouchedEditorsKeepTheCellsUnderADecimalComma) {
  TRestore keep(FormatSettings);
  FormatSettings.DecimalSeparator = ',';
  TViewOnForm f;
  TReportListView& v = *f.V;
  const std::vector<std::pair<std::string, std::string>> cells{
      {"[f][80]", "7.41"}, {"[f][80]", "7,41"}, {"[e]", "1.5E+03"}, {"[i]", "12"},
      {"[h]", "1F"},       {"", "a,b"},         {"[ddd.MM.yyyy]", "03.04.2024"}, {"[l]Probe|Lab", "Lab"}};
  const auto n = static_cast<int32_t>(cells.size());
  v.SetNrCols(n);
  v.SetNrRows(1);
  for (int32_t c = 1; c <= n; ++c) {
    v.SetColumnFormat(c, cells[static_cast<size_t>(c - 1)].first);
    v.SetElem(c, 1, cells[static_cast<size_t>(c - 1)].second);
  }
  Application().QueueModalScript([&](TCustomForm&) {
    Application().PostKey(nullptr, VK_RETURN, {}, '\r');
    Application().ProcessMessages();
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
  for (int32_t c = 1; c <= n; ++c) EXPECT_EQ(v.Elem(c, 1), cells[static_cast<size_t>(c - 1)].second) << c;
}

// A number typed into a numeric editor is the number stored: the decimal
// comma is a separator as the point is (under either setting), written as
// the point; a key the editor refuses beeps and the hint line (the dialog's,
// and the application's) says what it takes, until the next accepted key.
TEST(ReportListRowEditor, NumbersTypedAreStoredOrRefusedAloud) {
  for (char system : {'.', ','}) {
    SCOPED_TRACE(std::string("decimal separator ") + system);
    TRestore keep(FormatSettings);
    FormatSettings.DecimalSeparator = system;
    TViewOnForm f;
    TReportListView& v = *f.V;
    v.SetNrCols(3);
    v.SetNrRows(1);
    const char* const heads[] = {"pH", "Count", "Mass"};
    const char* const formats[] = {"[f][80]", "[i]", "[e]"};
    for (int32_t c = 1; c <= 3; ++c) {
      v.SetHeader(c, heads[c - 1]);
      v.SetColumnFormat(c, formats[c - 1]);
    }
    v.SetElem(1, 1, "8.62");
    v.SetElem(2, 1, "12");
    v.SetElem(3, 1, "1");
    TApplication& a = Application();
    const auto type = [&a](TCustomForm& F, const std::string& Editor, std::string_view Keys) {
      auto* n = Find<TNumIO>(F, Editor);
      ASSERT_NE(n, nullptr);
      n->SetFocus();
      n->SelectAll();
      for (char c : Keys) {
        const uint16_t code = c == ',' ? VK_OEM_COMMA : c == '.' ? VK_OEM_PERIOD : static_cast<uint16_t>(c & ~0x20);
        a.PostKey(nullptr, code, {}, c);
      }
      a.ProcessMessages();
    };
    std::vector<std::string> hints;
    a.OnHint = [&](TObject*) { hints.push_back(a.Hint()); };
    a.ResetMessageBeeps();
    a.QueueModalScript([&](TCustomForm& F) {
      auto* line = Find<TLabel>(F, "runtime_rlre_Hint0");
      ASSERT_NE(line, nullptr);
      type(F, "runtime_rlre_NumIO1", "7,5");
      EXPECT_EQ(a.MessageBeepCount(), 0);
      type(F, "runtime_rlre_NumIO2", "3,");
      EXPECT_EQ(a.MessageBeepCount(), 1);
      EXPECT_EQ(line->Caption(), "Count takes a whole number from -2147483648 to 2147483647.");
      type(F, "runtime_rlre_NumIO2", "4");
      EXPECT_EQ(line->Caption(), "");
      type(F, "runtime_rlre_NumIO3", "2,5e3x");
      EXPECT_EQ(a.MessageBeepCount(), 2);
      EXPECT_EQ(line->Caption().substr(0, 23), "Mass takes a number, as");
      a.PostKey(nullptr, VK_RETURN, {}, '\r');
      a.ProcessMessages();
    });
    EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
    EXPECT_EQ(v.Elem(1, 1), "7.5");
    EXPECT_EQ(v.Elem(2, 1), "4");
    EXPECT_EQ(v.Elem(3, 1), "2.5e3");
    EXPECT_EQ(hints, (std::vector<std::string>{"Count takes a whole number from -2147483648 to 2147483647.", "",
                                               "Mass takes a number, as 7.5, 7,5 or 1.5e3, or $FF, %101 or &17."}));
  }
}

// A disabled row is shown, not edited: every editor grey and disabled, the
// focus on OK, nothing written back (not even a generated default).
TEST(ReportListRowEditor, DisabledRowIsShownNotEdited) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(5);
  v.SetNrRows(2);
  v.SetColumnFormat(2, "[l]a|b");
  v.SetColumnFormat(3, "[i]rix");
  v.SetColumnFormat(4, "[ddd.MM.yyyy]");
  v.SetColumnCheckMode(5, cmBox);
  v.SetElem(1, 2, "kept");
  v.SetElem(2, 2, "a");
  v.SetElem(4, 2, "03.04.2024");
  v.SetElemChecked(5, 2, true);
  v.SetRowEnabled(2, false);
  Application().QueueModalScript([&](TCustomForm& F) {
    for (const char* name : {"runtime_rlre_Edit1", "runtime_rlre_CBox2", "runtime_rlre_NumIO3", "runtime_rlre_DtPick4",
                             "runtime_rlre_Check5"}) {
      auto* c = dynamic_cast<TWinControl*>(F.FindComponent(name));
      ASSERT_NE(c, nullptr) << name;
      EXPECT_FALSE(c->Enabled()) << name;
    }
    EXPECT_EQ(Find<TEdit>(F, "runtime_rlre_Edit1")->Color(), 0xE0E0E0u);
    EXPECT_EQ(Screen().ActiveControl(), Button(F, "OK"));
    Application().PostText(nullptr, "typed");
    Application().PostKey(nullptr, VK_RETURN, {}, '\r');
    Application().ProcessMessages();
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 2), "kept");
  EXPECT_EQ(v.Elem(2, 2), "a");
  EXPECT_EQ(v.Elem(3, 2), "");  // no row number stored
  EXPECT_EQ(v.Elem(4, 2), "03.04.2024");
  EXPECT_TRUE(v.ElemChecked(5, 2));
}

// A double click on a cell that was not current opens the application's row
// editor and leaves no in-place editor behind it; an in-place editor open
// before the row editor is closed first and does not write its text over
// the row's new one.
TEST(ReportListRowEditor, DoubleClickOpensNoInPlaceEditor) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  f.FillRows(3);
  v.SetColumnEditable(1, true);
  v.SetOptions(v.Options() - TGridOptions{goRowSelect});
  int opened = 0;
  v.OnDblClick = [&](TObject*) {
    ++opened;
    v.EditRowEntries(v.Row() - v.CountHeadRows() + 1, 0, 0);
  };
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_FALSE(v.EditorMode());
    Find<TEdit>(F, "runtime_rlre_Edit1")->SetText("new");
    F.SetModalResult(mrOk);
  });
  const TPoint p = f.Centre(0, 2);  // data row 2, not current
  ASSERT_NE(v.Row(), 2);
  f.Click(p);
  Application().Post(TMessage::MouseDblClick(&v, mbLeft, {}, p.X, p.Y));
  Application().Post(TMessage::MouseUp(&v, mbLeft, {}, p.X, p.Y));
  Application().ProcessMessages();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(v.Elem(1, 2), "new");
  EXPECT_FALSE(v.EditorMode());
  EXPECT_TRUE(v.InplaceEditor() == nullptr || !v.InplaceEditor()->Visible());

  // An in-place editor already open.
  f.Click(p);
  ASSERT_TRUE(v.EditorMode());
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_FALSE(v.EditorMode());
    Find<TEdit>(F, "runtime_rlre_Edit1")->SetText("newer");
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 2), "newer");
  v.SetFocus();
  f.Key(VK_DOWN);
  EXPECT_EQ(v.Elem(1, 2), "newer");

  // Typing in the in-place editor of row 1, then a double click on row 3:
  // the editor follows the first press to row 3, and the second press, in
  // the editor, is the list's double click all the same.
  const TPoint p1 = f.Centre(0, 1), p3 = f.Centre(0, 3);
  f.Click(p1);
  f.Click(p1);
  ASSERT_TRUE(v.EditorMode());
  Application().PostText(nullptr, "typed");
  f.Click(p3);
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(F.Caption(), "Editing Row 3");
    EXPECT_FALSE(v.EditorMode());
    F.SetModalResult(mrCancel);
  });
  Application().Post(TMessage::MouseDblClick(&v, mbLeft, {}, p3.X, p3.Y));
  Application().Post(TMessage::MouseUp(&v, mbLeft, {}, p3.X, p3.Y));
  Application().ProcessMessages();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(Application().PendingScripts(), 0);
  EXPECT_EQ(v.Elem(1, 1), "typed");
  EXPECT_FALSE(v.EditorMode());
}

// Check columns show their marks as the list does, each radio column a
// group of its own; the user's clicks go back into the row, a cancel keeps it.
TEST(ReportListRowEditor, CheckColumnsShowTheirMarks) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(5);
  v.SetNrRows(3);
  v.SetColumnCheckMode(1, cmBox);
  v.SetColumnCheckMode(2, cmRadio);
  v.SetColumnCheckMode(3, cmRadio);
  v.SetColumnCheckMode(4, cmBox);
  v.SetColumnFormat(4, "[s][100]");
  v.SetColumnCheckMode(5, cmBox);
  v.SetElemChecked(1, 2, true);
  v.SetElemChecked(2, 2, true);
  v.SetElemChecked(3, 1, true);
  v.SetElemChecked(3, 2, false);
  v.SetElem(4, 2, "text");
  v.SetElem(5, 2, "beside");
  auto click = [](TControl* C) {
    ASSERT_NE(C, nullptr);
    Application().PostClick(C, 6, C->Height() / 2);
    Application().ProcessMessages();
  };
  Application().QueueModalScript([&](TCustomForm& F) {
    auto* box1 = Find<TCheckBox>(F, "runtime_rlre_Check1");
    auto* radio2 = Find<TRadioButton>(F, "runtime_rlre_Radio2");
    auto* radio3 = Find<TRadioButton>(F, "runtime_rlre_Radio3");
    auto* box4 = Find<TCheckBox>(F, "runtime_rlre_Check4");
    ASSERT_TRUE(box1 && radio2 && radio3 && box4);
    EXPECT_TRUE(box1->Checked());
    EXPECT_TRUE(radio2->Checked());
    EXPECT_FALSE(radio3->Checked());
    EXPECT_FALSE(box4->Checked());
    // A mark alone: no text box beside it; a format or a text brings one.
    EXPECT_EQ(F.FindComponent("runtime_rlre_Edit1"), nullptr);
    EXPECT_EQ(F.FindComponent("runtime_rlre_Edit2"), nullptr);
    auto* e4 = Find<TEdit>(F, "runtime_rlre_Edit4");
    auto* e5 = Find<TEdit>(F, "runtime_rlre_Edit5");
    ASSERT_TRUE(e4 && e5);
    EXPECT_EQ(e4->Text(), "text");
    EXPECT_EQ(e4->Width(), 100);
    EXPECT_EQ(e5->Text(), "beside");
    EXPECT_GT(e4->Left(), box4->Left() + box4->Width());
    click(box1);
    click(radio3);
    click(box4);
    EXPECT_FALSE(box1->Checked());
    EXPECT_TRUE(radio2->Checked());  // another column's radio button
    EXPECT_TRUE(radio3->Checked());
    click(radio3);  // a radio button stays checked, as in the list
    EXPECT_TRUE(radio3->Checked());
    if (HasFailure()) return F.SetModalResult(mrCancel);
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrOk);
  EXPECT_FALSE(v.ElemChecked(1, 2));
  EXPECT_TRUE(v.ElemChecked(2, 2));
  EXPECT_TRUE(v.ElemChecked(3, 2));
  EXPECT_FALSE(v.ElemChecked(3, 1));  // the column's other mark goes
  EXPECT_TRUE(v.ElemChecked(4, 2));
  EXPECT_EQ(v.Elem(4, 2), "text");
  // Cancelled: the marks stay.
  Application().QueueModalScript([&](TCustomForm& F) {
    click(Find<TCheckBox>(F, "runtime_rlre_Check1"));
    ClickOn(Button(F, "Cancel"));
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrCancel);
  EXPECT_FALSE(v.ElemChecked(1, 2));
  // Fixed where the list's marks are fixed; none where the list shows none.
  v.SetCheckMarksReadOnly(true);
  v.SetRowEnabled(3, false);
  for (int32_t row : {2, 3}) {
    if (row == 3) v.SetCheckMarksReadOnly(false);
    Application().QueueModalScript([&](TCustomForm& F) {
      auto* box1 = Find<TCheckBox>(F, "runtime_rlre_Check1");
      ASSERT_NE(box1, nullptr);
      EXPECT_FALSE(box1->Enabled()) << row;
      EXPECT_FALSE(Find<TRadioButton>(F, "runtime_rlre_Radio2")->Enabled()) << row;
      F.SetModalResult(mrOk);
    });
    EXPECT_EQ(v.EditRowEntries(row, 0, 0), mrOk);
  }
  v.SetShowEmptyCheckBoxes(false);
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(F.FindComponent("runtime_rlre_Check1"), nullptr);
    EXPECT_NE(F.FindComponent("runtime_rlre_Check5"), nullptr);
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(2, 0, 0), mrOk);
  EXPECT_FALSE(v.ElemChecked(1, 2));
  EXPECT_TRUE(v.ElemChecked(3, 2));
}

// A password shows as the list shows it; its value stays behind the mask
// unless the user types a new one.
TEST(ReportListRowEditor, PasswordsShowTheListsMask) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(3);
  v.SetNrRows(1);
  v.SetColumnFormat(1, "[#s][120]$pwd$10");
  v.SetColumnFormat(3, "[i]");
  for (int32_t c = 1; c <= 3; ++c) v.SetColumnIsPwd(c, true);
  v.SetElem(2, 1, "k1148");
  v.SetElem(3, 1, "1234");
  struct Case {
    const char* Name;
    std::function<void(TCustomEdit&)> Input;
    std::string Want;
  };
  const Case cases[] = {
      {"untouched", [](TCustomEdit&) {}, "k1148"},
      {"focused, Enter",
       [](TCustomEdit& e) {
         e.SetFocus();
         Application().PostKey(&e, VK_RIGHT);
         Application().PostKey(&e, VK_RETURN, {}, '\r');
         Application().ProcessMessages();
       },
       "k1148"},
      {"Backspace empties",
       [](TCustomEdit& e) {
         e.SetFocus();
         Application().PostKey(&e, VK_BACK, {}, '\b');
         Application().ProcessMessages();
         EXPECT_EQ(e.Text(), "");
       },
       ""},
      {"typed",
       [](TCustomEdit& e) {
         e.SetFocus();
         e.SetSelStart(3);  // a press inside the mask: typing replaces it all the same
         Application().PostText(&e, "new");
         Application().ProcessMessages();
         EXPECT_EQ(e.Text(), "new");
       },
       "new"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    v.SetElem(2, 1, "k1148");
    Application().QueueModalScript([&](TCustomForm& F) {
      auto* e = Find<TEdit>(F, "runtime_rlre_Edit2");
      auto* n = Find<TNumIO>(F, "runtime_rlre_NumIO3");
      ASSERT_TRUE(e && n);
      for (TCustomEdit* m : {static_cast<TCustomEdit*>(Find<TEdit>(F, "runtime_rlre_Edit1")),
                             static_cast<TCustomEdit*>(e), static_cast<TCustomEdit*>(n)}) {
        EXPECT_EQ(m->Text(), "******");
        EXPECT_EQ(m->PasswordChar(), '*');
      }
      k.Input(*e);
      if (F.ModalResult() == mrNone) ClickOn(Button(F, "OK"));
    });
    EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
    EXPECT_EQ(v.Elem(2, 1), k.Want);
    EXPECT_EQ(v.Elem(3, 1), "1234");
    EXPECT_EQ(v.Elem(1, 1).size(), 10u);  // the read-only default, generated once
  }
}

// The date pattern is read by ScanDateTime (MM month, mm minutes) and
// written by FormatDateTime (mm the month unless after an hour).
TEST(ReportListRowEditor, DatePatternsAsBothRoutinesReadThem) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(2);
  v.SetNrRows(1);
  v.SetColumnFormat(1, "[ddd.MM.yyyy HH:mm:ss]");
  v.SetColumnFormat(2, "[dyyyy-mm-dd]");
  v.SetElem(1, 1, "24.12.2021 19:05:07");
  v.SetElem(2, 1, "2021-12-24");
  Application().QueueModalScript([&](TCustomForm& F) {
    EXPECT_EQ(Find<TDateTimePicker>(F, "runtime_rlre_DtPick1")->DateTime(),
              EncodeDate(2021, 12, 24) + EncodeTime(19, 5, 7, 0));
    // 12 minutes where the month stands; no month: January.
    EXPECT_EQ(Find<TDateTimePicker>(F, "runtime_rlre_DtPick2")->DateTime(),
              EncodeDate(2021, 1, 24) + EncodeTime(0, 12, 0, 0));
    F.SetModalResult(mrOk);
  });
  EXPECT_EQ(v.EditRowEntries(1, 0, 0), mrOk);
  EXPECT_EQ(v.Elem(1, 1), "24.12.2021 19:05:07");
  EXPECT_EQ(v.Elem(2, 1), "2021-01-24");
}

// The dialog as it is drawn: labels, every kind of editor, a read-only one,
// a masked password, the buttons.
TEST(ReportListRowEditor, GoldenPicture) {
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(8);
  v.SetNrRows(2);
  const std::vector<std::pair<std::string, std::string>> columns{
      {"Name", "[s][160]"},          {"Number", "[#irix4][60]"},     {"Colour", "[l:4][110]red|green|blue"},
      {"Shape", "[c]round|square|"}, {"Taken on", "[ddd.MM.yyyy]"},  {"Mass / g", "[f][90]"},
      {"Key", "[s][120]"},           {"Remark in a longer label", "[x]"}};
  for (int32_t c = 1; c <= 8; ++c) {
    v.SetHeader(c, columns[static_cast<size_t>(c - 1)].first);
    v.SetColumnFormat(c, columns[static_cast<size_t>(c - 1)].second);
  }
  v.SetColumnIsPwd(7, true);
  const std::vector<std::string> cells{"Quartz sand", "", "green", "oval", "24.12.2021", "12.40", "secret", "x"};
  for (int32_t c = 1; c <= 8; ++c) v.SetElem(c, 2, cells[static_cast<size_t>(c - 1)]);
  TBitmap picture;
  Application().QueueModalScript([&](TCustomForm& F) {
    F.PaintTo(picture);
    F.SetModalResult(mrCancel);
  });
  EXPECT_EQ(v.EditRowEntries(2, 10, 10, "Sample 2", "Store", "Leave"), mrCancel);
  widgettest::ExpectGolden(picture, "replist_rowedit_golden.png");
}

TEST(ReportListRowEditor, StepsOneAtATime) {
  using A = TReportListViewAccess;
  TViewOnForm f;
  TReportListView& v = *f.V;
  v.SetNrCols(3);
  v.SetNrRows(1);
  v.SetHeader(2, "A much longer name");
  v.SetColumnFormat(1, "[l][70]a|b");
  v.SetColumnFormat(2, "[x]");
  v.SetColumnFormat(3, "[#dyyyy]");
  v.SetElem(1, 1, "zebra");
  v.SetElem(3, 1, "20x1");
  TForm form(nullptr);
  form.Canvas().Font().Assign(&form.Font());
  EXPECT_EQ(A::LabelWidth(v, form), form.Canvas().TextWidth("A much longer name") + 8);
  std::vector<TControl*> created;
  std::vector<TReportListView::TRowEditorEntry> entries(3);
  for (int32_t c = 1; c <= 3; ++c) ASSERT_TRUE(A::AddColumn(v, form, c, 1, entries[static_cast<size_t>(c - 1)], created));
  EXPECT_EQ(created.size(), 5u);  // three labels, two editors
  EXPECT_EQ(entries[0].Kind, 'l');
  EXPECT_EQ(entries[0].Width, 70);
  EXPECT_TRUE(entries[0].OnlyWhenChanged);  // "zebra" is no item
  EXPECT_EQ(entries[1].Editor, nullptr);
  EXPECT_EQ(entries[2].Kind, 'd');
  EXPECT_TRUE(entries[2].OnlyWhenChanged);  // "20x1" is no year
  EXPECT_FALSE(entries[2].Editor->Enabled());
  EXPECT_EQ(entries[2].Editor->Left(), 50 + 12);
  // Nothing the user left alone is written; a choice is.
  entries.erase(entries.begin() + 1);
  A::WriteBack(v, 1, entries);
  EXPECT_EQ(v.Elem(1, 1), "zebra");
  EXPECT_EQ(v.Elem(3, 1), "20x1");
  static_cast<TComboBox*>(entries[0].Editor)->SetItemIndex(1);
  static_cast<TDateTimePicker*>(entries[1].Editor)->SetDateTime(EncodeDate(2020, 5, 1));
  A::WriteBack(v, 1, entries);
  EXPECT_EQ(v.Elem(1, 1), "b");
  EXPECT_EQ(v.Elem(3, 1), "2020");
}

// A handler that deletes the view ends the editing before anything is shown.
TEST(ReportListRowEditor, ViewDeletedWhileAskingForAFormat) {
  TViewOnForm f;
  TReportListView* v = f.V;
  v->SetNrCols(3);
  v->SetNrRows(1);
  int asked = 0;
  v->OnRequestEditFormat = [&](TObject*, int32_t Col, int32_t, std::string&) {
    ++asked;
    if (Col == 2) delete v;
  };
  bool shown = false;
  Application().QueueModalScript([&](TCustomForm&) { shown = true; });
  EXPECT_EQ(v->EditRowEntries(1, 0, 0), mrCancel);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(shown);
  EXPECT_EQ(Application().PendingScripts(), 1);
}
