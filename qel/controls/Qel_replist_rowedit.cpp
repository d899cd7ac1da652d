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

bool NameHas(const TComponent* C, std::string_view Part) { return C->Name().find(Part) != std::string::npos; }

// What the write-back needs to know of an editor beyond its text.
struct TEditorState {
  TComponent* Editor = nullptr;
  int32_t Col = 0;
  // A list ("l") that started without a choice, or a picker whose cell could
  // not be read: written back only when the user changed it.
  bool OnlyWhenChanged = false;
  std::string StartText;
  TDateTime StartDate = 0;
};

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

  // The widest column name.
  TCanvas& fc = form->Canvas();
  fc.Font().Assign(&form->Font());
  int32_t w = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) w = std::max(w, fc.TextWidth(Header(c)));
  w += 8;

  std::vector<TEditorState> editors;
  std::vector<TControl*> created;
  int32_t widest = 0;
  for (int32_t c = 1; c <= NrOfColumns(); ++c) {
    const int32_t y = origin.Y + (c - 1) * kRowPitch;
    std::string format = ColumnFormat(c);
    if (OnRequestEditFormat) {
      OnRequestEditFormat(this, c, Row, format);
      if (!alive) return mrCancel;
    }
    const detail::TColFormat f = detail::ParseColFormat(format);
    const std::string num = std::to_string(c);

    auto* label = new TLabel(form);
    label->SetName(std::string(kPrefix) + "Label" + num);
    label->SetTag(c);
    label->SetParent(form);
    label->SetAutoSize(false);
    label->SetAlignment(taRightJustify);
    label->SetCaption(std::string(Utf8Head(Header(c) + ":", 51)));
    label->SetBounds(origin.X + 8, y + 3, w, label->Height());
    created.push_back(label);

    const std::string cell = GetElem(c, Row);
    TWinControl* editor = nullptr;
    TEditorState st;
    st.Col = c;
    switch (f.HasKind ? f.Kind : '\0') {
      case 's':
      case 'e':
      case 'f':
      case 'h':
      case 'i': {
        // The numeric kinds use a plain edit until the numeric edit box exists.
        const bool text = f.Kind == 's';
        auto* e = new TEdit(form);
        e->SetName(std::string(kPrefix) + (text ? "Edit" : "NumIO") + num);
        if (text && ColumnIsPwd(c)) e->SetPasswordChar('*');
        e->SetText(cell.empty() ? detail::DefaultOf(f, Row) : cell);
        editor = e;
        break;
      }
      case 'c':
      case 'l': {
        auto* cb = new TComboBox(form);
        cb->SetName(std::string(kPrefix) + "CBox" + num);
        cb->SetStyle(f.Kind == 'c' ? csDropDown : csDropDownList);
        for (const std::string& item : detail::SplitItems(f.Text)) cb->Items().Add(item);
        if (const int32_t lines = detail::DropDownLines(f.Options); lines > 0) cb->SetDropDownCount(lines);
        if (f.Kind == 'c') {
          cb->SetText(cell);
        } else {
          cb->SetItemIndex(cb->Items().IndexOf(cell));
          st.OnlyWhenChanged = cb->ItemIndex() < 0;
        }
        st.StartText = cell;
        editor = cb;
        break;
      }
      case 'd': {
        auto* dp = new TDateTimePicker(form);
        dp->SetName(std::string(kPrefix) + "DtPick" + num);
        dp->SetFormat(f.Options);
        const std::string& source = !cell.empty() ? cell : f.Text;
        bool read = source.empty();
        if (!source.empty()) {
          int32_t status = 0;
          TDateTime v = 0;
          try {
            v = ScanDateTime(source, f.Options, lgEnglish, status);
          } catch (const Exception&) {
            status = -3;
          }
          // An unreadable text keeps the picker's own value.
          if (status == 0) {
            dp->SetDateTime(v);
            read = true;
          }
        }
        st.OnlyWhenChanged = !read;
        st.StartDate = dp->DateTime();
        editor = dp;
        break;
      }
      default:
        break;
    }
    if (!editor) continue;
    editor->SetTag(c);
    editor->SetParent(form);
    editor->SetBounds(origin.X + w + 12, y, f.Width, editor->Height());
    if (f.ReadOnly) {
      editor->SetEnabled(false);
      editor->SetColor(0xE0E0E0);
      editor->Font().SetColor(0x808080);
    } else {
      editor->OnKeyPress = [this](TObject* Sender, char& Key) { EdRowKeyPress(Sender, Key); };
    }
    widest = std::max(widest, f.Width);
    st.Editor = editor;
    editors.push_back(st);
    created.push_back(editor);
  }

  const int32_t rt = widest + w + 12;
  const int32_t hf = NrOfColumns() * kRowPitch + (own ? kButtonBand : 0) + 38;
  if (own) {
    own->SetBounds(PosLeft, PosTop, rt + 16, hf);
    own->SetBorderStyle(bsDialog);
    auto* cancel = new TSpeedButton(own.get());
    cancel->SetParent(own.get());
    cancel->SetCaption(ButCancelCaption);
    cancel->SetBounds(rt - kButtonWidth, 4, kButtonWidth, kButtonHeight);
    cancel->OnClick = [this](TObject* Sender) { EdRowCancelClick(Sender); };
    FSBERCancel = cancel;
    FCancelAlive = TAliveToken(cancel);
    auto* ok = new TSpeedButton(own.get());
    ok->SetParent(own.get());
    ok->SetCaption(ButOKCaption);
    ok->SetBounds(rt - 2 * kButtonWidth - 4, 4, kButtonWidth, kButtonHeight);
    ok->OnClick = [this](TObject* Sender) { EdRowOKClick(Sender); };
  } else {
    form->SetBounds(form->Left(), form->Top(), std::max(form->Width(), rt + 16), std::max(form->Height(), hf));
  }
  form->SetCaption(FormCaption);

  const TModalResult result = form->ShowModal();
  if (!alive) return result;

  if (result == mrOk) {
    THoldPaint hold(*this);
    for (const TEditorState& st : editors) {
      const TComponent* e = st.Editor;
      if (NameHas(e, "runtime_rlre_DtPick")) {
        const auto* dp = static_cast<const TDateTimePicker*>(e);
        if (st.OnlyWhenChanged && dp->DateTime() == st.StartDate) continue;
        SetElem(st.Col, Row, FormatDateTime(dp->Format(), dp->DateTime()));
      } else if (NameHas(e, "runtime_rlre_CBox")) {
        const auto* cb = static_cast<const TComboBox*>(e);
        if (st.OnlyWhenChanged && cb->ItemIndex() < 0) continue;
        SetElem(st.Col, Row, cb->Text());
      } else {
        SetElem(st.Col, Row, static_cast<const TCustomEdit*>(e)->Text());
      }
    }
  }
  // The created controls go, the last first; a form of our own with them.
  for (auto it = created.rbegin(); it != created.rend(); ++it) delete *it;
  return result;
}

}  // namespace qel
