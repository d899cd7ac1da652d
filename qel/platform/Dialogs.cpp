/*
 * Runs the save dialog through a replaceable driver function and builds the colour dialog from the
 * library's own controls. In the colour dialog, two swatch grids, three channel edits and a
 * preview all follow one working colour held in local variables of Execute. Choosing a swatch
 * writes the edits, and typing a channel value moves the swatch selection, with a flag that stops
 * the edits from answering changes made by the code itself. The dialog's stored colour and custom
 * list are read before the modal loop and written only after OK.
 */
#include "qel/platform/Dialogs.h"

#include "qel/platform/StdCtrls.h"

#include <algorithm>
#include <array>
#include <memory>

#include "qel/platform/Buttons.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/detail/Layout.h"

namespace qel {

// Must be set before a save dialog can run; while it is empty, Execute fails with
// cdErrDialogFailure.
TSaveDialogDriver SaveDialogDriver;

bool TSaveDialog::Execute(TWindowHandle ParentWnd) {
  FExtendedError = cdErrNone;
  FTypedName = FFileName;
  if (!SaveDialogDriver) {
    FExtendedError = cdErrDialogFailure;
    return false;
  }
  uint32_t err = cdErrNone;
  const bool ok = SaveDialogDriver(*this, ParentWnd, err);
  // Success clears whatever error the driver wrote. A false result with cdErrNone means the driver
  // reported no error, so callers should look at both.
  FExtendedError = ok ? cdErrNone : err;
  return ok;
}

void TSaveDialog::ChangeFileType(int32_t Index) {
  // Stored before the event, so the handler already reads the new index.
  FFileTypeIndex = Index;
  if (OnTypeChange) OnTypeChange(this);
}

// ---- the colour dialog -----------------------------------------------------------------

namespace {

// A fully saturated colour of hue H (degrees) and lightness L (0..1).
TColor Hsl(double H, double L) {
  // The spread between the strongest and weakest channel: 1 at lightness 0.5, falling to 0 at
  // black and white.
  const double c = (1 - std::abs(2 * L - 1));
  const double hp = H / 60;
  // The middle channel rises and falls across each pair of 60 degree sectors; the subtraction is
  // hp modulo 2. Hue 30 at lightness 0.5 gives c = 1, x = 0.5 and m = 0, hence the bytes 255, 128,
  // 0.
  const double x = c * (1 - std::abs(hp - 2 * static_cast<int>(hp / 2) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  // Added to all three channels to bring the colour to the wanted lightness without changing its
  // hue.
  const double m = L - c / 2;
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v * 255 + 0.5, 0.0, 255.0)); };
  return RGBToColor(byte(r + m), byte(g + m), byte(b + m));
}

// One letter per custom slot; the entries in FCustomColors are named ColorA to ColorP.
const char kSlotNames[] = "ABCDEFGHIJKLMNOP";

// Accepts one to six hex digits in either case, so the value fits 24 bits. Out is written only on
// success.
bool ParseHexColor(std::string_view s, TColor& Out) {
  if (s.empty() || s.size() > 6) return false;
  uint32_t v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  Out = v;
  return true;
}

std::string HexColor(TColor C) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(6, '0');
  // Fills from the last digit backwards, so short values keep leading zeros: 255 becomes 0000FF.
  // Bits above the lowest 24 are dropped.
  for (int i = 5; i >= 0; --i, C >>= 4) s[static_cast<size_t>(i)] = digits[C & 15];
  return s;
}

// The value of a channel edit: 0..255, -1 while it is empty (on the way to
// a number), -2 for a text that is no such number.
int32_t ChannelValue(const std::string& Text) {
  if (Text.empty()) return -1;
  // Three digits at most keep v under 1000. "007" is 7, while "256" and "0255" are refused.
  if (Text.size() > 3) return -2;
  int32_t v = 0;
  for (char ch : Text) {
    if (ch < '0' || ch > '9') return -2;
    v = v * 10 + (ch - '0');
  }
  return v <= 255 ? v : -2;
}

}  // namespace

