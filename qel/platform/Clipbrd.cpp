/*
 * Routes clipboard reads and writes either to the desktop host or, when Desktop() gives nullptr,
 * to the F fields of TClipboard, so nearly every method has a host branch that returns early and a
 * fallback on the fields. FLock guards both the host calls and the fields. Texts pass through
 * WithoutByteOrderMark on reading, not on writing, and pictures go through the PNG encoder and the
 * image decoders on the host branch alone. A paste reads first and then calls
 * TellClipboardNoAnswer on the same thread.
 */
#include "qel/platform/Clipbrd.h"

#include <algorithm>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Desktop.h"

namespace qel {

namespace {

constexpr size_t kClipLimit = size_t{256} << 20;
const std::string kText = "text/plain;charset=utf-8";
// In order of preference: GetBitmap tries them from the left, and Assign offers the first, so that
// entry must stay the format EncodePNG writes.
const char* const kImages[] = {"image/png", "image/bmp", "image/jpeg"};

// The desktop's clipboard, or nullptr on the headless host.
detail::THost* Desktop() {
  detail::THost& host = detail::Host();
  return host.Desktop() ? &host : nullptr;
}

bool Offered(const std::vector<std::string>& Formats, const std::string& Type) {
  return std::find(Formats.begin(), Formats.end(), Type) != Formats.end();
}

}  // namespace

void TClipboard::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    d->ClipboardSet({});
    return;
  }
  FHasText = false;
  FText.clear();
  FOwnType.clear();
  FOwnData.clear();
  FBitmap.reset();
}

bool TClipboard::HasFormat(TClipboardFormat Format) const {
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    const std::vector<std::string> formats = d->ClipboardFormats();
    if (Format == cfText) return Offered(formats, kText);
    return std::any_of(std::begin(kImages), std::end(kImages), [&](const char* t) { return Offered(formats, t); });
  }
  return Format == cfText ? FHasText : FBitmap != nullptr;
}

// The result is a view into the caller's storage and must not outlive it. One mark at most is
// dropped.
std::string_view WithoutByteOrderMark(std::string_view Text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  return Text.starts_with(mark) ? Text.substr(mark.size()) : Text;
}

std::string TClipboard::AsText() const {
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    std::string text;
    // A failed read must give "", whatever the call left in the string.
    if (!d->ClipboardGet(kText, text, kClipLimit)) text.clear();
    // What some programs put first is no character of the text.
    text.erase(0, text.size() - WithoutByteOrderMark(text).size());
    return text;
  }
  return std::string(WithoutByteOrderMark(FText));
}

void TClipboard::SetAsText(const std::string& Value) {
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    d->ClipboardSet({detail::THostClip{kText, Value}});
    return;
  }
  // A flag of its own, since an empty Value still counts as text for HasFormat(cfText).
  FHasText = true;
  FText = Value;
  // The private form belongs to the text just replaced, so it goes too; FBitmap stays.
  FOwnType.clear();
  FOwnData.clear();
}

void TClipboard::SetAsText(const std::string& Value, const std::string& Type, const std::string& Data) {
  // A text or picture type would stand for the text or bitmap themselves.
  const bool own = !Type.empty() && Type.rfind("text/", 0) != 0 && Type.rfind("image/", 0) != 0;
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    std::vector<detail::THostClip> formats{detail::THostClip{kText, Value}};
    if (own) formats.push_back(detail::THostClip{Type, Data});
    d->ClipboardSet(std::move(formats));
    return;
  }
  FHasText = true;
  FText = Value;
  FOwnType = own ? Type : std::string();
  FOwnData = own ? Data : std::string();
}

bool TClipboard::HasFormat(const std::string& Type) const {
  // An empty FOwnType means no private form, so an empty Type would otherwise match it.
  if (Type.empty()) return false;
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) return Offered(d->ClipboardFormats(), Type);
  return Type == FOwnType;
}

bool TClipboard::GetFormat(const std::string& Type, std::string& Data) const {
  if (Type.empty()) return false;
  std::lock_guard<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    // Read into a local so that Data keeps its value when the read fails.
    std::string data;
    if (!d->ClipboardGet(Type, data, kClipLimit)) return false;
    Data = std::move(data);
    return true;
  }
  if (Type != FOwnType) return false;
  Data = FOwnData;
  return true;
}

void TClipboard::Assign(const TBitmap& Bitmap) {
  if (detail::THost* d = Desktop()) {
    std::vector<detail::THostClip> formats;
    if (!Bitmap.Empty()) {
      // Encoded before the lock is taken, so other threads do not wait for it.
      const std::vector<uint8_t> png = EncodePNG(Bitmap);
      formats.push_back({kImages[0], std::string(png.begin(), png.end())});
    }
    std::lock_guard<std::mutex> g(FLock);
    d->ClipboardSet(std::move(formats));
    return;
  }
  std::unique_ptr<TBitmap> copy;
  if (!Bitmap.Empty()) {
    copy = std::make_unique<TBitmap>();
    copy->CopyFrom(Bitmap);
  }
  std::lock_guard<std::mutex> g(FLock);
  // A null copy, from an empty bitmap, removes the stored one.
  FBitmap = std::move(copy);
}

bool TClipboard::GetBitmap(TBitmap& Bitmap) const {
  std::unique_lock<std::mutex> g(FLock);
  if (detail::THost* d = Desktop()) {
    const std::vector<std::string> formats = d->ClipboardFormats();
    for (const char* type : kImages) {
      std::string data;
      // An offered type that cannot be fetched gives way to the next one; one that is fetched but
      // fails to decode ends the search.
      if (!Offered(formats, type) || !d->ClipboardGet(type, data, kClipLimit)) continue;
      // data is a private copy by now, so decoding needs no lock.
      g.unlock();
      // Decoded aside, so an exception halfway leaves Bitmap untouched.
      TBitmap picture;
      try {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        DecodeImage({bytes, data.size()}, SniffImageKind({bytes, data.size()}), picture);
      } catch (const Exception&) {
        return false;  // damaged or too large: refused
      }
      Bitmap.Assign(&picture);
      return true;
    }
    return false;
  }
  if (!FBitmap) return false;
  Bitmap.Assign(FBitmap.get());
  return true;
}

bool TClipboard::NoAnswer() const {
  detail::THost* d = Desktop();
  return d && d->ClipboardSilent();
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

bool TellClipboardNoAnswer() {
  if (!Clipboard().NoAnswer()) return false;
  const std::string text = "The clipboard did not answer.";
  MessageBeep(MB_ICONWARNING);
  Application().SetHint(text);
  MessageDlg(text, mtWarning, {mbOK});
  return true;
}

}  // namespace qel
