// Common dialogs.  The file-save dialog has no window of its own here: Execute
// hands the dialog to the process-wide SaveDialogDriver, which a host program
// sets to its real dialog and tests set to a script.  Without a driver Execute
// fails with the common-dialog error cdErrDialogFailure.
//
// The colour dialog is a modal form of the library's own controls: 48 basic
// colours and 16 custom colours as grids of swatches, a preview with the
// red, green and blue values, a button that stores the colour in the marked
// custom slot, OK and Cancel.  Like every modal form it runs scripted on the
// headless host (Application().QueueModalScript): the script finds the
// controls by name ("BasicColors", "CustomColors" (TColorSwatches),
// "Preview", "AddCustom", "OK", "Cancel") and clicks them.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner per dialog; SaveDialogDriver is process-wide and unlocked
// (set it before dialogs are shown).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qel/platform/Classes.h"
#include "qel/platform/Controls.h"
#include "qel/platform/StringList.h"

namespace qel {

// An opaque handle of the window that owns a dialog (0: none).
using TWindowHandle = uintptr_t;

// Common-dialog error codes (ExtendedError): 0 none, 0xFFFF the dialog could not
// be created.
constexpr uint32_t cdErrNone = 0;
constexpr uint32_t cdErrDialogFailure = 0xFFFF;

class TCommonDialog : public TComponent {
 public:
  using TComponent::TComponent;
};

// One entry of a dialog's file-type list: "Data files" and "*.dat".
struct TFileTypeItem {
  std::string DisplayName;
  std::string FileMask;
  bool operator==(const TFileTypeItem&) const = default;
};

class TSaveDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;

  const std::vector<TFileTypeItem>& FileTypes() const { return FFileTypes; }
  void SetFileTypes(std::vector<TFileTypeItem> Value) { FFileTypes = std::move(Value); }
  // 1-based index into FileTypes of the type shown and chosen.
  int32_t FileTypeIndex() const { return FFileTypeIndex; }
  void SetFileTypeIndex(int32_t Value) { FFileTypeIndex = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }
  const std::string& DefaultFolder() const { return FDefaultFolder; }
  void SetDefaultFolder(std::string Value) { FDefaultFolder = std::move(Value); }
  // The proposed name before Execute, the chosen one after it.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string Value) { FFileName = std::move(Value); }
  // The text in the dialog's name field while it is shown ("" before the user
  // types; the field starts with FileName).
  const std::string& TypedName() const { return FTypedName; }
  void SetTypedName(std::string Value) { FTypedName = std::move(Value); }

  // Shows the dialog; true when the user chose a name (OK), false for Cancel
  // or a failure (then ExtendedError is not 0).
  bool Execute(TWindowHandle ParentWnd);
  uint32_t ExtendedError() const { return FExtendedError; }

  // For drivers: the user picked another file type (sets FileTypeIndex, then
  // fires OnTypeChange).
  void ChangeFileType(int32_t Index);

  // Fired when the user picks another file type while the dialog is shown.
  TNotifyEvent OnTypeChange;

 private:
  std::vector<TFileTypeItem> FFileTypes;
  int32_t FFileTypeIndex = 1;
  std::string FTitle, FDefaultFolder, FFileName, FTypedName;
  uint32_t FExtendedError = cdErrNone;
};

// Shows a save dialog: returns true for OK (the driver has stored the chosen
// name with SetFileName), false for Cancel; a failure returns false and sets
// ErrorCode.  The dialog's TypedName starts as its FileName.
using TSaveDialogDriver = std::function<bool(TSaveDialog& Dialog, TWindowHandle ParentWnd, uint32_t& ErrorCode)>;
extern TSaveDialogDriver SaveDialogDriver;

// ---- the colour dialog -----------------------------------------------------------------

// A grid of colour swatches, Columns x Rows (each 1..64), all white when new.
// A click or the arrow keys mark a swatch and fire OnChange; the marked one
// is framed, and has the focus rectangle while the grid has the focus.
class TColorSwatches : public TCustomControl {
 public:
  TColorSwatches(TComponent* AOwner, int32_t Columns, int32_t Rows);
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }
  int32_t Count() const { return FColumns * FRows; }
  // EListError "List index out of bounds (<i>)" outside 0..Count-1.
  TColor Colors(int32_t Index) const;
  void SetColors(int32_t Index, TColor Value);
  // The marked swatch, -1 for none; values out of range mark none.
  int32_t Selected() const { return FSelected; }
  void SetSelected(int32_t Value);
  // The first swatch of a colour (compared by RGB), -1 when none has it.
  int32_t IndexOf(TColor Value) const;
  TRect CellRect(int32_t Index) const;
  TNotifyEvent OnChange;  // the user marked a swatch

  void Paint() override;
  uint32_t WMGetDlgCode() override { return DLGC_WANTARROWS; }
  void WMSetFocus() override;
  void WMKillFocus() override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  void UserSelect(int32_t Index);
  int32_t FColumns, FRows;
  std::vector<TColor> FColors;
  int32_t FSelected = -1;
};

class TColorDialog : public TCommonDialog {
 public:
  explicit TColorDialog(TComponent* AOwner);

  // The colour shown first, and the one chosen after OK.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  // The 16 custom colours as "ColorA=BBGGRR" .. "ColorP=BBGGRR": six hex
  // digits of the TColor value (blue first, as stored by the original
  // platform).  Missing or unreadable entries show white; OK writes all 16.
  TStringList& CustomColors() { return FCustomColors; }
  const TStringList& CustomColors() const { return FCustomColors; }
  // The dialog's caption ("Color" when new).
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }

  // Shows the dialog modally, centred over the active form (over the screen
  // without one), as message boxes are; true for OK (Color and CustomColors
  // take the choice), false for Cancel (nothing changes).  The red, green
  // and blue channels take only numbers 0 to 255 (typed, pasted or set);
  // another text is refused with a beep, the channel keeps its number and
  // the hint line under the swatches (and the application's Hint) says what
  // it takes; OK with an empty channel is refused so too.  The colour
  // returned is the one the channels show.
  bool Execute(TWindowHandle ParentWnd = 0);

  // The 48 basic colours: rows of eight hues (red, orange, yellow, green,
  // cyan, blue, violet, magenta) from light to dark, the third row pure
  // (clRed, ..., clLime, clAqua, clBlue, ..., clFuchsia), then eight greys
  // from white to black.
  static TColor BasicColor(int32_t Index);

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 private:
  TColor FColor = clBlack;
  TStringList FCustomColors;
  std::string FTitle = "Color";
};

}  // namespace qel
