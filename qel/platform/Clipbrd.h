// The clipboard: one text and one bitmap.  On the desktop host it is the
// desktop's (the CLIPBOARD selection): text is offered and read as UTF-8
// (Latin-1 text of older programs is converted), bitmaps as PNG (PNG, BMP
// and JPEG are read); what was put there last replaces what was there, and
// it stays on offer while the program runs.  On the headless host it is a
// stand-in inside the process that keeps the text and the bitmap apart.
// Beside a text a program may offer the same content in a form of its own
// (SetAsText with a type): programs that know the type read it there, the
// others see the text only; it stays and goes with its text.
//
// Failures: contents that cannot be read (too large: more than 256 MiB, an
// image the decoders refuse, a program that does not answer within 3
// seconds: see NoAnswer) read as empty: AsText gives "", GetBitmap false.
// Threads: process-wide; its methods lock, so any thread may use it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "qel/platform/Graphics.h"

namespace qel {

enum TClipboardFormat : uint8_t { cfText, cfBitmap };

// Text without the UTF-8 byte-order mark (EF BB BF) that some programs put
// at its start.
std::string_view WithoutByteOrderMark(std::string_view Text);

class TClipboard : public TObject {
 public:
  void Clear();
  bool HasFormat(TClipboardFormat Format) const;
  // Empty without text; a byte-order mark at its start is dropped, so every
  // paste sees the text alone.
  std::string AsText() const;
  void SetAsText(const std::string& Value);
  // The text, and Data under Type (a MIME type of the program's own, such as
  // "application/x-qel-ntabed"; not a text or image type).
  void SetAsText(const std::string& Value, const std::string& Type, const std::string& Data);
  // Whether the clipboard holds Type; GetFormat reads it (false, Data
  // unchanged, when it is not there or cannot be read).
  bool HasFormat(const std::string& Type) const;
  bool GetFormat(const std::string& Type, std::string& Data) const;
  // Whether the last read of the calling thread (HasFormat, AsText,
  // GetFormat, GetBitmap) found the desktop's clipboard silent: the program
  // holding it did not hand over what it offers within 3 seconds, or did not
  // a moment before and still holds it (it is then not asked again for 10
  // seconds, so a paste that asks for several forms waits once); the read
  // gave nothing.  While a read waits, the windows show again what is
  // uncovered.  Never on the headless host.
  bool NoAnswer() const;
  // Puts a copy of the bitmap on the clipboard (an empty bitmap clears it).
  void Assign(const TBitmap& Bitmap);
  // Copies the clipboard's bitmap into Bitmap; false (Bitmap unchanged) without one.
  bool GetBitmap(TBitmap& Bitmap) const;

 private:
  mutable std::mutex FLock;
  bool FHasText = false;
  std::string FText;
  std::string FOwnType, FOwnData;  // beside the text
  std::unique_ptr<TBitmap> FBitmap;
};

TClipboard& Clipboard();

// Tells the user, when the last read of the clipboard on this thread got no
// answer (NoAnswer), that "The clipboard did not answer.": a warning beep,
// the application's hint line, and a message box.  True when it told.  The
// pastes of the edits, memos, combo boxes, grids' editors and numeric boxes
// call it.  The user-interface thread only.
bool TellClipboardNoAnswer();

}  // namespace qel
