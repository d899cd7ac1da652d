// TReportListView's row editor: a modal form of one label and one editor per
// column, chosen by the column's format.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/Qel_numio.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

constexpr std::string_view kPrefix = "runtime_rlre_";
constexpr int32_t kRowPitch = 25, kButtonBand = 45, kButtonWidth = 81, kButtonHeight = 29;
// Room around a button's caption, between the buttons, and left of them.
constexpr int32_t kButtonPadding = 16, kButtonGap = 4, kButtonMargin = 8;
// A check column's mark and the room after it.
constexpr int32_t kCheckWidth = 24;

std::string ControlName(std::string_view Kind, int32_t Col) {
  return std::string(kPrefix) + std::string(Kind) + std::to_string(Col);
}

// Sets the text as it is: a numeric edit does not check it.
void ShowText(TCustomEdit& E, std::string_view Text) {
  if (auto* n = dynamic_cast<TNumIO*>(&E))
    n->SetEditText(Text);
  else
    E.SetText(Text);
}

// A password editor's mask goes as a whole at the user's first edit: a
// typed or pasted text takes its place, Backspace and Delete empty the edit.
void ReplaceMaskOnFirstEdit(TCustomEdit* E) {
  E->OnKeyDown = [E](TObject*, uint16_t& Key, TShiftState Shift) {
    if (E->Modified() || E->Text() != detail::PasswordMask) return;
    if (Key == VK_DELETE && !Shift.Contains(ssShift)) {
      ShowText(*E, {});
      E->SetModified(true);
      Key = 0;
    } else if ((Key == 'V' && Shift.Contains(ssCtrl)) || (Key == VK_INSERT && Shift.Contains(ssShift))) {
      ShowText(*E, {});
    }
  };
  E->OnKeyPress = [E](TObject*, char& Key) {
    const auto k = static_cast<unsigned char>(Key);
    if (E->Modified() || E->Text() != detail::PasswordMask || (k < 0x20 && k != '\b')) return;
    ShowText(*E, {});
    if (k == '\b' || k == 0x7F) {
      E->SetModified(true);
      Key = 0;
    }
  };
}

// s, e, f, h, i: an edit of the cell's text, or of the default when the
// cell is empty; s a plain edit, the others numeric edits of their format.
// In a password column the edit shows the list's mask with the value behind
// it (Entry.Hidden).
TWinControl* NewEditBox(TCustomForm& Form, const detail::TColFormat& F, int32_t Col, int32_t Row,
                        const std::string& Cell, bool Password, TReportListView::TRowEditorEntry& Entry) {
  const std::string value = Cell.empty() ? detail::DefaultOf(F, Row) : Cell;
  TCustomEdit* e = nullptr;
  if (F.Kind == 's') {
    e = new TEdit(&Form);
    e->SetName(ControlName("Edit", Col));
  } else {
    auto* n = new TNumIO(&Form);
    n->SetName(ControlName("NumIO", Col));
    n->SetRangeLow(-static_cast<double>(uc_MaxDouble));
    n->SetRangeHigh(static_cast<double>(uc_MaxDouble));
    n->SetInputFormat(F.Kind == 'e' ? itDynamic : F.Kind == 'f' ? itFloat : F.Kind == 'h' ? itHex : itInt);
    // The decimal comma has no other use in a number: it is the separator
    // as well as the point (the list reads both), written as the point.
    if (F.Kind == 'e' || F.Kind == 'f') n->SetDecPSep(dsBoth);
    // A refused key is heard, and the hint line says why.
    n->SetBeep(true);
    e = n;
  }
  if (!Password) {
    e->SetText(value);
    // A text the format does not read stays as it is until the user edits it.
    if (e->Text() != value) ShowText(*e, value);
    return e;
  }
  e->SetPasswordChar('*');
  ShowText(*e, detail::PasswordMask);
  Entry.Masked = true;
  Entry.Hidden = value;
  ReplaceMaskOnFirstEdit(e);
  return e;
}

// What the hint line says of a numeric edit that refused a key.
std::string Takes(const std::string& Column, char Kind) {
  const std::string what = Kind == 'f'   ? "a number, as 7.5 or 7,5"
                           : Kind == 'e' ? "a number, as 7.5, 7,5 or 1.5e3, or $FF, %101 or &17"
                           : Kind == 'h' ? "up to 8 hexadecimal digits, 0 to 9 and A to F"
                                         : "a whole number from -2147483648 to 2147483647";
  return Column + " takes " + what + ".";
}

