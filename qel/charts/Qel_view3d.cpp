/*
 * Each copy of a 3-D plot's picture takes one path: repaint, crop into a new bitmap, then give
 * that to the caller, a file or the clipboard.
 */
#include "qel/charts/Qel_view3d.h"

#include <algorithm>

#include "qel/platform/Clipbrd.h"

namespace qel {

// Without the frame, the 2 pixels inside the edge go.
std::unique_ptr<TBitmap> T3DView::Snapshot(bool IncludeFrame) {
  Paint();
  const int32_t inset = IncludeFrame ? 0 : 2;
  // Never below 1 by 1: a picture 3 pixels wide without its frame would give 3 - 4 = -1.
  auto b = std::make_unique<TBitmap>(std::max(FGrafBmp->Width() - 2 * inset, 1),
                                     std::max(FGrafBmp->Height() - 2 * inset, 1));
  b->Canvas().Draw(-inset, -inset, *FGrafBmp);
  return b;
}

void T3DView::CopyToBMP(const std::string& FName, bool IncludeFrame) { Snapshot(IncludeFrame)->SaveToFile(FName); }

void T3DView::CopyToClipboard(bool IncludeFrame) { Clipboard().Assign(*Snapshot(IncludeFrame)); }

}  // namespace qel
