// The grid's in-place editing.
#include "qel/platform/Grids.h"

namespace qel {

bool TCustomGrid::CanEditShow() {
  return FOptions.Contains(goEditing) && !FOptions.Contains(goRowSelect) &&
         (FEditorMode || FOptions.Contains(goAlwaysShowEditor)) && FCurrent.X >= FFixedCols &&
         FCurrent.Y >= FFixedRows && FCurrent.X < ColCount() && FCurrent.Y < RowCount() &&
         !ComponentState().Contains(csDesigning);
}
bool TCustomGrid::CanEditModify() { return true; }
bool TCustomGrid::CanEditAcceptKey(char) { return true; }
std::string TCustomGrid::GetEditText(int32_t, int32_t) { return std::string(); }
void TCustomGrid::SetEditText(int32_t, int32_t, const std::string&) {}
TEditStyle TCustomGrid::GetEditStyle(int32_t, int32_t) { return esSimple; }
TInplaceEdit* TCustomGrid::CreateEditor() { return nullptr; }

void TCustomGrid::SetEditorMode(bool Value) {
  if (Value)
    ShowEditor();
  else
    HideEditor();
}

void TCustomGrid::ShowEditor() {
  FEditorMode = true;
  UpdateEditor();
}

void TCustomGrid::HideEditor() {
  FEditorMode = false;
  UpdateEditor();
}

void TCustomGrid::InvalidateEditor() {}
void TCustomGrid::UpdateEditor() {}
bool TCustomGrid::EditorShowing() const { return false; }
void TCustomGrid::ShowEditorChar(char) { ShowEditor(); }

}  // namespace qel