// The text of a password editor to write back: its value while the user
// has not edited the mask (a numeric edit that refused the first key shows
// an empty text).
std::string MaskedText(const TReportListView::TRowEditorEntry& Entry) {
  const auto* e = static_cast<const TCustomEdit*>(Entry.Editor);
  const bool untouched = !e->Modified() && (e->Text().empty() || e->Text() == detail::PasswordMask);
  return untouched ? Entry.Hidden : e->Text();
}

// c: free text showing the cell; l: the cell's item chosen (none when the
// cell is no item: then it is written back only when one is chosen).
TWinControl* NewComboBox(TCustomForm& Form, const detail::TColFormat& F, int32_t Col, const std::string& Cell,
                         TReportListView::TRowEditorEntry& Entry) {
  auto* cb = new TComboBox(&Form);
  cb->SetName(ControlName("CBox", Col));
  cb->SetStyle(F.Kind == 'c' ? csDropDown : csDropDownList);
  for (const std::string& item : detail::SplitItems(F.Text)) cb->Items().Add(item);
  if (const int32_t lines = detail::DropDownLines(F.Options); lines > 0) cb->SetDropDownCount(lines);
  if (F.Kind == 'c') {
    cb->SetText(Cell);
  } else {
    cb->SetItemIndex(cb->Items().IndexOf(Cell));
    Entry.OnlyWhenChanged = cb->ItemIndex() < 0;
  }
  return cb;
}

// d: the cell's date (or the format's text) read with the pattern; a text
// that cannot be read keeps the picker's own value, which is then written
// back only when the user changes it.
TWinControl* NewDatePicker(TCustomForm& Form, const detail::TColFormat& F, int32_t Col, const std::string& Cell,
                           TReportListView::TRowEditorEntry& Entry) {
  auto* dp = new TDateTimePicker(&Form);
  dp->SetName(ControlName("DtPick", Col));
  dp->SetFormat(F.Options);
  const std::string& source = !Cell.empty() ? Cell : F.Text;
  bool read = source.empty();
  if (!source.empty()) {
    int32_t status = 0;
    TDateTime v = 0;
    try {
      v = ScanDateTime(source, F.Options, lgEnglish, status);
    } catch (const Exception&) {
      status = -3;
    }
    if (status == 0) {
      dp->SetDateTime(v);
      read = true;
    }
  }
  Entry.OnlyWhenChanged = !read;
  Entry.StartDate = dp->DateTime();
  return dp;
}

// The editor of a column by its kind; nullptr for a kind without one.
TWinControl* NewRowEditorControl(TCustomForm& Form, const detail::TColFormat& F, int32_t Col, int32_t Row,
                                 const std::string& Cell, bool Password, TReportListView::TRowEditorEntry& Entry) {
  switch (Entry.Kind) {
    case 's':
    case 'e':
    case 'f':
    case 'h':
    case 'i':
      return NewEditBox(Form, F, Col, Row, Cell, Password, Entry);
    case 'c':
    case 'l':
      return NewComboBox(Form, F, Col, Cell, Entry);
    case 'd':
      return NewDatePicker(Form, F, Col, Cell, Entry);
    default:
      return nullptr;
  }
}

// A check column's mark as the list shows it: a check box (cmBox) or a
// radio button (cmRadio), without caption, at X, Y.  Radio buttons of one
// parent exclude each other, so each stands on a bare panel of its own: a
// radio column's group is its rows, not the dialog's columns.
TButtonControl* NewCheckControl(TCustomForm& Form, TCheckMode Mode, int32_t Col, bool Checked, bool Enabled, int32_t X,
                                int32_t Y, std::vector<TControl*>& Created) {
  const int32_t size = look::CheckSize + 4;
  TButtonControl* mark = nullptr;
  if (Mode == cmRadio) {
    auto* group = new TPanel(&Form);
    group->SetName(ControlName("Group", Col));
    group->SetTag(Col);
    group->SetBevelOuter(bvNone);
    group->SetShowCaption(false);
    group->SetParentBackground(true);
    group->SetParent(&Form);
    group->SetBounds(X, Y, size, size);
    Created.push_back(group);
    auto* radio = new TRadioButton(&Form);
    radio->SetName(ControlName("Radio", Col));
    radio->SetParent(group);
    radio->SetChecked(Checked);
    mark = radio;
    X = Y = 0;
  } else {
    auto* box = new TCheckBox(&Form);
    box->SetName(ControlName("Check", Col));
    box->SetParent(&Form);
    box->SetChecked(Checked);
    mark = box;
  }
  mark->SetTag(Col);
  mark->SetBounds(X, Y, size, size);
  mark->SetEnabled(Enabled);
  Created.push_back(mark);
  return mark;
}