// ---- TColorSwatches ---------------------------------------------------------------------

TColorSwatches::TColorSwatches(TComponent* AOwner, int32_t Columns, int32_t Rows)
    : TCustomControl(AOwner), FColumns(std::clamp(Columns, 1, 64)), FRows(std::clamp(Rows, 1, 64)) {
  // The constructor clamps both counts to 1..64, so there is at least one cell and dividing by
  // FColumns or FRows is defined.
  FColors.assign(static_cast<size_t>(FColumns * FRows), clWhite);
  SetTabStop(true);
  SetParentColor(true);
  // Cells of 24 by 20 pixels inside a one-pixel margin; 8 by 6 cells give 194 by 122, the size the
  // colour dialog also sets.
  SetBounds(0, 0, FColumns * 24 + 2, FRows * 20 + 2);
}

TColor TColorSwatches::Colors(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FColors[static_cast<size_t>(Index)];
}

void TColorSwatches::SetColors(int32_t Index, TColor Value) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  if (SetField(FColors[static_cast<size_t>(Index)], Value)) Invalidate();
}

// An index out of range means no selection. OnChange is not called, which lets the dialog set one
// grid from the other's handler without a loop.
void TColorSwatches::SetSelected(int32_t Value) {
  if (Value < 0 || Value >= Count()) Value = -1;
  if (SetField(FSelected, Value)) Invalidate();
}

int32_t TColorSwatches::IndexOf(TColor Value) const {
  // Compares resolved colours, so a system colour matches a cell of the same RGB value. The first
  // of several equal cells is returned.
  const TColor rgb = ColorToRGB(Value);
  for (size_t i = 0; i < FColors.size(); ++i)
    if (ColorToRGB(FColors[i]) == rgb) return static_cast<int32_t>(i);
  return -1;
}

TRect TColorSwatches::CellRect(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return TRect();
  // Cells are whole pixels, at least one, and any remainder stays unused at the right and bottom.
  // With the default size of an 8-column grid, index 10 is column 2, row 1, starting at 49, 21.
  const int32_t cw = std::max(1, (Width() - 2) / FColumns), ch = std::max(1, (Height() - 2) / FRows);
  const int32_t col = Index % FColumns, row = Index / FColumns;
  return TRect(1 + col * cw, 1 + row * ch, 1 + (col + 1) * cw, 1 + (row + 1) * ch);
}

void TColorSwatches::Paint() {
  TCustomControl::Paint();
  TCanvas& c = Canvas();
  for (int32_t i = 0; i < Count(); ++i) {
    const TRect r = CellRect(i);
    const TRect swatch(r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3);
    look::Fill(c, swatch, FColors[static_cast<size_t>(i)]);
    look::DrawBorder(c, swatch, Enabled() ? look::FieldBorder : look::FieldBorderDisabled);
    if (i == FSelected) {
      // Two nested frames fit in the three-pixel gap around the swatch: the mark outside, then a
      // ring in the field colour that separates it from the swatch.
      look::DrawBorder(c, TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1), look::Mark);
      look::DrawBorder(c, TRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2), look::Field);
      if (Focused()) look::DrawFocus(c, r);
    }
  }
}

