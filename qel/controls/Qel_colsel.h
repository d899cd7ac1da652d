// The colour selector: an owner-drawn combo box listing up to 47 colours, each
// drawn as a colour bar followed by its name, taken from PredefinedColors in
// one of four palettes.  Entries marked editable carry a mark on their bar; a
// press on the bar of the chosen editable entry opens the colour dialog, and
// a colour confirmed there replaces the entry.
//
// Entries are numbered 1..47; the list shows entries 1..NumColors.  The name
// of a colour is ColorToString of it (an identifier such as "clRed", else
// "$" and eight hexadecimal digits), passed through OnColorNameChange before
// it is stored.  Colours are compared by their RGB value (ColorToRGB), so a
// system colour matches a listed colour of the same value.
//
// Units: pixels.  Failures: nothing raises; indices outside 1..NumColors read
// 0, "" or false and are ignored when written; NumColors outside 1..47 and a
// negative ColorBarWidth are ignored.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "qel/platform/StdCtrls.h"

namespace qel {

using TOnColorNameChangeEvent = std::function<void(TObject* Sender, std::string& ColorName)>;

class TColSel : public TCustomComboBox {
 public:
  // 20 entries of PredefinedColors with their names, bar 30 pixels wide,
  // entry 1 selected, nothing editable; the list is filled on Loaded, a
  // palette load or a change of NumColors.
  explicit TColSel(TComponent* AOwner);

  // Stores the state, then refreshes.
  void SetEnabled(bool Value) override;

  int32_t ColorBarWidth() const { return FColorBarWidth; }
  void SetColorBarWidth(int32_t Value);
  // 1..47; a new count selects entry 1 and refills the list.
  int32_t NumColors() const { return FNumColors; }
  void SetNumColors(int32_t Value);
  // Read: the colour of the selected entry.  Write: the first listed entry of
  // the same RGB value is selected; without one the selected entry takes the
  // colour and the name of its RGB value.
  TColor SelColor() const;
  void SetSelColor(TColor Value);
  // The name of the selected item ("" when none is selected).
  std::string SelColorID() const;
  // The entry takes the colour and its name (without RGB conversion).
  TColor Colors(int32_t Index) const;
  void SetColors(int32_t Index, TColor Value);
  // The name shown in the list and given by SelColorID; stored as given.
  std::string ColorNames(int32_t Index) const;
  void SetColorNames(int32_t Index, const std::string& Value);
  bool ColorEditAllowed(int32_t Index) const;
  void SetColorEditAllowed(int32_t Index, bool Value);
  void SetAllColorEditFlags();
  void ResetAllColorEditFlags();

  // Entry 1 selected; NumColors and the first entries set from
  // PredefinedColors: 1..16 (basic), 1..20 (extended), 1..47 (standard),
  // 21..47 (the 27 system and special colours).
  void LoadBasicVGAPalette();
  void LoadExtendedPalette();
  void LoadStandardPalette();
  void LoadWindowsSystemPalette();

  // 1 while the mouse is over the colour bars, else 0.
  int32_t MouseAreaCode() const { return FMouseAreaCode; }

  TOnColorNameChangeEvent OnColorNameChange;

 protected:
  void Loaded() override;
  void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State) override;
  void Click() override;
  void DropDown() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  std::string NameOf(TColor Color);
  void LoadColorsIntoComboList();
  void LoadPalette(int32_t First, int32_t Count);
  bool InList(int32_t Index) const { return Index >= 1 && Index <= FNumColors; }

  int32_t FColorBarWidth = 30;
  int32_t FSelColorIx = 1;
  int32_t FNumColors = 20;
  int32_t FMouseAreaCode = 0;
  std::array<TColor, 48> FColors{};  // entries 1..47
  std::array<std::string, 48> FColorNames;
  std::array<bool, 48> FIsUserEditable{};
};

}  // namespace qel