bool IsChecked(const TButtonControl* Mark) {
  if (const auto* box = dynamic_cast<const TCheckBox*>(Mark)) return box->Checked();
  return static_cast<const TRadioButton*>(Mark)->Checked();
}

// The column's name, right-aligned in the labels' width.
TLabel* NewRowLabel(TCustomForm& Form, int32_t Col, const std::string& Name, TPoint At, int32_t Width) {
  auto* label = new TLabel(&Form);
  label->SetName(ControlName("Label", Col));
  label->SetTag(Col);
  label->SetParent(&Form);
  label->SetAutoSize(false);
  label->SetAlignment(taRightJustify);
  label->SetCaption(std::string(Utf8Head(Name + ":", 51)));
  label->SetBounds(At.X + 8, At.Y + 3, Width, label->Height());
  return label;
}

// On the form at X, Y in the format's width; read-only ones grey.
void PlaceRowEditorControl(TCustomForm& Form, TWinControl& Editor, const detail::TColFormat& F, int32_t Col,
                           int32_t X, int32_t Y, bool ReadOnly) {
  Editor.SetTag(Col);
  Editor.SetParent(&Form);
  Editor.SetBounds(X, Y, F.Width, Editor.Height());
  if (ReadOnly) {
    Editor.SetEnabled(false);
    Editor.SetColor(0xE0E0E0);
    Editor.Font().SetColor(0x808080);
  }
}

}  // namespace

int32_t TReportListView::EditRowEntries(int32_t Row, int32_t PosLeft, int32_t PosTop) {
  return EditRowEntriesIntern(Row, nullptr, PosLeft, PosTop, "Editing Row " + std::to_string(Row), "OK", "Cancel");
}

int32_t TReportListView::EditRowEntries(int32_t Row, int32_t PosLeft, int32_t PosTop, const std::string& FormCaption,
                                        const std::string& ButOKCaption, const std::string& ButCancelCaption) {
  return EditRowEntriesIntern(Row, nullptr, PosLeft, PosTop, FormCaption, ButOKCaption, ButCancelCaption);
}

int32_t TReportListView::EditRowEntries(int32_t Row, TCustomForm* ContainerForm, int32_t PosLeft, int32_t PosTop) {
  return EditRowEntriesIntern(Row, ContainerForm, PosLeft, PosTop, "", "", "");
}

void TReportListView::EdRowOKClick(TObject*) {
  if (TCustomForm* f = ContainerForm()) f->SetModalResult(mrOk);
}

void TReportListView::EdRowCancelClick(TObject*) {
  if (TCustomForm* f = ContainerForm()) f->SetModalResult(mrCancel);
}

void TReportListView::EdRowKeyPress(TObject*, char& Key) {
  if (Key == '\r') EdRowOKClick(this);
  else if (Key == '\x1B') EdRowCancelClick(this);
  else return;
  Key = 0;
}

