// TReportListView's row editor: a modal form of one label and one editor per
// column, chosen by the column's format.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

constexpr std::string_view kPrefix = "runtime_rlre_";
constexpr int32_t kRowPitch = 25, kButtonBand = 45, kButtonWidth = 81, kButtonHeight = 29;

std::string ControlName(std::string_view Kind, int32_t Col) {
  return std::string(kPrefix) + std::string(Kind) + std::to_string(Col);
}

// s, e, f, h, i: an edit of the cell's text, or of the default when the
// cell is empty; s masked in password columns.  The numeric kinds use a
// plain edit until the numeric edit box exists.
TWinControl* NewEditBox(TCustomForm& Form, const detail::TColFormat& F, int32_t Col, int32_t Row,
                        const std::string& Cell, bool Password) {
  const bool text = F.Kind == 's';
  auto* e = new TEdit(&Form);
  e->SetName(ControlName(text ? "Edit" : "NumIO", Col));
  if (text && Password) e->SetPasswordChar('*');
  e->SetText(Cell.empty() ? detail::DefaultOf(F, Row) : Cell);
  return e;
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
      return NewEditBox(Form, F, Col, Row, Cell, Password);
    case 'c':
    case 'l':
      return NewComboBox(Form, F, Col, Cell, Entry);
    case 'd':
      return NewDatePicker(Form, F, Col, Cell, Entry);
    default:
      return nullptr;
  }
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
                           int32_t X, int32_t Y) {
  Editor.SetTag(Col);
  Editor.SetParent(&Form);
  Editor.SetBounds(X, Y, F.Width, Editor.Height());
  if (F.ReadOnly) {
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
    if (!entry.Editor) continue;
    widest = std::max(widest, entry.Width);
    editors.push_back(entry);
  }
  FitRowEditorForm(*form, own.get(), PosLeft, PosTop, widest + w + 12, ButOKCaption, ButCancelCaption);
  form->SetCaption(FormCaption);

  const TModalResult result = form->ShowModal();
  if (!alive) return result;
  if (result == mrOk) WriteBackRowEditor(Row, editors);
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
  TWinControl* editor = NewRowEditorControl(Form, f, Col, Row, cell, ColumnIsPwd(Col), Entry);
  if (!editor) return true;
  PlaceRowEditorControl(Form, *editor, f, Col, At.X + LabelWidth + 12, At.Y);
  if (!f.ReadOnly) editor->OnKeyPress = [this](TObject* Sender, char& Key) { EdRowKeyPress(Sender, Key); };
  Entry.Editor = editor;
  Entry.Width = f.Width;
  Created.push_back(editor);
  return true;
}

// A form of our own gets its size, the dialog border and the two buttons at
// the top right; the application's form grows to hold the editors.
void TReportListView::FitRowEditorForm(TCustomForm& Form, TForm* Own, int32_t PosLeft, int32_t PosTop,
                                       int32_t Right, const std::string& ButOKCaption,
                                       const std::string& ButCancelCaption) {
  const int32_t hf = NrOfColumns() * kRowPitch + (Own ? kButtonBand : 0) + 38;
  if (!Own) {
    Form.SetBounds(Form.Left(), Form.Top(), std::max(Form.Width(), Right + 16), std::max(Form.Height(), hf));
    return;
  }
  Own->SetBounds(PosLeft, PosTop, Right + 16, hf);
  Own->SetBorderStyle(bsDialog);
  auto* cancel = new TSpeedButton(Own);
  cancel->SetParent(Own);
  cancel->SetCaption(ButCancelCaption);
  cancel->SetBounds(Right - kButtonWidth, 4, kButtonWidth, kButtonHeight);
  cancel->OnClick = [this](TObject* Sender) { EdRowCancelClick(Sender); };
  FSBERCancel = cancel;
  FCancelAlive = TAliveToken(cancel);
  auto* ok = new TSpeedButton(Own);
  ok->SetParent(Own);
  ok->SetCaption(ButOKCaption);
  ok->SetBounds(Right - 2 * kButtonWidth - 4, 4, kButtonWidth, kButtonHeight);
  ok->OnClick = [this](TObject* Sender) { EdRowOKClick(Sender); };
}

// The editors' texts into the row: a picker's in its pattern; a picker that
// could not read its cell, or a list left without a choice, only when the
// user changed it.
void TReportListView::WriteBackRowEditor(int32_t Row, const std::vector<TRowEditorEntry>& Entries) {
  THoldPaint hold(*this);
  for (const TRowEditorEntry& e : Entries) {
    if (e.Kind == 'd') {
      const auto* dp = static_cast<const TDateTimePicker*>(e.Editor);
      if (e.OnlyWhenChanged && dp->DateTime() == e.StartDate) continue;
      SetElem(e.Col, Row, FormatDateTime(dp->Format(), dp->DateTime()));
    } else if (e.Kind == 'c' || e.Kind == 'l') {
      const auto* cb = static_cast<const TComboBox*>(e.Editor);
      if (e.OnlyWhenChanged && cb->ItemIndex() < 0) continue;
      SetElem(e.Col, Row, cb->Text());
    } else {
      SetElem(e.Col, Row, static_cast<const TCustomEdit*>(e.Editor)->Text());
    }
  }
}

}  // namespace qel
