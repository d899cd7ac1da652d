#include "qel/platform/Dialogs.h"

namespace qel {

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
  FExtendedError = ok ? cdErrNone : err;
  return ok;
}

void TSaveDialog::ChangeFileType(int32_t Index) {
  FFileTypeIndex = Index;
  if (OnTypeChange) OnTypeChange(this);
}

}  // namespace qel