int32_t TReportListView::EditRowEntriesIntern(int32_t Row, TCustomForm* ContainerForm, int32_t PosLeft,
                                              int32_t PosTop, const std::string& FormCaption,
                                              const std::string& ButOKCaption, const std::string& ButCancelCaption) {
  TAliveToken alive(this);
  // An open in-place editor keeps its text: it would write it over the
  // row's new one when it closed.
  HideEditor();
  if (!alive) return mrCancel;
  std::unique_ptr<TForm> own;
  TCustomForm* form = ContainerForm;
  TPoint origin{PosLeft, PosTop};
  if (!form) {
    own = std::make_unique<TForm>(nullptr);
    own->SetBounds(PosLeft, PosTop, own->Width(), own->Height());
    form = own.get();
    origin = {0, kButtonBand};
  }
  FContainerForm = form;
  FContainerAlive = TAliveToken(form);

  const int32_t w = RowEditorLabelWidth(*form);
  std::vector<TRowEditorEntry> editors;
  std::vector<TControl*> created;
  int32_t widest = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) {
    TRowEditorEntry entry;
    if (!AddRowEditorColumn(*form, c, Row, {origin.X, origin.Y + (c - 1) * kRowPitch}, w, entry, created))
      return mrCancel;
    if (!entry.Editor && !entry.Check) continue;
    widest = std::max(widest, entry.Width);
    editors.push_back(entry);
  }
  TLabel* hint =
      FitRowEditorForm(*form, own.get(), PosLeft, PosTop, origin, widest + w + 12, ButOKCaption, ButCancelCaption);
  form->SetCaption(FormCaption);
  // A refused key is told on the hint line (the form's own, and the
  // application's), until the next accepted change.
  const TAliveToken hintAlive(hint);
  for (const TRowEditorEntry& e : editors)
    if (auto* n = dynamic_cast<TNumIO*>(e.Editor)) {
      const auto tell = [hint, hintAlive](const std::string& Text) {
        if (hintAlive) hint->SetCaption(Text);
        Application().SetHint(Text);
      };
      n->OnRefused = [tell, text = Takes(Header(e.Col), e.Kind)](TObject*) { tell(text); };
      n->OnChange = [tell](TObject*) { tell(""); };
    }

  const TModalResult result = form->ShowModal();
  if (!alive) return result;
  if (result == mrOk && !RowLocked(Row)) WriteBackRowEditor(Row, editors);
  // The created controls go, the last first; a form of our own with them.
  for (auto it = created.rbegin(); it != created.rend(); ++it) delete *it;
  return result;
}

// The widest column name, and room beside it.
int32_t TReportListView::RowEditorLabelWidth(TCustomForm& Form) const {
  TCanvas& fc = Form.Canvas();
  fc.Font().Assign(&Form.Font());
  int32_t w = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) w = std::max(w, fc.TextWidth(Header(c)));
  return w + 8;
}

bool TReportListView::AddRowEditorColumn(TCustomForm& Form, int32_t Col, int32_t Row, TPoint At,
                                         int32_t LabelWidth, TRowEditorEntry& Entry,
                                         std::vector<TControl*>& Created) {
  std::string format = ColumnFormat(Col);
  if (OnRequestEditFormat) {
    TAliveToken alive(this);
    OnRequestEditFormat(this, Col, Row, format);
    if (!alive) return false;
  }
  const detail::TColFormat f = detail::ParseColFormat(format);
  Created.push_back(NewRowLabel(Form, Col, Header(Col), At, LabelWidth));
  const std::string cell = GetElem(Col, Row);
  Entry.Col = Col;
  Entry.Kind = f.HasKind ? f.Kind : '\0';
  int32_t x = At.X + LabelWidth + 12;
  const TCheckMode mode = ColumnCheckMode(Col);
  const bool locked = RowLocked(Row);
  if (mode != cmNone) {
    // The mark where the list shows one, fixed where the list's is; the
    // text's editor beside it when there is text or a format asks for one.
    if (!cell.empty() || FShowEmptyCBx) {
      const bool enabled = !FROCheckMarks && RowEnabled(Row);
      Entry.StartChecked = ElemChecked(Col, Row);
      Entry.Check = NewCheckControl(Form, mode, Col, Entry.StartChecked, enabled, x, At.Y + 3, Created);
      if (enabled) Entry.Check->OnKeyPress = [this](TObject* Sender, char& Key) { EdRowKeyPress(Sender, Key); };
      Entry.Width = kCheckWidth;
      x += kCheckWidth;
    }
    if (cell.empty() && format.empty()) return true;
  }
  TWinControl* editor = NewRowEditorControl(Form, f, Col, Row, cell, ColumnIsPwd(Col), Entry);
  if (!editor) return true;
  PlaceRowEditorControl(Form, *editor, f, Col, x, At.Y, f.ReadOnly || locked);
  if (!f.ReadOnly && !locked)
    editor->OnKeyPress = [this, own = editor->OnKeyPress](TObject* Sender, char& Key) {
      if (own) own(Sender, Key);
      if (Key) EdRowKeyPress(Sender, Key);
    };
  Entry.Editor = editor;
  Entry.Width += f.Width;
  Created.push_back(editor);
  return true;
}

