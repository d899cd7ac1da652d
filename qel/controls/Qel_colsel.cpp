/*
 * Keeps a table of colours, names and edit flags behind a combo box and draws the list items from
 * it. Item i of the list stands for entry i + 1 of the table, and the code converts between the
 * two wherever it meets the combo box. Palette loads and a change of the count rebuild the item
 * list, while a change of one name patches its item in place. Mouse movement records whether the
 * pointer is in the bar area, and the drop-down reads that record to decide whether to offer the
 * colour dialog first.
 */
#include "qel/controls/Qel_colsel.h"

#include <cmath>
#include <memory>

#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Dialogs.h"

namespace qel {

TColSel::TColSel(TComponent* AOwner) : TCustomComboBox(AOwner) {
  // Sorting must stay off: DrawItem finds the colour by item position, so reordered items would
  // show the wrong bars.
  SetSorted(false);
  SetStyle(csOwnerDrawFixed);
  SetItemHeight(16);
  // All 47 entries are filled although 20 are listed at first, so a larger NumColors finds them
  // ready. NameOf is not needed here, as no handler can be attached during construction.
  for (int32_t i = 1; i <= 47; ++i) {
    FColors[i] = PredefinedColors[i - 1];
    FColorNames[i] = ColorToString(FColors[i]);
  }
}

std::string TColSel::NameOf(TColor Color) {
  std::string name = ColorToString(Color);
  if (OnColorNameChange) OnColorNameChange(this, name);
  return name;
}

void TColSel::LoadColorsIntoComboList() {
  TStringList items;
  for (int32_t i = 1; i <= FNumColors; ++i) items.Add(FColorNames[i]);
  SetItems(items);
  SetItemIndex(FSelColorIx - 1);
}

void TColSel::Loaded() {
  TCustomComboBox::Loaded();
  LoadColorsIntoComboList();
}

void TColSel::SetEnabled(bool Value) {
  TCustomComboBox::SetEnabled(Value);
  Refresh();
}

void TColSel::SetColorBarWidth(int32_t Value) {
  if (Value < 0 || Value == FColorBarWidth) return;
  FColorBarWidth = Value;
  Refresh();
}

void TColSel::SetNumColors(int32_t Value) {
  if (Value < 1 || Value > 47) return;
  FNumColors = Value;
  // The old selection may lie beyond the new count, so it goes back to entry 1 before the list is
  // rebuilt.
  FSelColorIx = 1;
  LoadColorsIntoComboList();
}

TColor TColSel::SelColor() const { return FColors[FSelColorIx]; }

void TColSel::SetSelColor(TColor Value) {
  const TColor rgb = ColorToRGB(Value);
  int32_t found = 0;
  for (int32_t i = 1; i <= FNumColors && found == 0; ++i)
    if (ColorToRGB(FColors[i]) == rgb) found = i;
  if (found > 0) {
    FSelColorIx = found;
    SetItemIndex(found - 1);
  } else {
    // The entry keeps Value unconverted, so a system colour stays one; only its name is made from
    // the RGB value.
    FColors[FSelColorIx] = Value;
    SetColorNames(FSelColorIx, NameOf(rgb));
  }
  Refresh();
}

std::string TColSel::SelColorID() const {
  const int32_t i = ItemIndex();
  return i >= 0 && InList(i + 1) ? FColorNames[i + 1] : std::string();
}

TColor TColSel::Colors(int32_t Index) const { return InList(Index) ? FColors[Index] : 0; }

void TColSel::SetColors(int32_t Index, TColor Value) {
  if (!InList(Index)) return;
  FColors[Index] = Value;
  SetColorNames(Index, NameOf(Value));
}

std::string TColSel::ColorNames(int32_t Index) const { return InList(Index) ? FColorNames[Index] : std::string(); }

void TColSel::SetColorNames(int32_t Index, const std::string& Value) {
  if (!InList(Index)) return;
  FColorNames[Index] = Value;
  // The items mirror the names (the keyboard search reads them).
  if (Index - 1 < Items().Count()) {
    // The selection is saved and put back, so it does not depend on what replacing the string does
    // to it.
    const int32_t keep = ItemIndex();
    Items().SetStrings(Index - 1, Value);
    SetItemIndex(keep);
  }
  Refresh();
}

bool TColSel::ColorEditAllowed(int32_t Index) const { return InList(Index) && FIsUserEditable[Index]; }

void TColSel::SetColorEditAllowed(int32_t Index, bool Value) {
  if (!InList(Index)) return;
  FIsUserEditable[Index] = Value;
  Refresh();
}

void TColSel::SetAllColorEditFlags() {
  // The flags belong to positions, not colours: entries beyond NumColors are set too, and a
  // palette load leaves them as they are.
  FIsUserEditable.fill(true);
  Refresh();
}

void TColSel::ResetAllColorEditFlags() {
  FIsUserEditable.fill(false);
  Refresh();
}

void TColSel::LoadPalette(int32_t First, int32_t Count) {
  FSelColorIx = 1;
  FNumColors = Count;
  for (int32_t i = 0; i < Count; ++i) {
    // First counts from 1 and the array from 0. LoadPalette(21, 27) reads elements 20 to 46 into
    // entries 1 to 27; entries above Count keep their former contents.
    FColors[i + 1] = PredefinedColors[First - 1 + i];
    FColorNames[i + 1] = NameOf(FColors[i + 1]);
  }
  LoadColorsIntoComboList();
}

void TColSel::LoadBasicVGAPalette() { LoadPalette(1, 16); }
void TColSel::LoadExtendedPalette() { LoadPalette(1, 20); }
void TColSel::LoadStandardPalette() { LoadPalette(1, 47); }
void TColSel::LoadWindowsSystemPalette() { LoadPalette(21, 27); }

void TColSel::DrawItem(int32_t Index, TRect Rect, TOwnerDrawState /*State*/) {
  const int32_t e = Index + 1;
  if (e < 1 || e > 47) return;
  TCanvas& c = Canvas();
  const TColor brushKeep = c.Brush().Color(), fontKeep = c.Font().Color();
  const bool enabled = Enabled();
  const int32_t L = Rect.Left, T = Rect.Top, B = Rect.Bottom;
  if (FColorBarWidth > 0) {
    c.Brush().SetStyle(bsSolid);
    if (enabled) {
      c.Brush().SetColor(FColors[e]);
    } else {
      c.Pen().SetColor(0xC0C0C0);
      c.Brush().SetColor(0xC0C0C0);
      c.Rectangle(L - 1, T - 1, L + 3 + FColorBarWidth, B + 1);
      c.Pen().SetColor(0x808080);
    }
    c.Rectangle(L + 3, T + 2, L + 3 + FColorBarWidth, B - 2);
    if (FIsUserEditable[e] && FColorBarWidth >= 12 && enabled) {
      const TColor rgb = ColorToRGB(FColors[e]);
      const double r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
      // A brightness from 0 to 255 in which green counts double. Pure red gives 127.5 and gets a
      // white mark; pure green gives about 180.3 and gets a black one.
      const double v = std::sqrt(r * r + 2 * g * g + b * b) / 2;
      c.Pen().SetColor(v <= 180 ? clWhite : clBlack);
      // A closed outline with its right corners cut. It reaches 11 pixels from the left edge,
      // which is why narrow bars go without it.
      const TPoint mark[] = {{L + 5, T + 4},  {L + 5, B - 5},  {L + 8, B - 5}, {L + 11, B - 8},
                             {L + 11, T + 7}, {L + 8, T + 4}, {L + 5, T + 4}};
      c.Polyline(mark);
      c.Pen().SetColor(clBlack);
    }
  }
  if (enabled) {
    c.Font().SetColor(clBlack);
    c.Brush().SetColor(Color());
  } else {
    c.Font().SetColor(0x808080);
    c.Brush().SetColor(0xC0C0C0);
  }
  c.Brush().SetStyle(bsSolid);
  Rect.Left = L + 3 + FColorBarWidth;
  const std::string& name = FColorNames[e];
  c.TextRect(Rect, Rect.Left + 3, T + (B - T - c.TextHeight(name)) / 2, name);
  c.Brush().SetColor(brushKeep);
  c.Font().SetColor(fontKeep);
}

void TColSel::Click() {
  // With no item chosen the index is -1, and the former entry stays selected.
  if (ItemIndex() >= 0) FSelColorIx = ItemIndex() + 1;
  TCustomComboBox::Click();
}

void TColSel::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FMouseAreaCode = X < FColorBarWidth ? 1 : 0;
  TCustomComboBox::MouseMove(Shift, X, Y);
}

void TColSel::DropDown() {
  const int32_t e = ItemIndex() + 1;
  if (FMouseAreaCode == 1 && ItemIndex() >= 0 && InList(e) && FIsUserEditable[e]) {
    // Handlers run while the dialog is open and in OnChange, and may delete this selector, so the
    // token is tested after both before a member is touched.
    TAliveToken alive(this);
    auto dialog = std::make_unique<TColorDialog>(this);
    dialog->SetColor(FColors[e]);
    // The dialog goes with its owner when a handler deletes the selector.
    const bool ok = dialog->Execute();
    if (!alive) return (void)dialog.release();
    if (ok) {
      FColors[e] = dialog->Color();
      if (OnChange) OnChange(this);
      if (!alive) return (void)dialog.release();
      SetColorNames(e, NameOf(ColorToRGB(FColors[e])));
    }
    dialog.reset();
    Refresh();
  }
  TCustomComboBox::DropDown();
}

}  // namespace qel
