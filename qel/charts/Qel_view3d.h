// The base of the two 3-D plots (TPlot3D, TRot3D): the bitmap they paint
// into and the copies of their picture.  Failure values: none; a file that
// cannot be written raises as TBitmap::SaveToFile does.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: main thread only, as every control.
#pragma once

#include <memory>
#include <string>

#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"

namespace qel {

class T3DView : public TCustomControl {
 public:
  explicit T3DView(TComponent* AOwner) : TCustomControl(AOwner), FGrafBmp(std::make_unique<TBitmap>()) {}

  const TBitmap& GrafBmp() const { return *FGrafBmp; }
  // The control's picture, with or without its frame: a new bitmap, a file
  // (BMP or PNG by the name's extension) or the clipboard.
  std::unique_ptr<TBitmap> Snapshot(bool IncludeFrame);
  void CopyToBMP(const std::string& FName, bool IncludeFrame);
  void CopyToClipboard(bool IncludeFrame);

 protected:
  // The whole picture, frame included; Paint brings it up to date.
  std::unique_ptr<TBitmap> FGrafBmp;
};

}  // namespace qel