// A form of our own gets its size, the dialog border and the two buttons at
// the top right, as wide as their captions need and with room for both
// however narrow the editors are; the application's form grows to hold the
// editors from Origin on.
TLabel* TReportListView::FitRowEditorForm(TCustomForm& Form, TForm* Own, int32_t PosLeft, int32_t PosTop,
                                          TPoint Origin, int32_t Right, const std::string& ButOKCaption,
                                          const std::string& ButCancelCaption) {
  const int32_t bottom = Origin.Y + NrOfColumns() * kRowPitch + 38;
  if (!Own) {
    Form.SetBounds(Form.Left(), Form.Top(), std::max(Form.Width(), Origin.X + Right + 16),
                   std::max(Form.Height(), bottom));
    return nullptr;
  }
  TCanvas& fc = Own->Canvas();
  fc.Font().Assign(&Own->Font());
  const int32_t bw = std::max({kButtonWidth, fc.TextWidth(ButOKCaption) + kButtonPadding,
                               fc.TextWidth(ButCancelCaption) + kButtonPadding});
  Right = std::max(Right, kButtonMargin + 2 * bw + kButtonGap);
  Own->SetBounds(PosLeft, PosTop, Right + 16, bottom);
  Own->SetBorderStyle(bsDialog);
  // Made after the editors, so that Tab reaches them last: OK, then Cancel.
  auto* ok = new TButton(Own);
  ok->SetParent(Own);
  ok->SetCaption(ButOKCaption);
  ok->SetBounds(Right - 2 * bw - kButtonGap, 4, bw, kButtonHeight);
  ok->SetDefault(true);
  ok->OnClick = [this](TObject* Sender) { EdRowOKClick(Sender); };
  auto* cancel = new TButton(Own);
  cancel->SetParent(Own);
  cancel->SetCaption(ButCancelCaption);
  cancel->SetBounds(Right - bw, 4, bw, kButtonHeight);
  cancel->SetCancel(true);
  cancel->OnClick = [this](TObject* Sender) { EdRowCancelClick(Sender); };
  FSBERCancel = cancel;
  FCancelAlive = TAliveToken(cancel);
  // The hint line (two lines at most): under the editors, in the margin at
  // the foot, empty until a key is refused.
  auto* hint = new TLabel(Own);
  hint->SetName(ControlName("Hint", 0));
  hint->SetParent(Own);
  hint->SetAutoSize(false);
  hint->SetWordWrap(true);
  hint->SetTransparent(true);
  hint->SetShowAccelChar(false);
  hint->SetBounds(kButtonMargin, bottom - 38 + 1, std::max(0, Right + 16 - 2 * kButtonMargin), 36);
  return hint;
}

// A disabled row is shown, not edited.
bool TReportListView::RowLocked(int32_t Row) const { return Row >= 1 && Row <= NrOfRows() && !RowEnabled(Row); }

// The editors' texts into the row: a picker's in its pattern; a picker that
// could not read its cell, or a list left without a choice, only when the
// user changed it; a password's value unless the user typed a new one; the
// marks the user changed.
void TReportListView::WriteBackRowEditor(int32_t Row, const std::vector<TRowEditorEntry>& Entries) {
  THoldPaint hold(*this);
  for (const TRowEditorEntry& e : Entries) {
    if (e.Check && IsChecked(e.Check) != e.StartChecked) SetElemChecked(e.Col, Row, !e.StartChecked);
    if (!e.Editor) continue;
    if (e.Kind == 'd') {
      const auto* dp = static_cast<const TDateTimePicker*>(e.Editor);
      if (e.OnlyWhenChanged && dp->DateTime() == e.StartDate) continue;
      SetElem(e.Col, Row, FormatDateTime(dp->Format(), dp->DateTime()));
    } else if (e.Kind == 'c' || e.Kind == 'l') {
      const auto* cb = static_cast<const TComboBox*>(e.Editor);
      if (e.OnlyWhenChanged && cb->ItemIndex() < 0) continue;
      SetElem(e.Col, Row, cb->Text());
    } else if (e.Masked) {
      SetElem(e.Col, Row, MaskedText(e));
    } else {
      SetElem(e.Col, Row, static_cast<const TCustomEdit*>(e.Editor)->Text());
    }
  }
}

}  // namespace qel
