// Common dialogs.  The file-save dialog has no window of its own here: Execute
// hands the dialog to the process-wide SaveDialogDriver, which a host program
// sets to its real dialog and tests set to a script.  Without a driver Execute
// fails with the common-dialog error cdErrDialogFailure.
//
// Threads: one owner per dialog; SaveDialogDriver is process-wide and unlocked
// (set it before dialogs are shown).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qel/platform/Classes.h"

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

}  // namespace qel