void TColorSwatches::WMSetFocus() {
  // The focus frame is drawn only while focused, so gaining and losing the focus both need a
  // repaint.
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TColorSwatches::WMKillFocus() {
  Invalidate();
  TCustomControl::WMKillFocus();
}

// The path for mouse and keyboard. It calls OnChange even if the cell was already selected, and
// does so last because the handler may destroy the control.
void TColorSwatches::UserSelect(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FSelected = Index;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TColorSwatches::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Taking the focus and selecting a cell can both run handlers that destroy this control, so the
  // token is checked before members are used again.
  const TAliveToken alive(this);
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    if (!alive) return;
    for (int32_t i = 0; i < Count(); ++i)
      if (CellRect(i).Contains(TPoint{X, Y})) {
        UserSelect(i);
        if (!alive) return;
        break;
      }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TColorSwatches::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  // The inherited handling comes first, so a handler can change or clear Key before the arrows are
  // looked at.
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key < VK_LEFT || Key > VK_DOWN) return;
  // Adding n before the modulo keeps the index from going negative. As n is a multiple of
  // FColumns, vertical moves wrap within a column: with 8 columns and 48 cells, up from 3 gives (3
  // + 48 - 8) % 48 = 43.
  const int32_t at = std::max(0, FSelected), n = Count();
  int32_t next = at;
  switch (Key) {
    case VK_LEFT: next = (at + n - 1) % n; break;
    case VK_RIGHT: next = (at + 1) % n; break;
    case VK_UP: next = (at + n - FColumns) % n; break;
    default: next = (at + FColumns) % n; break;
  }
  // Marks the key as used. With no selection yet, any arrow selects cell 0 instead of moving.
  Key = 0;
  UserSelect(FSelected < 0 ? 0 : next);
}

// ---- TColorDialog ------------------------------------------------------------------------

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

TColor TColorDialog::BasicColor(int32_t Index) {
  // Built once, on the first call: five rows of eight hues from light to dark, then a row of greys
  // from white to black. Index 17 is row 2, column 1: hue 30 at lightness 0.5.
  static const std::array<TColor, 48> colors = [] {
    std::array<TColor, 48> t{};
    const double hues[8] = {0, 30, 60, 120, 180, 240, 270, 300};
    const double lightness[5] = {0.85, 0.7, 0.5, 0.35, 0.2};
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 8; ++col) t[static_cast<size_t>(row * 8 + col)] = Hsl(hues[col], lightness[row]);
    const uint8_t greys[8] = {255, 219, 182, 146, 109, 73, 36, 0};
    for (int col = 0; col < 8; ++col) t[static_cast<size_t>(40 + col)] = RGBToColor(greys[col], greys[col], greys[col]);
    return t;
  }();
  return Index >= 0 && Index < 48 ? colors[static_cast<size_t>(Index)] : clBlack;
}

