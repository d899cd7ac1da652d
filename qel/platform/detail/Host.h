// The host seam: what the control framework asks of a window system, and what
// it hears back.  Two hosts implement it: the headless one inside qelplatform
// (no windows, an in-process clipboard, sleeping for timers) and the X11 one,
// the module libqelx11.so that qelplatform loads from its own folder when a
// program shows a form on a display.  The module is built against this header
// alone (it links no Qel library), so everything here is plain data and pure
// virtual functions; kHostAbi changes whenever either does.
//
// Threads: the user-interface thread; the X11 host also locks itself, so that
// the clipboard may be used from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::detail {

constexpr int32_t kHostAbi = 8;

// A top-level window of the host; 0 is none.
using THostWindow = uint64_t;

struct THostRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

struct THostWindowSpec {
  std::string Title;        // UTF-8
  int32_t Left = 0, Top = 0;
  int32_t Width = 1, Height = 1;
  int32_t MinWidth = 0, MinHeight = 0;
  int32_t MaxWidth = 0, MaxHeight = 0;  // 0: none
  bool Sizeable = true;
  bool Dialog = false;      // a modal form or a message box
  bool Popup = false;       // no frame, above the others, never the keyboard's
  THostWindow Owner = 0;    // the window a dialog or popup belongs to
};

enum THostEventKind : uint8_t {
  heExpose,       // Area must be shown again
  heMouseDown,    // X, Y: window coordinates; Button 0 left, 1 right, 2 middle
  heMouseUp,
  heMouseMove,
  heWheel,        // WheelDelta: +120 per notch away from the user
  heKeyDown,      // Key: virtual-key code (may be 0); Text: the typed UTF-8
  heKeyUp,
  heFocusIn,
  heFocusOut,
  heEnter,
  heLeave,
  heClose,        // the close button of the frame
  heConfigure,    // Area: the window's new place on the screen
};

// Modifier bits of THostEvent::Shift.
constexpr uint8_t hsShift = 1, hsCtrl = 2, hsAlt = 4;

struct THostEvent {
  THostEventKind Kind = heExpose;
  THostWindow Window = 0;
  int32_t X = 0, Y = 0;
  THostRect Area;
  uint8_t Button = 0;
  uint8_t Shift = 0;
  int32_t WheelDelta = 0;
  uint16_t Key = 0;
  uint32_t Time = 0;        // the server's milliseconds (presses: double clicks)
  char Text[16] = {};       // NUL-terminated
};

// One format offered on the clipboard: a MIME type ("text/plain;charset=utf-8",
// "image/png") and its bytes.
struct THostClip {
  std::string Type;
  std::string Data;
};

class THost {
 public:
  virtual ~THost() = default;
  // True for a host with real windows.
  virtual bool Desktop() const = 0;
  // 0 when the window cannot be made.
  virtual THostWindow CreateWindow(const THostWindowSpec& Spec) = 0;
  // Unknown and destroyed windows are ignored by every call.
  virtual void DestroyWindow(THostWindow W) = 0;
  virtual void ShowWindow(THostWindow W, bool Visible) = 0;
  virtual void SetTitle(THostWindow W, const std::string& Title) = 0;
  virtual void MoveWindow(THostWindow W, int32_t Left, int32_t Top, int32_t Width, int32_t Height) = 0;
  virtual void SetMinSize(THostWindow W, int32_t MinWidth, int32_t MinHeight) = 0;
  virtual void Activate(THostWindow W) = 0;
  // The image a window shows: Width x Height pixels (0x00RRGGBB) in rows of
  // Stride pixels, for the framework to compose into (shared with the X
  // server where it can be, so presenting copies nothing in the program).
  // nullptr for an unknown window.  Valid until the next Image or
  // DestroyWindow of the window; a new size loses the pixels.  Waits until
  // the window has taken what was presented from it before.
  virtual uint32_t* Image(THostWindow W, int32_t Width, int32_t Height, int32_t& Stride) = 0;
  // Shows Area of the window's image; the window shows it at the latest
  // when Wait is called next.
  virtual void Present(THostWindow W, const THostRect& Area) = 0;
  // Cursor: a built-in TCursor value (crArrow, crHourGlass, ...; others show
  // the arrow).
  virtual void SetCursor(THostWindow W, int16_t Cursor) = 0;
  // A cursor of a picture: Width x Height pixels 0xAARRGGBB (straight
  // alpha), the hot spot at (HotX, HotY).  Key names the picture: the host
  // may keep what it made of it under that key.
  virtual void SetCursorPicture(THostWindow W, uint64_t Key, const uint32_t* Pixels, int32_t Width, int32_t Height,
                                int32_t HotX, int32_t HotY) = 0;
  // The top-most of this host's shown windows at a point of the screen,
  // leaving out those in Skip; 0 when there is none, or when a window of
  // another program covers the point above them.
  virtual THostWindow WindowAt(int32_t X, int32_t Y, const std::vector<THostWindow>& Skip) = 0;
  // Waits up to TimeoutMs milliseconds (0: only looks; -1: for ever) for
  // events and appends them.  False when the display is gone (Error says why).
  virtual bool Wait(int32_t TimeoutMs, std::vector<THostEvent>& Events) = 0;
  virtual std::string Error() const = 0;
  virtual void ScreenSize(int32_t& Width, int32_t& Height) = 0;
  virtual void Beep() = 0;
  // The desktop's clipboard: Set offers the formats (replacing what was
  // there), Formats lists what is offered, Get reads one format (false when
  // it is not there, cannot be read in time or is larger than Limit bytes).
  virtual bool ClipboardSet(std::vector<THostClip> Formats) = 0;
  virtual std::vector<std::string> ClipboardFormats() = 0;
  virtual bool ClipboardGet(const std::string& Type, std::string& Data, size_t Limit) = 0;
  // The largest size the window manager lets the user give the window (0:
  // none), beside the smallest of SetMinSize.
  virtual void SetMaxSize(THostWindow W, int32_t MaxWidth, int32_t MaxHeight) = 0;
  // Gives the window the size Width x Height unless the display no longer
  // has it at FromWidth x FromHeight: a size that a form refused is put
  // right only while no newer size has come from outside.
  virtual void CorrectSize(THostWindow W, int32_t FromWidth, int32_t FromHeight, int32_t Width, int32_t Height) = 0;
  // Whether the calling thread's last clipboard read (Formats or Get) went
  // unanswered by the program holding the clipboard: it did not answer
  // within 3 seconds, or did not answer one earlier request of the last 10
  // seconds and still holds the clipboard (then it is not asked again, so a
  // read of several forms waits once).  Meanwhile the windows show again
  // what is uncovered.
  virtual bool ClipboardSilent() = 0;
};

// The module's entry points (extern "C", looked up with dlsym).
using THostAbiFn = int32_t (*)();
// Opens the display (nullptr or "": $DISPLAY); nullptr with the reason in
// Error (ErrorSize bytes with its NUL) when it cannot.
using THostOpenFn = THost* (*)(const char* Display, char* Error, size_t ErrorSize);

}  // namespace qel::detail
