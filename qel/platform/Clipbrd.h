// The clipboard: an in-process stand-in holding one text and one bitmap.
//
// Threads: process-wide; its methods lock, so any thread may use it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "qel/platform/Graphics.h"

namespace qel {

enum TClipboardFormat : uint8_t { cfText, cfBitmap };

class TClipboard : public TObject {
 public:
  void Clear();
  bool HasFormat(TClipboardFormat Format) const;
  std::string AsText() const;  // empty without text
  void SetAsText(const std::string& Value);
  // Puts a copy of the bitmap on the clipboard (an empty bitmap clears it).
  void Assign(const TBitmap& Bitmap);
  // Copies the clipboard's bitmap into Bitmap; false (Bitmap unchanged) without one.
  bool GetBitmap(TBitmap& Bitmap) const;

 private:
  mutable std::mutex FLock;
  bool FHasText = false;
  std::string FText;
  std::unique_ptr<TBitmap> FBitmap;
};

TClipboard& Clipboard();

}  // namespace qel
