#include "qel/platform/Clipbrd.h"

namespace qel {

void TClipboard::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FHasText = false;
  FText.clear();
  FBitmap.reset();
}

bool TClipboard::HasFormat(TClipboardFormat Format) const {
  std::lock_guard<std::mutex> g(FLock);
  return Format == cfText ? FHasText : FBitmap != nullptr;
}

std::string TClipboard::AsText() const {
  std::lock_guard<std::mutex> g(FLock);
  return FText;
}

void TClipboard::SetAsText(const std::string& Value) {
  std::lock_guard<std::mutex> g(FLock);
  FHasText = true;
  FText = Value;
}

void TClipboard::Assign(const TBitmap& Bitmap) {
  std::unique_ptr<TBitmap> copy;
  if (!Bitmap.Empty()) {
    copy = std::make_unique<TBitmap>();
    copy->CopyFrom(Bitmap);
  }
  std::lock_guard<std::mutex> g(FLock);
  FBitmap = std::move(copy);
}

bool TClipboard::GetBitmap(TBitmap& Bitmap) const {
  std::lock_guard<std::mutex> g(FLock);
  if (!FBitmap) return false;
  Bitmap.Assign(FBitmap.get());
  return true;
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace qel