bool TColorDialog::Execute(TWindowHandle) {
  // Owner of every control created below, so their raw pointers hold while the form lives. The
  // handlers capture locals by reference and must not be called after Execute returns.
  auto form = std::make_unique<TForm>(nullptr);
  form->SetCaption(FTitle);
  form->SetBorderStyle(bsDialog);
  form->SetBoundsRect(detail::CentredOverActiveForm(362, 262));
  auto label = [&](const char* text, TRect bounds) {
    auto* p = new TPanel(form.get());
    p->SetParent(form.get());
    p->SetBevelOuter(bvNone);
    p->SetAlignment(taLeftJustify);
    p->SetParentBackground(true);
    p->SetBoundsRect(bounds);
    p->SetCaption(text);
    return p;
  };
  label("Basic colors:", Rect(6, 6, 200, 24));
  auto* basic = new TColorSwatches(form.get(), 8, 6);
  basic->SetName("BasicColors");
  basic->SetParent(form.get());
  basic->SetBounds(8, 26, 8 * 24 + 2, 6 * 20 + 2);
  for (int32_t i = 0; i < 48; ++i) basic->SetColors(i, BasicColor(i));
  label("Custom colors:", Rect(6, 154, 200, 172));
  auto* custom = new TColorSwatches(form.get(), 8, 2);
  custom->SetName("CustomColors");
  custom->SetParent(form.get());
  custom->SetBounds(8, 174, 8 * 24 + 2, 2 * 20 + 2);
  for (int32_t i = 0; i < 16; ++i) {
    TColor c = clWhite;
    // An entry that does not parse as a colour shows as white.
    if (!ParseHexColor(FCustomColors.Values(std::string("Color") + kSlotNames[i]), c)) c = clWhite;
    custom->SetColors(i, c);
  }
  auto* preview = new TPanel(form.get());
  preview->SetName("Preview");
  preview->SetParent(form.get());
  preview->SetBounds(214, 26, 140, 60);
  preview->SetBevelOuter(bvLowered);
  // The channels as numbers the user may type.
  TEdit* channel[3];
  const char* const channelNames[3] = {"Red", "Green", "Blue"};
  const char* const channelCaptions[3] = {"&Red:", "&Green:", "&Blue:"};
  for (int i = 0; i < 3; ++i) {
    auto* e = new TEdit(form.get());
    e->SetName(channelNames[i]);
    e->SetParent(form.get());
    e->SetBounds(264, 94 + 25 * i, 50, 23);
    e->SetTabStop(true);
    auto* l = new TLabel(form.get());
    l->SetParent(form.get());
    l->SetLeft(214);
    l->SetTop(98 + 25 * i);
    l->SetCaption(channelCaptions[i]);
    // Lets the label's accelerator key move the focus to its edit.
    l->SetFocusControl(e);
    channel[i] = e;
  }
  // The hint line: what a channel refused, left of the buttons.
  auto* hint = new TLabel(form.get());
  hint->SetName("Hint");
  hint->SetParent(form.get());
  hint->SetAutoSize(false);
  hint->SetWordWrap(true);
  hint->SetTransparent(true);
  hint->SetBounds(8, 222, 184, 36);
  auto* add = new TButton(form.get());
  add->SetName("AddCustom");
  add->SetParent(form.get());
  add->SetBounds(214, 174, 140, 25);
  add->SetCaption("&Add to custom colors");
  auto* ok = new TButton(form.get());
  ok->SetName("OK");
  ok->SetParent(form.get());
  ok->SetBounds(198, 228, 75, 25);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = new TButton(form.get());
  cancel->SetName("Cancel");
  cancel->SetParent(form.get());
  cancel->SetBounds(279, 228, 75, 25);
  cancel->SetCaption("Cancel");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);

  // The working colour; FColor itself stays untouched until OK, so cancelling keeps the old one.
  TColor current = FColor;
  int32_t nextSlot = 0;
  // Set while the code itself writes an edit. Without it, filling in the first channel would mix
  // the new value with the two old ones and overwrite current.
  bool showing = false;
  // The last text of each channel that was a number 0..255 (or empty), and
  // its caret: a refused edit returns there.
  std::string good[3];
  int32_t goodCaret[3] = {};
  // The selection before the key being handled: a refused key leaves it.
  int32_t selFrom[3] = {}, selLength[3] = {};
  // Tells a change made by a key, where the selection recorded beforehand is valid, from a paste
  // or a set text, which falls back on goodCaret.
  bool byKey[3] = {};
  const auto tell = [&](const std::string& Text) {
    hint->SetCaption(Text);
    Application().SetHint(Text);
  };
  const auto takes = [&](int i) { return std::string(channelNames[i]) + " takes a number from 0 to 255."; };
  auto show = [&](TColor c) {
    // Keeps the colour as given, even a system colour; only the channels show its resolved RGB
    // parts.
    current = c;
    preview->SetColor(c);
    const TColor rgb = ColorToRGB(c);
    const uint8_t parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
    showing = true;
    for (int i = 0; i < 3; ++i) {
      channel[i]->SetText(std::to_string(parts[i]));
      good[i] = channel[i]->Text();
      goodCaret[i] = channel[i]->SelStart();
    }
    showing = false;
    tell("");
  };
  basic->OnChange = [&](TObject*) {
    // Clears the other grid, so that at most one of them shows a selection.
    custom->SetSelected(-1);
    show(basic->Colors(basic->Selected()));
  };
  custom->OnChange = [&](TObject*) {
    basic->SetSelected(-1);
    show(custom->Colors(custom->Selected()));
  };
  // A channel takes only texts of numbers 0..255 (typed, pasted or set): any
  // other edit is refused aloud, the channel keeps its number, and the hint
  // line says what it takes; the colour follows while the three hold one.
  for (int k = 0; k < 3; ++k)
    channel[k]->OnChange = [&, k](TObject*) {
      if (showing) return;
      TEdit* e = channel[k];
      if (ChannelValue(e->Text()) == -2) {
        showing = true;
        // The text goes back first, because the caret and selection refer to it. Typing 6 after
        // "25" makes "256", which is refused and becomes "25" again.
        e->SetText(good[k]);
        e->SetSelStart(byKey[k] ? selFrom[k] : goodCaret[k]);
        if (byKey[k]) e->SetSelLength(selLength[k]);
        showing = false;
        MessageBeep(MB_OK);
        tell(takes(k));
        return;
      }
      good[k] = e->Text();
      goodCaret[k] = e->SelStart();
      tell("");
      int32_t v[3];
      // An empty channel is accepted as text but ends the update here, so current and the preview
      // keep the last complete colour.
      for (int i = 0; i < 3; ++i)
        if ((v[i] = ChannelValue(channel[i]->Text())) < 0) return;
      current = RGBToColor(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]));
      preview->SetColor(current);
      basic->SetSelected(basic->IndexOf(current));
      // A match among the basic colours takes precedence, leaving the custom grid without a
      // selection.
      custom->SetSelected(basic->Selected() >= 0 ? -1 : custom->IndexOf(current));
    };
  for (int k = 0; k < 3; ++k) {
    // Runs on key down and on key press, before the edit acts on the key, so a held key that
    // repeats is recorded afresh.
    const auto before = [&, k] {
      byKey[k] = true;
      selFrom[k] = channel[k]->SelStart();
      selLength[k] = channel[k]->SelLength();
    };
    channel[k]->OnKeyDown = [before](TObject*, uint16_t&, TShiftState) { before(); };
    channel[k]->OnKeyPress = [before](TObject*, char&) { before(); };
    channel[k]->OnKeyUp = [&, k](TObject*, uint16_t&, TShiftState) { byKey[k] = false; };
  }
  // What OK returns is what the channels show: an empty one keeps it open.
  form->OnCloseQuery = [&](TObject*, bool& CanClose) {
    // Only OK is held back; any other result closes even with an empty channel.
    if (form->ModalResult() != mrOk) return;
    for (int i = 0; i < 3; ++i)
      if (channel[i]->Text().empty()) {
        CanClose = false;
        MessageBeep(MB_OK);
        tell(takes(i));
        if (channel[i]->CanFocus()) channel[i]->SetFocus();
        return;
      }
  };
  add->OnClick = [&](TObject*) {
    // A selected custom slot is overwritten; otherwise slots fill in turn and wrap from 15 to 0.
    // After writing slot 5, the next unselected add goes to slot 6.
    const int32_t slot = custom->Selected() >= 0 ? custom->Selected() : nextSlot;
    nextSlot = (slot + 1) % 16;
    custom->SetColors(slot, current);
  };
  show(FColor);
  // Selects the cell matching the starting colour without raising OnChange; if neither grid has
  // it, both stay unselected.
  if (const int32_t i = basic->IndexOf(FColor); i >= 0)
    basic->SetSelected(i);
  else
    custom->SetSelected(custom->IndexOf(FColor));
  form->SetActiveControl(basic);

  if (OnShow) OnShow(this);
  const TModalResult result = form->ShowModal();
  if (OnClose) OnClose(this);
  // Anything but OK also drops the custom colours added during this run.
  if (result != mrOk) return false;
  FColor = current;
  for (int32_t i = 0; i < 16; ++i) {
    const std::string name = std::string("Color") + kSlotNames[i];
    // The mask keeps the 24 colour bits that fit the six digits.
    const std::string line = name + "=" + HexColor(custom->Colors(i) & 0xFFFFFF);
    const int32_t at = FCustomColors.IndexOfName(name);
    // Replaces an existing entry in place, so other lines in the list and their order are kept.
    if (at >= 0)
      FCustomColors.SetStrings(at, line);
    else
      FCustomColors.Add(line);
  }
  return true;
}

}  // namespace qel
