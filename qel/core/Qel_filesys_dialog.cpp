// The save dialog TUnivSaveDialog.
#include <algorithm>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/SysUtils.h"

namespace qel {

// Runs a save dialog until it yields an acceptable file name or the user gives up. Execute gets a
// name from the standard dialog or from the OnFileSelect handler, then checks it against the
// forbidden folder and for an existing file, and may start over after either check. Settings such
// as filter, caption and extension are read from the parameter text in FParams, and the chosen
// name stays in FFileName.
TUnivSaveDialog::TUnivSaveDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

// Does not return, and callers rely on that: after a call for a missing value they go on as if the
// value were there.
void TUnivSaveDialog::Fail(std::string_view Reason) const { throw EQELFileSysError(ComponentMessage(this, Reason)); }

std::string TUnivSaveDialog::ExtractParamAsString(std::string_view ParName) const {
  return ScanForXMLAttrib(FParams, LowerCase(ParName));
}

int32_t TUnivSaveDialog::ExtractParamAsInt(std::string_view ParName) const {
  const std::string v = ExtractParamAsString(ParName);
  // A parameter that is present but empty is treated like a missing one.
  if (v.empty()) Fail(std::string(ParName) + " is not specified in property Parameters");
  int32_t pos = 1;
  return ScanDecimal(v, pos);
}

double TUnivSaveDialog::ExtractParamAsDouble(std::string_view ParName) const {
  const std::string v = ExtractParamAsString(ParName);
  if (v.empty()) Fail(std::string(ParName) + " is not specified in property Parameters");
  int32_t pos = 1;
  return ScanFPNum(v, true, 3, pos);
}

bool TUnivSaveDialog::IsForbiddenDir(std::string_view Path) const {
  // A name without a folder part gives an empty path and is not forbidden, nor is anything while
  // FForbiddenDir is empty.
  return !Path.empty() && !FForbiddenDir.empty() && detail::IsSameOrInsideFolder(Path, FForbiddenDir);
}

TModalResult TUnivSaveDialog::ShowStandardDialog() {
  TSaveDialog dlg(this);
  TOpenStringArray parts;
  std::vector<TFileTypeItem> types;
  const std::string filter = ExtractParamAsString("filter");
  if (!filter.empty()) {
    const int32_t n = Tokenize(filter, "|", parts);
    // Labels and masks alternate: "Text|*.txt|All|*.*" gives two types. A last label without a
    // mask is dropped.
    for (int32_t i = 0; i + 1 < n; i += 2) types.push_back({parts[static_cast<size_t>(i)], parts[static_cast<size_t>(i) + 1]});
  }
  dlg.SetFileTypes(std::move(types));
  dlg.SetTitle(ExtractParamAsString("caption"));
  dlg.SetDefaultFolder(ExtractParamAsString("initialdir"));
  dlg.SetFileTypeIndex(FFilterIndex);
  dlg.SetFileName(FFileName);
  dlg.OnTypeChange = [&dlg](TObject*) {
    // The index counts from 1, hence the range test and the -1 below.
    const int32_t i = dlg.FileTypeIndex();
    if (i < 1 || i > static_cast<int32_t>(dlg.FileTypes().size())) return;
    const std::string& mask = dlg.FileTypes()[static_cast<size_t>(i) - 1].FileMask;
    // Drops the leading star and keeps the first mask only: "*.txt;*.text" becomes ".txt;*.text"
    // and then ".txt". For "*.*" the name is left alone.
    std::string ext = mask.substr(std::min<size_t>(1, mask.size()));
    ext = ext.substr(0, ext.find(';'));
    if (ext == ".*") return;
    const std::string name = dlg.TypedName().empty() ? dlg.FileName() : dlg.TypedName();
    if (!name.empty()) dlg.SetTypedName(ChangeFileExt(ExtractFileName(name), ext));
  };
  const bool ok = dlg.Execute(FParentWnd);
  if (!ok && dlg.ExtendedError() != cdErrNone)
    Fail("Error in standard dialog (errnum = $" + Hex(static_cast<int32_t>(dlg.ExtendedError()), 4) + ").");
  // Taken over even after a cancel, so the next showing starts from these values.
  FFileName = dlg.FileName();
  FFilterIndex = dlg.FileTypeIndex();
  const std::string ext = ExtractParamAsString("ext");
  // The dot is added here, so the parameter is written without one.
  if (!ext.empty() && !FFileName.empty()) FFileName = StripExtension(FFileName) + "." + ext;
  return ok ? mrOk : mrCancel;
}

bool TUnivSaveDialog::Execute() {
  for (;;) {
    TModalResult action = mrCancel;
    if (FUseStdDiag) {
      action = ShowStandardDialog();
    } else {
      if (!OnFileSelect) Fail("File select dialog is not assigned");
      OnFileSelect(this, FParams, action, FFileName);
    }
    if (action != mrOk) return false;

    const std::string path = ExtractFilePath(FFileName);
    if (IsForbiddenDir(path)) {
      // Without a handler the answer stays mrYes and the folder is accepted. mrCancel ends the
      // dialog, and replies other than these two ask for a name again.
      TModalResult reply = mrYes;
      if (OnForbiddenDir) OnForbiddenDir(this, path, reply);
      if (reply == mrCancel) return false;
      if (reply != mrYes) continue;
    }

    // With an own select dialog and no OnFileCheck this stays false, so the name is returned
    // without an overwrite question.
    bool exists = false;
    if (FUseStdDiag) {
      exists = FileExists(FFileName);
    } else if (OnFileCheck) {
      OnFileCheck(this, FFileName, exists);
    }
    if (!exists) return true;

    if (!OnOverwrite) Fail("Overwrite dialog is not assigned");
    // A handler that leaves the reply untouched sends the user back to the file selection.
    TModalResult reply = mrNo;
    OnOverwrite(this, FFileName, reply);
    if (reply == mrYes) return true;
    if (reply == mrCancel) return false;
    if (reply != mrNo) Fail("Invalid reply argument from overwrite dialog");
  }
}

}  // namespace qel
