// The X11 host (libqelx11.so): top-level windows through xcb, presenting
// through MIT-SHM (plain PutImage where shared memory cannot be attached, as
// on a remote display), keys through xkbcommon's view of the keyboard
// layout, the cursor font's shapes, and the CLIPBOARD selection with the
// INCR protocol for large contents.  qelplatform loads it with dlopen; it
// links no Qel library and sees the framework only through detail/Host.h.
//
// A connection that fails is never fatal here: every call on it returns at
// once and Wait reports it, so the program ends with a clear error instead of
// hanging.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// xkb.h names a field "explicit"; C++ reads that as the keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel/platform/detail/Host.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/platform/x11/X11Keys.h"

namespace qel::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Deletes through free(), because xcb hands out replies, errors and events as malloc memory that
// the caller must release. Wrapped in XPtr, a reply is freed on each early return, and a null
// reply is simply an empty pointer.
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter<T>>;

// TCursor values (Controls.h) and the cursor font's glyphs.
int CursorGlyph(int16_t Cursor) {
  // The numbers are glyph indices of the standard cursor font, where each shape sits at an even
  // index and its mask at the next one; CursorId relies on that pairing when it passes glyph + 1.
  // Several cursor values may share a glyph: -11, -17 and -19 all give 150.
  switch (Cursor) {
    case -3: return 34;    // crCross: crosshair
    case -4: return 152;   // crIBeam: xterm
    case -6: return 136;   // crSizeNESW: top_right_corner
    case -7: return 116;   // crSizeNS: sb_v_double_arrow
    case -8: return 134;   // crSizeNWSE: top_left_corner
    case -9: return 108;   // crSizeWE: sb_h_double_arrow
    case -10: return 114;  // crUpArrow: sb_up_arrow
    case -11: return 150;  // crHourGlass: watch
    case -12: return 68;   // crDrag
    case -13: return 24;   // crNoDrop: circle
    case -14: return 108;  // crHSplit
    case -15: return 116;  // crVSplit
    case -16: return 68;   // crMultiDrag
    case -17: return 150;  // crSQLWait
    case -18: return 24;   // crNo
    case -19: return 150;  // crAppStart
    case -20: return 92;   // crHelp: question_arrow
    case -21: return 60;   // crHandPoint: hand2
    case -22: return 52;   // crSizeAll: fleur
    default: return 68;    // crDefault, crArrow and named cursors: left_ptr
  }
}

// A window's image: a shared-memory segment the server reads from (Id not
// 0), else memory of the program sent in requests.  Busy until the server
// answered Done, after the last put from it.
struct Image {
  // Pixels are 32-bit words in rows of Width without padding. Addr counts only while Id is not 0,
  // and Plain is filled only when no segment could be attached, so exactly one of them holds the
  // picture of a sized image.
  int32_t Width = 0, Height = 0;
  xcb_shm_seg_t Id = 0;
  void* Addr = nullptr;
  std::vector<uint32_t> Plain;
  bool Busy = false;
  xcb_get_input_focus_cookie_t Done{};
};

// What the host last asked for or heard from the server about one window. Handle compares each
// ConfigureNotify with Left, Top, Width and Height to drop echoes, so a method that resizes the
// window must store the new values here. A MaxWidth or MaxHeight of 0 means no limit.
struct Window {
  int32_t Width = 0, Height = 0;
  int32_t MinWidth = 0, MinHeight = 0;
  int32_t MaxWidth = 0, MaxHeight = 0;
  int32_t Left = 0, Top = 0;
  bool Sizeable = true;
  int16_t Cursor = 0;
  Image Img;
};

// A large clipboard content handed out in pieces (INCR).
struct Transfer {
  xcb_window_t Requestor = 0;
  xcb_atom_t Property = 0, Type = 0;
  std::shared_ptr<const std::string> Data;
  // Bytes of Data already written to the requestor's property. Data is shared, so the transfer
  // goes on with the old bytes even when the clipboard gets new contents meanwhile, and Last lets
  // DropStaleTransfers end one whose requestor stopped asking.
  size_t Offset = 0;
  Clock::time_point Last;
};

// Indices into both FAtoms and kAtomNames. The order here must match the order of the names below,
// and aCount must stay last because it sizes both arrays.
enum AtomId {
  aWM_PROTOCOLS, aWM_DELETE_WINDOW, a_NET_WM_NAME, aUTF8_STRING, a_NET_WM_WINDOW_TYPE,
  a_NET_WM_WINDOW_TYPE_DIALOG, a_NET_WM_WINDOW_TYPE_NORMAL, a_NET_WM_STATE, a_NET_WM_STATE_MODAL,
  a_NET_ACTIVE_WINDOW, a_NET_SUPPORTING_WM_CHECK, a_NET_WM_PID, aCLIPBOARD, aTARGETS, aTIMESTAMP, aINCR,
  aTEXT, aTEXT_PLAIN_UTF8, aTEXT_PLAIN, aIMAGE_PNG, aIMAGE_BMP, aIMAGE_JPEG, aQEL_SELECTION, aQEL_TIME,
  aCount
};
const char* const kAtomNames[aCount] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_MODAL",
    "_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_PID", "CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR",
    "TEXT", "text/plain;charset=utf-8", "text/plain", "image/png", "image/bmp", "image/jpeg", "QEL_SELECTION",
    "QEL_TIME"};

// The name under which text is kept in FOffered, whatever X target it is asked by. DataFor, Serve,
// ClipboardGet and ClipboardFormats translate between this one name and the X targets for text.
const std::string kTextType = "text/plain;charset=utf-8";

// A Latin-1 byte is its own code point, so bytes below 0x80 are copied and the others become two
// bytes. The result is at most twice as long as the input, which ClipboardGet relies on for its
// limit.
std::string Latin1ToUtf8(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (unsigned char c : S) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // For 0xE9 the lead byte is 0xC0 | 3 = 0xC3 and the next one is 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 to Latin-1; characters beyond it become '?'.
std::string Utf8ToLatin1(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size();) {
    const auto c = static_cast<unsigned char>(S[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length follows from the lead byte, so a character outside Latin-1 yields a single '?'
    // and not one per byte: the three bytes E2 82 AC become one '?'.
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // Only the lead bytes C2 and C3 reach code points 0x80 to 0xFF. C3 A9 gives (3 << 6) | 0x29 =
    // 0xE9. The bound on i + 1 keeps a string cut after its lead byte from being read past the
    // end; that byte becomes '?'.
    if (c >= 0xC2 && c <= 0xC3 && i + 1 < S.size())
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(S[i + 1]) & 0x3F));
    else
      out += '?';
    i += n;
  }
  return out;
}

// One connection shared by all threads of the program. Public calls that talk to the server take
// FLock through TCall, and private methods expect it to be held already. Events reach Handle,
// which updates the window table and the clipboard state and queues what the program must hear in
// FPending; Wait hands that queue over. Calls that wait for the clipboard handle events too, so
// FPending may fill outside Wait.
class TX11Host final : public THost {
 public:
  ~TX11Host() override { Close(); }

  // Connects and prepares everything the other methods assume: screen, atoms, hidden window,
  // graphics context, cursor font, shared memory and keyboard. On false, Error says why and what
  // was already opened stays in the fields, for the destructor to release through Close.
  bool Open(const char* Display, std::string& Error) {
    const TCancelHeld held;
    // Non-blocking, because Wait reads it after each sleep whether or not it was rung; a blocking
    // read would hang there when poll returned for the socket or the timeout.
    FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWake < 0) {
      Error = "no event descriptor is left to wait with";
      return false;
    }
    int screenNumber = 0;
    FConn = xcb_connect(Display && *Display ? Display : nullptr, &screenNumber);
    if (!FConn || xcb_connection_has_error(FConn)) {
      Error = "the X server does not answer";
      return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(FConn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // The server lists its screens in order; the loop steps to the one named in the display
    // string. If the list ends first, it.rem is 0 and opening fails below.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      Error = "the screen does not exist";
      return false;
    }
    FScreen = it.data;
    if (!CheckVisual(setup, Error)) return false;
    InternAtoms();
    // xcb counts the maximum length in units of 4 bytes, hence the factor. PresentLocked and Chunk
    // cut their data to fit this size, since a longer request closes the connection.
    FMaxRequestBytes = static_cast<size_t>(xcb_get_maximum_request_length(FConn)) * 4;
    // A hidden window owns the clipboard and receives what others send.
    FHidden = xcb_generate_id(FConn);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped. It needs property events for two things: ServerTime reads the
    // server's clock from one, and Convert learns from them that the next piece of a large content
    // has arrived.
    xcb_create_window(FConn, XCB_COPY_FROM_PARENT, FHidden, FScreen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    FGC = xcb_generate_id(FConn);
    xcb_create_gc(FConn, FGC, FScreen->root, 0, nullptr);
    FCursorFont = xcb_generate_id(FConn);
    xcb_open_font(FConn, FCursorFont, 6, "cursor");
    // This and SetupKeyboard may fail quietly. Without shared memory pictures go out in plain
    // requests; without the keyboard extension HandleKey drops key events, but the host still
    // opens.
    SetupShm();
    SetupKeyboard();
    xcb_flush(FConn);
    if (xcb_connection_has_error(FConn)) {
      Error = "the connection failed while it was set up";
      return false;
    }
    return true;
  }

  bool Desktop() const override { return true; }

  // Creates the window unmapped; ShowWindow makes it appear. All properties a window manager reads
  // when it takes over a window are set before that. Returns 0 when the connection is broken.
  THostWindow CreateWindow(const THostWindowSpec& Spec) override {
    TCall g(*this);
    if (Broken()) return 0;
    const xcb_window_t w = xcb_generate_id(FConn);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
                            XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                            XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                            XCB_EVENT_MASK_FOCUS_CHANGE;
    // No background: the window shows what was presented, never a flash of
    // another colour; NorthWest gravity keeps it while the frame grows.  A
    // popup goes past the window manager: no frame, above the others.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_GRAVITY_NORTH_WEST, Spec.Popup ? 1u : 0u, events};
    // X carries sizes in 16 bits and refuses a window of width or height 0, so both are brought
    // into 1 to 32767 before the casts below.
    const int32_t width = std::clamp(Spec.Width, 1, 32767), height = std::clamp(Spec.Height, 1, 32767);
    // The values must stand in the order of their mask bits, from lowest to highest: background,
    // gravity, override-redirect, event mask. Adding an attribute means inserting its value at the
    // matching place.
    xcb_create_window(FConn, XCB_COPY_FROM_PARENT, w, FScreen->root, static_cast<int16_t>(std::clamp(Spec.Left, -32768, 32767)),
                      static_cast<int16_t>(std::clamp(Spec.Top, -32768, 32767)), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, FScreen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    Window& win = FWindows[w];
    win.Width = width;
    win.Height = height;
    win.Left = Spec.Left;
    win.Top = Spec.Top;
    win.MinWidth = Spec.MinWidth;
    win.MinHeight = Spec.MinHeight;
    win.MaxWidth = Spec.MaxWidth;
    win.MaxHeight = Spec.MaxHeight;
    win.Sizeable = Spec.Sizeable;
    PutTitle(w, Spec.Title);
    const xcb_atom_t protocols[] = {FAtoms[aWM_DELETE_WINDOW]};
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, FAtoms[aWM_PROTOCOLS], XCB_ATOM_ATOM, 32, 1, protocols);
    static const char wmClass[] = "qel\0Qel";
    // The property holds two strings, instance and class, each with its closing zero. sizeof
    // counts the inner zero and the final one, so 8 bytes go out; strlen would stop after the
    // first name.
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, FAtoms[a_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_atom_t type = FAtoms[Spec.Dialog ? a_NET_WM_WINDOW_TYPE_DIALOG : a_NET_WM_WINDOW_TYPE_NORMAL];
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, FAtoms[a_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1, &type);
    if (Spec.Dialog) {
      const xcb_atom_t state = FAtoms[a_NET_WM_STATE_MODAL];
      xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, FAtoms[a_NET_WM_STATE], XCB_ATOM_ATOM, 32, 1, &state);
    }
    // Only a window of this host that still exists is named as owner; for any other value the
    // window is created without the transient hint.
    if (Spec.Owner && FWindows.count(static_cast<xcb_window_t>(Spec.Owner))) {
      const auto owner = static_cast<xcb_window_t>(Spec.Owner);
      xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                          &owner);
    }
    PutSizeHints(w, win);
    xcb_flush(FConn);
    return w;
  }

  // Unknown windows are ignored, which also covers one that another client destroyed and Handle
  // already removed.
  void DestroyWindow(THostWindow W) override {
    TCall g(*this);
    auto it = FWindows.find(static_cast<xcb_window_t>(W));
    if (it == FWindows.end()) return;
    FreeImage(it->second.Img);
    // Once the entry is gone, Add refuses events still on their way for this window, so the
    // program hears nothing more of it, and the DestroyNotify caused below is not reported as a
    // close.
    FWindows.erase(it);
    if (Broken()) return;
    xcb_destroy_window(FConn, static_cast<xcb_window_t>(W));
    xcb_flush(FConn);
  }

  void ShowWindow(THostWindow W, bool Visible) override {
    TCall g(*this);
    if (!Known(W)) return;
    if (Visible)
      xcb_map_window(FConn, static_cast<xcb_window_t>(W));
    else
      xcb_unmap_window(FConn, static_cast<xcb_window_t>(W));
    xcb_flush(FConn);
  }

  void SetTitle(THostWindow W, const std::string& Title) override {
    TCall g(*this);
    if (!Known(W)) return;
    PutTitle(static_cast<xcb_window_t>(W), Title);
    xcb_flush(FConn);
  }

  // Sets position and size together. Since the new values are stored first, the server's
  // ConfigureNotify with the same values is recognised as an echo and yields no heConfigure event.
  void MoveWindow(THostWindow W, int32_t Left, int32_t Top, int32_t Width, int32_t Height) override {
    TCall g(*this);
    if (!Known(W)) return;
    // Known has checked that the entry exists, so operator[] does not insert one here.
    Window& win = FWindows[static_cast<xcb_window_t>(W)];
    Width = std::clamp(Width, 1, 32767);
    Height = std::clamp(Height, 1, 32767);
    if (win.Left == Left && win.Top == Top && win.Width == Width && win.Height == Height) return;
    win.Left = Left;
    win.Top = Top;
    win.Width = Width;
    win.Height = Height;
    const uint32_t values[] = {static_cast<uint32_t>(std::clamp(Left, -32768, 32767)),
                               static_cast<uint32_t>(std::clamp(Top, -32768, 32767)), static_cast<uint32_t>(Width),
                               static_cast<uint32_t>(Height)};
    xcb_configure_window(FConn, static_cast<xcb_window_t>(W),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // The hints repeat the current size, and for a window that is not sizeable they also give it
    // as minimum and maximum. Left at the old size, they would tell the window manager to hold the
    // window there.
    PutSizeHints(static_cast<xcb_window_t>(W), win);
    xcb_flush(FConn);
  }

  void SetMinSize(THostWindow W, int32_t MinWidth, int32_t MinHeight) override {
    TCall g(*this);
    if (!Known(W)) return;
    Window& win = FWindows[static_cast<xcb_window_t>(W)];
    if (win.MinWidth == MinWidth && win.MinHeight == MinHeight) return;
    win.MinWidth = MinWidth;
    win.MinHeight = MinHeight;
    PutSizeHints(static_cast<xcb_window_t>(W), win);
    xcb_flush(FConn);
  }

  void SetMaxSize(THostWindow W, int32_t MaxWidth, int32_t MaxHeight) override {
    TCall g(*this);
    if (!Known(W)) return;
    Window& win = FWindows[static_cast<xcb_window_t>(W)];
    if (win.MaxWidth == MaxWidth && win.MaxHeight == MaxHeight) return;
    win.MaxWidth = MaxWidth;
    win.MaxHeight = MaxHeight;
    PutSizeHints(static_cast<xcb_window_t>(W), win);
    xcb_flush(FConn);
  }

  // Changes the size only if the window still has the size the caller judged, FromWidth by
  // FromHeight. If it was resized again in between, nothing happens here, and the newer size
  // reaches the program as its own event.
  void CorrectSize(THostWindow W, int32_t FromWidth, int32_t FromHeight, int32_t Width, int32_t Height) override {
    TCall g(*this);
    if (!Known(W)) return;
    const auto w = static_cast<xcb_window_t>(W);
    // Held, the server takes no other client's request between the look at
    // the window and its change.
    xcb_grab_server(FConn);
    XPtr<xcb_get_geometry_reply_t> now(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr));
    if (now && now->width == FromWidth && now->height == FromHeight) {
      Window& win = FWindows[w];
      // Stored before the request, so that the answering ConfigureNotify counts as an echo, as in
      // MoveWindow.
      win.Width = std::clamp(Width, 1, 32767);
      win.Height = std::clamp(Height, 1, 32767);
      const uint32_t size[] = {static_cast<uint32_t>(win.Width), static_cast<uint32_t>(win.Height)};
      xcb_configure_window(FConn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    // Must run on both paths, changed or not: while the grab lasts, the server serves no other
    // client.
    xcb_ungrab_server(FConn);
    xcb_flush(FConn);
  }

  void Activate(THostWindow W) override {
    TCall g(*this);
    if (!Known(W)) return;
    const auto w = static_cast<xcb_window_t>(W);
    if (WindowManagerRunning()) {
      // The window manager decides; ask it as a pager would.
      xcb_client_message_event_t ev{};
      ev.response_type = XCB_CLIENT_MESSAGE;
      ev.format = 32;
      ev.window = w;
      ev.type = FAtoms[a_NET_ACTIVE_WINDOW];
      // The source of the request: 1 stands for an ordinary application.
      ev.data.data32[0] = 1;
      xcb_send_event(FConn, 0, FScreen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&ev));
    } else {
      // Without a window manager nobody would act on the message, so the focus is set directly.
      // Should the window vanish, the focus falls back to its parent.
      xcb_set_input_focus(FConn, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    }
    xcb_flush(FConn);
  }

  // Gives the program the pixels to draw into, with Stride counted in pixels. The same size
  // returns the same memory with its old contents; another size replaces it, so an earlier pointer
  // must not be kept across such a call or DestroyWindow.
  uint32_t* Image(THostWindow W, int32_t Width, int32_t Height, int32_t& Stride) override {
    TCall g(*this);
    if (!Known(W) || Width <= 0 || Height <= 0) return nullptr;
    // Inside this class the method Image hides the type of the same name, hence the word struct
    // here and in the other methods.
    struct Image& img = FWindows[static_cast<xcb_window_t>(W)].Img;
    // The server may still be copying from the segment after the last Present. Without this wait
    // the program would draw into a picture that is being read, and a half-drawn frame could
    // appear.
    Finish(img);
    if (img.Width != Width || img.Height != Height) {
      FreeImage(img);
      img.Width = Width;
      img.Height = Height;
      // A failed attach clears FShm, so later images go to plain memory at once and do not try
      // again.
      if (!FShm || !AttachSegment(img)) img.Plain.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
    }
    Stride = Width;
    return img.Id ? static_cast<uint32_t*>(img.Addr) : img.Plain.data();
  }

  void Present(THostWindow W, const THostRect& Area) override {
    TCall g(*this);
    PresentLocked(W, Area);
  }

  // Present, with the lock held.
  void PresentLocked(THostWindow W, const THostRect& Area) {
    if (!Known(W)) return;
    const auto w = static_cast<xcb_window_t>(W);
    struct Image& img = FWindows[w].Img;
    // The area is cut to the image, not to the window, since the pixels come from there. An area
    // wholly outside, or a window whose image was never requested, leaves x0 >= x1 or y0 >= y1 and
    // nothing is sent.
    const int32_t x0 = std::max(Area.Left, 0), y0 = std::max(Area.Top, 0);
    const int32_t x1 = std::min(Area.Right, img.Width), y1 = std::min(Area.Bottom, img.Height);
    if (x0 >= x1 || y0 >= y1) return;
    if (img.Id) {
      // The server copies straight from the shared image while the program
      // goes on; the image is the program's again once the server answered.
      xcb_shm_put_image(FConn, w, FGC, static_cast<uint16_t>(img.Width), static_cast<uint16_t>(img.Height),
                        static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1 - x0),
                        static_cast<uint16_t>(y1 - y0), static_cast<int16_t>(x0), static_cast<int16_t>(y0), FDepth,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, img.Id, 0);
      // The request is made for its answer alone: the server takes a client's requests in order,
      // so the reply to this one proves that the put before it is done. Finish collects the reply
      // later, and Present need not wait.
      img.Done = xcb_get_input_focus(FConn);
      img.Busy = true;
      xcb_flush(FConn);
      return;
    }
    // Plain requests, as many rows as fit in one.
    const auto aw = static_cast<size_t>(x1 - x0);
    const size_t rowBytes = aw * 4;
    // The 64 bytes leave room for the request's header. With a limit of 262144 bytes and an area
    // 800 pixels wide, a row takes 3200 bytes and 262080 / 3200 gives 81 rows, so 600 rows go out
    // in 8 requests. The maximum with 1 keeps the loop moving.
    const size_t rowsPerRequest = std::max<size_t>(1, (FMaxRequestBytes - 64) / rowBytes);
    std::vector<uint32_t> chunk;
    for (int32_t y = y0; y < y1;) {
      const auto rows = static_cast<int32_t>(std::min<size_t>(rowsPerRequest, static_cast<size_t>(y1 - y)));
      chunk.resize(aw * static_cast<size_t>(rows));
      // The rows of the area lie img.Width pixels apart in the image but must be adjacent in the
      // request, so they are copied together first.
      for (int32_t r = 0; r < rows; ++r)
        std::memcpy(chunk.data() + static_cast<size_t>(r) * aw,
                    img.Plain.data() + static_cast<size_t>(y + r) * static_cast<size_t>(img.Width) + static_cast<size_t>(x0),
                    rowBytes);
      xcb_put_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, FGC, static_cast<uint16_t>(aw), static_cast<uint16_t>(rows),
                    static_cast<int16_t>(x0), static_cast<int16_t>(y), 0, FDepth,
                    static_cast<uint32_t>(chunk.size() * 4), reinterpret_cast<const uint8_t*>(chunk.data()));
      y += rows;
    }
    xcb_flush(FConn);
  }

  void SetCursor(THostWindow W, int16_t Cursor) override {
    TCall g(*this);
    if (!Known(W)) return;
    const uint32_t id = CursorId(Cursor);
    xcb_change_window_attributes(FConn, static_cast<xcb_window_t>(W), XCB_CW_CURSOR, &id);
    xcb_flush(FConn);
  }

  void SetCursorPicture(THostWindow W, uint64_t Key, const uint32_t* Pixels, int32_t Width, int32_t Height,
                        int32_t HotX, int32_t HotY) override {
    TCall g(*this);
    if (!Known(W) || !Pixels || Width <= 0 || Height <= 0) return;
    auto it = FPictureCursors.find(Key);
    // Key stands for the picture: a key seen before reuses its cursor and the pixels passed now
    // are not looked at, so a changed picture needs a new key. Pictures are cut to 256 by 256,
    // while the full Width is still passed as the stride to find each row, and the hot spot is
    // kept inside the cut picture.
    if (it == FPictureCursors.end())
      it = FPictureCursors.emplace(Key, PictureCursor(Pixels, std::min(Width, 256), std::min(Height, 256), Width,
                                                      std::clamp(HotX, 0, std::min(Width, 256) - 1),
                                                      std::clamp(HotY, 0, std::min(Height, 256) - 1)))
               .first;
    xcb_change_window_attributes(FConn, static_cast<xcb_window_t>(W), XCB_CW_CURSOR, &it->second);
    xcb_flush(FConn);
  }

  // Finds the program's own topmost window at a point of the screen, passing over those in Skip. A
  // visible window of another program above it ends the search with 0. Only own windows can be
  // skipped.
  THostWindow WindowAt(int32_t X, int32_t Y, const std::vector<THostWindow>& Skip) override {
    TCall g(*this);
    if (Broken()) return 0;
    XPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(FConn, xcb_query_tree(FConn, FScreen->root), nullptr));
    if (!tree) return 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const auto n = static_cast<size_t>(std::max(xcb_query_tree_children_length(tree.get()), 0));
    // Every question goes out before the first answer is read: one round trip.
    std::vector<xcb_get_window_attributes_cookie_t> attrs(n);
    std::vector<xcb_get_geometry_cookie_t> geoms(n);
    for (size_t i = 0; i < n; ++i) {
      attrs[i] = xcb_get_window_attributes(FConn, kids[i]);
      geoms[i] = xcb_get_geometry(FConn, kids[i]);
    }
    std::vector<bool> under(n, false);
    for (size_t i = 0; i < n; ++i) {
      XPtr<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(FConn, attrs[i], nullptr));
      XPtr<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(FConn, geoms[i], nullptr));
      // Windows that are not on the screen, and input-only ones, which show nothing, cannot cover
      // anything. A missing reply means the window vanished since the list was made.
      if (!a || !r || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
      // x and y are the outer corner, while width and height leave the border out, so it is added
      // twice. A window at x 10 with width 100 and border 1 covers 10 to 111.
      const int32_t border = 2 * r->border_width;
      under[i] = X >= r->x && Y >= r->y && X < r->x + r->width + border && Y < r->y + r->height + border;
    }
    // The children come bottom-most first.
    for (size_t i = n; i-- > 0;) {
      if (!under[i]) continue;
      const xcb_window_t own = OwnWindowIn(kids[i], X, Y);
      if (!own) return 0;  // another program's window lies above
      if (std::find(Skip.begin(), Skip.end(), THostWindow{own}) == Skip.end()) return own;
    }
    return 0;
  }

  // Appends new events to Events and returns true; true without new events means the time ran out,
  // false that the connection is broken. A negative TimeoutMs waits without end, and 0 looks once
  // and returns. It sleeps with the lock released, so other threads can call the host meanwhile.
  bool Wait(int32_t TimeoutMs, std::vector<THostEvent>& Events) override {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    const TCancelHeld held;  // but for the wait itself (below)
    std::unique_lock<std::mutex> g(FLock);
    // What was presented shows before new input is read.
    for (auto& [id, win] : FWindows) Finish(win.Img);
    for (;;) {
      if (Broken()) return false;
      Drain();
      if (!FPending.empty()) {
        // Handed over before the second look at the connection, so events that arrived ahead of a
        // failure still reach the program; the next call then reports the failure.
        Events.insert(Events.end(), FPending.begin(), FPending.end());
        FPending.clear();
        return true;
      }
      if (Broken()) return false;
      int timeout = -1;
      if (TimeoutMs >= 0) {
        // Rounded up: the part of a millisecond left is slept too, not spun.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return true;
        timeout = static_cast<int>(left);
      }
      // Drain left xcb's queue empty, so the socket tells of what comes
      // next, unless another thread reads it meanwhile: its call then rings
      // FWake (TCall).
      pollfd p[2] = {{xcb_get_file_descriptor(FConn), POLLIN, 0}, {FWake, POLLIN, 0}};
      // Set while the lock is still held. Any call that gets the lock from here on sees it and
      // rings FWake, so no event can be read off the socket unnoticed between the unlock and poll.
      FSleeping = true;
      g.unlock();
      {
        // The wait is where the thread's own cancellation may act.
        int inside;
        pthread_setcancelstate(held.Saved(), &inside);
        poll(p, 2, timeout);
        pthread_setcancelstate(inside, nullptr);
      }
      g.lock();
      FSleeping = false;
      // One read takes all rings at once and resets the counter. Skipped, it would leave FWake
      // readable and the following polls would return at once, turning the wait into a busy loop.
      uint64_t rings = 0;
      [[maybe_unused]] const ssize_t n = read(FWake, &rings, sizeof rings);  // fails when nothing rang
    }
  }

  // An empty string means that the connection works; the other texts name the reason xcb recorded
  // when it gave the connection up.
  std::string Error() const override {
    if (!FConn) return "no connection";
    switch (xcb_connection_has_error(FConn)) {
      case 0: return {};
      case XCB_CONN_ERROR: return "the connection to the X server broke";
      case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
      case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
      default: return "the X server closed the connection";
    }
  }

  // The size the server reported when the connection was made, or 0 by 0 as long as no screen has
  // been chosen.
  void ScreenSize(int32_t& Width, int32_t& Height) override {
    Width = FScreen ? FScreen->width_in_pixels : 0;
    Height = FScreen ? FScreen->height_in_pixels : 0;
  }

  void Beep() override {
    TCall g(*this);
    if (Broken()) return;
    xcb_bell(FConn, 0);
    xcb_flush(FConn);
  }

  // ---- clipboard ----

  bool ClipboardSet(std::vector<THostClip> Formats) override {
    TCall g(*this);
    if (Broken()) return false;
    // The new contents are in place before the selection is claimed, because another client may
    // ask for them as soon as ownership changes.
    FOffered.clear();
    for (THostClip& f : Formats) {
      // Types of the program's own get their atoms now: other clients ask
      // for them while the host answers events, with no round trip to spare.
      if (f.Type != kTextType && AtomOf(f.Type) == XCB_ATOM_NONE) {
        XPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(std::min<size_t>(f.Type.size(), 0xFFFF)),
                                   f.Type.c_str()),
            nullptr));
        // A type whose atom cannot be made is left out; it could not be named to other clients.
        // The remaining types are still offered.
        if (!atom) continue;
        FOwnAtoms[f.Type] = atom->atom;
      }
      FOffered[f.Type] = std::make_shared<const std::string>(std::move(f.Data));
    }
    FOwnerTime = ServerTime();
    xcb_set_selection_owner(FConn, FHidden, FAtoms[aCLIPBOARD], FOwnerTime);
    // The server ignores a claim whose time is out of order and sends no error for it, so the
    // owner is read back. If it is not the hidden window, the contents are dropped and the result
    // is false.
    XPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(FConn, xcb_get_selection_owner(FConn, FAtoms[aCLIPBOARD]), nullptr));
    FOwner = owner && owner->owner == FHidden;
    if (!FOwner) FOffered.clear();
    return FOwner;
  }

  std::vector<std::string> ClipboardFormats() override {
    TCall g(*this);
    // Cleared at the start of each read, so that ClipboardSilent speaks of this read and not of an
    // earlier one on the same thread.
    tSilent = false;
    std::vector<std::string> out;
    if (Broken()) return out;
    // The program's own contents are answered from memory. Asking through the server would mean
    // waiting for a request that this same thread has to serve.
    if (FOwner) {
      for (const auto& [type, data] : FOffered) out.push_back(type);
      return out;
    }
    std::string targets;
    if (!Convert(FAtoms[aTARGETS], targets, 1 << 20)) return out;
    // The answer is a list of 4-byte atoms from another program; no more than 1024 of them are
    // looked at, which bounds the number of name requests below.
    const size_t n = std::min<size_t>(targets.size() / 4, 1024);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (size_t i = 0; i < n; ++i) {
      xcb_atom_t a;
      std::memcpy(&a, targets.data() + i * 4, 4);
      // The different X names for text collapse into a single kTextType entry, listed once even if
      // the owner offers all of them.
      if (a == FAtoms[aUTF8_STRING] || a == XCB_ATOM_STRING || a == FAtoms[aTEXT_PLAIN_UTF8]) {
        if (std::find(out.begin(), out.end(), kTextType) == out.end()) out.push_back(kTextType);
        continue;
      }
      cookies.push_back(xcb_get_atom_name(FConn, a));
    }
    // All names were asked for in the loop before, so the replies cost about one round trip
    // together instead of one each.
    for (xcb_get_atom_name_cookie_t c : cookies) {
      XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(FConn, c, nullptr));
      if (!r) continue;
      std::string name(xcb_get_atom_name_name(r.get()), static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
      // Pictures, and forms of a program's own (the text's other names are
      // counted above).
      if (name.find('/') != std::string::npos && name.rfind("text/", 0) != 0) out.push_back(name);
    }
    return out;
  }

  bool ClipboardGet(const std::string& Type, std::string& Data, size_t Limit) override {
    TCall g(*this);
    tSilent = false;
    if (Broken()) return false;
    if (FOwner) {
      auto it = FOffered.find(Type);
      // The limit holds for the program's own contents as well as for those from outside; a larger
      // one counts as not available.
      if (it == FOffered.end() || it->second->size() > Limit) return false;
      Data = *it->second;
      return true;
    }
    if (Type == kTextType) {
      // The forms are tried from best to worst: both UTF-8 targets first, then Latin-1. If the
      // owner stays silent on the first, Convert refuses the following ones at once, so the whole
      // read waits once.
      if (Convert(FAtoms[aUTF8_STRING], Data, Limit) || Convert(FAtoms[aTEXT_PLAIN_UTF8], Data, Limit)) return true;
      std::string latin;
      // Half the limit, since each Latin-1 byte may grow to two: with a limit of 100, up to 50
      // bytes are taken and they become at most 100.
      if (!Convert(XCB_ATOM_STRING, latin, Limit / 2)) return false;
      Data = Latin1ToUtf8(latin);
      return true;
    }
    XPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(Type.size()), Type.c_str()), nullptr));
    return atom && Convert(atom->atom, Data, Limit);
  }

  bool ClipboardSilent() override { return tSilent; }

 private:
  // The lock around one call of the program.  A call made while Wait sleeps
  // may read events off the connection (every wait for a reply and every
  // flush can, into xcb's queue; the clipboard's waits handle them into
  // FPending), and the socket no longer shows them: it wakes Wait as it
  // leaves.  The thread's cancellation is held off meanwhile: xcb's reads,
  // writes and waits are cancellation points, and a cancellation acting
  // inside xcb would leave the connection waiting for ever.
  class TCall {
   public:
    explicit TCall(TX11Host& Host) : FHost(Host) { FHost.FLock.lock(); }
    ~TCall() {
      // Read with the lock still held, so it matches what Wait set. When Wait is not asleep no
      // ring is needed: it will drain the connection itself before it sleeps.
      if (FHost.FSleeping) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(FHost.FWake, &one, sizeof one);  // fails only when it rang already
      }
      FHost.FLock.unlock();
    }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

   private:
    // Declared before everything else, so it is built before the lock is taken and destroyed after
    // the destructor's body has released it. A cancellation can therefore not act while the lock
    // is held.
    const TCancelHeld FHeld;
    TX11Host& FHost;
  };

  bool Broken() const { return !FConn || xcb_connection_has_error(FConn); }
  // False for a broken connection as well as for a missing window. Methods that pass this check
  // may use FConn and look the window up without further tests.
  bool Known(THostWindow W) const { return !Broken() && FWindows.count(static_cast<xcb_window_t>(W)); }

  void Close() {
    const TCancelHeld held;
    if (FWake >= 0) CloseHeld(FWake);
    FWake = -1;
    if (!FConn) return;
    // The images go first, since giving up a segment sends a request and needs the connection.
    // What lives in the server, such as windows, cursors and the font, is released when the
    // connection closes.
    for (auto& [id, win] : FWindows) FreeImage(win.Img);
    if (FXkbState) xkb_state_unref(FXkbState);
    if (FKeymap) xkb_keymap_unref(FKeymap);
    if (FXkb) xkb_context_unref(FXkb);
    xcb_disconnect(FConn);
    FConn = nullptr;
  }

  // Present copies words without converting them, so a screen with any other layout must be
  // refused here. It also sets FDepth, which each put of a picture has to name.
  bool CheckVisual(const xcb_setup_t* Setup, std::string& Error) {
    // Pixels go out as they are stored: 0x00RRGGBB in 32-bit little-endian
    // words, the layout of a 24-bit TrueColor visual.
    FDepth = FScreen->root_depth;
    bool format = false;
    // Depth and storage size are separate matters: a depth of 24 could also be stored in 3 bytes
    // per pixel, which would not fit rows of 32-bit words.
    for (auto f = xcb_setup_pixmap_formats_iterator(Setup); f.rem; xcb_format_next(&f))
      if (f.data->depth == FDepth && f.data->bits_per_pixel == 32) format = true;
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(FScreen); d.rem && !visual; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == FScreen->root_visual) visual = v.data;
    if (!format || (FDepth != 24 && FDepth != 32) || !visual || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF ||
        Setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
      Error = "the screen is not a 24-bit true-colour screen";
      return false;
    }
    return true;
  }

  // All requests are sent before the first reply is read, which costs one round trip for the whole
  // table. An atom that fails becomes XCB_ATOM_NONE, and Convert refuses to ask for such a target.
  void InternAtoms() {
    xcb_intern_atom_cookie_t cookies[aCount];
    for (int i = 0; i < aCount; ++i)
      cookies[i] = xcb_intern_atom(FConn, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (int i = 0; i < aCount; ++i) {
      XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(FConn, cookies[i], nullptr));
      FAtoms[i] = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
  }

  // Learns only whether the server knows the extension. Whether it can reach this machine's memory
  // shows at the first attach, in AttachSegment.
  void SetupShm() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(FConn, &xcb_shm_id);
    if (!ext || !ext->present) return;
    XPtr<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(FConn, xcb_shm_query_version(FConn), nullptr));
    FShm = v != nullptr;
  }

  // Puts the image in shared memory; false (and no more shared memory) when
  // the server cannot attach it, as for a display on another machine.
  bool AttachSegment(struct Image& Img) {
    const size_t size = static_cast<size_t>(Img.Width) * static_cast<size_t>(Img.Height) * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
      FShm = false;
      return false;
    }
    void* addr = shmat(id, nullptr, 0);
    // shmat reports failure with the address -1, not with null. The segment must be removed by
    // hand here, as it would otherwise outlive the program.
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      FShm = false;
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(FConn);
    // The checked attach waits for the server's verdict. That wait is needed: the segment may be
    // marked for removal only after the server had its chance to attach.
    XPtr<xcb_generic_error_t> err(
        xcb_request_check(FConn, xcb_shm_attach_checked(FConn, seg, static_cast<uint32_t>(id), 0)));
    // Removed now, freed once both sides let go.
    shmctl(id, IPC_RMID, nullptr);
    // A null error alone is no proof of success, because a broken connection returns none either;
    // hence the second test.
    if (err || Broken()) {
      shmdt(addr);
      FShm = false;
      return false;
    }
    Img.Id = seg;
    Img.Addr = addr;
    return true;
  }

  // Waits for a pending put before letting the memory go, then resets the image to an empty one.
  // Calling it again on the same image is harmless, since Id is 0 and Busy is false by then.
  void FreeImage(struct Image& Img) {
    Finish(Img);
    if (Img.Id) {
      if (!Broken()) xcb_shm_detach(FConn, Img.Id);
      shmdt(Img.Addr);
    }
    Img = {};
  }

  // Waits until the server has taken what the image held.
  void Finish(struct Image& Img) {
    if (!Img.Busy) return;
    // Cleared before the reply is read, since a cookie can be redeemed only once. On a broken
    // connection the reply comes back null, so the wait ends there too.
    Img.Busy = false;
    XPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(FConn, Img.Done, nullptr));
  }

  // Prepares xkbcommon's copy of the keyboard and asks for the events that keep it current. Each
  // early return leaves FXkbState null, and HandleKey then ignores keys.
  void SetupKeyboard() {
    uint8_t base = 0;
    if (!xkb_x11_setup_xkb_extension(FConn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base, nullptr))
      return;
    // XKB events share this one event number, which the server assigns at run time; 0 means that
    // the extension is not in use, and Handle then skips its test.
    FXkbEvent = base;
    FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!FXkb) return;
    FDevice = xkb_x11_get_core_keyboard_device_id(FConn);
    if (FDevice < 0) return;
    LoadKeymap();
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
                              XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
                              XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    const uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = stateParts;
    details.stateDetails = stateParts;
    xcb_xkb_select_events_aux(FConn, static_cast<xcb_xkb_device_spec_t>(FDevice), events, 0, 0, mapParts, mapParts,
                              &details);
  }

  // Reads the layout and the current modifiers from the server, at the start and after each change
  // of the keyboard. The new pair is complete before the old one is released, so a failure keeps
  // the previous layout working.
  void LoadKeymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(FXkb, FConn, FDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, FConn, FDevice);
    if (!state) {
      xkb_keymap_unref(keymap);
      return;
    }
    if (FXkbState) xkb_state_unref(FXkbState);
    if (FKeymap) xkb_keymap_unref(FKeymap);
    FKeymap = keymap;
    FXkbState = state;
  }

  // Writes the title twice: in UTF-8 for window managers that know _NET_WM_NAME, and in Latin-1 as
  // WM_NAME for the others. At most 4096 bytes of it are sent.
  void PutTitle(xcb_window_t W, const std::string& Title) {
    const auto n = static_cast<uint32_t>(std::min<size_t>(Title.size(), 4096));
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, W, FAtoms[a_NET_WM_NAME], FAtoms[aUTF8_STRING], 8, n,
                        Title.data());
    const std::string latin = Utf8ToLatin1(Title.substr(0, n));
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin.size()), latin.data());
  }

  void PutSizeHints(xcb_window_t W, const Window& Win) {
    // WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments,
    // aspects, base size, gravity.
    uint32_t hints[18] = {};
    // The flags say which of the words below count. A sizeable window without limits sends 19;
    // with a maximum, 32 is added and it is 51.
    hints[0] = 1 | 2 | 16;  // USPosition, USSize, PMinSize
    hints[1] = static_cast<uint32_t>(Win.Left);
    hints[2] = static_cast<uint32_t>(Win.Top);
    hints[3] = static_cast<uint32_t>(Win.Width);
    hints[4] = static_cast<uint32_t>(Win.Height);
    // A window that is not sizeable gets its current size as both minimum and maximum, which is
    // how a window manager is told to keep the size. Its own MinWidth and MaxWidth are ignored
    // meanwhile.
    hints[5] = static_cast<uint32_t>(Win.Sizeable ? std::max(Win.MinWidth, 1) : Win.Width);
    hints[6] = static_cast<uint32_t>(Win.Sizeable ? std::max(Win.MinHeight, 1) : Win.Height);
    if (!Win.Sizeable) {
      hints[0] |= 32;  // PMaxSize
      hints[7] = static_cast<uint32_t>(Win.Width);
      hints[8] = static_cast<uint32_t>(Win.Height);
    } else if (Win.MaxWidth > 0 || Win.MaxHeight > 0) {
      // A dimension without limit goes as far as X can.
      hints[0] |= 32;
      hints[7] = static_cast<uint32_t>(Win.MaxWidth > 0 ? std::max(Win.MaxWidth, 1) : 32767);
      hints[8] = static_cast<uint32_t>(Win.MaxHeight > 0 ? std::max(Win.MaxHeight, 1) : 32767);
    }
    xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);
  }

  // One of our windows: W itself, or the one a frame of the window manager
  // holds at (X, Y) of the screen; 0 when the window is another program's.
  xcb_window_t OwnWindowIn(xcb_window_t W, int32_t X, int32_t Y) {
    // A window manager puts a window inside one or more frames, so each step goes to the child
    // under the point until a known window is met. The step count bounds the round trips.
    for (int depth = 0; W && depth < 8; ++depth) {
      if (FWindows.count(W)) return W;
      XPtr<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
          FConn,
          xcb_translate_coordinates(FConn, FScreen->root, W, static_cast<int16_t>(std::clamp(X, -32768, 32767)),
                                    static_cast<int16_t>(std::clamp(Y, -32768, 32767))),
          nullptr));
      W = r ? r->child : 0;
    }
    return 0;
  }

  // A window manager following the EWMH convention sets this property on the root window to the id
  // of a window of its own: one 32-bit value, hence 4 bytes.
  bool WindowManagerRunning() {
    XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
        FConn, xcb_get_property(FConn, 0, FScreen->root, FAtoms[a_NET_SUPPORTING_WM_CHECK], XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    return r && xcb_get_property_value_length(r.get()) == 4;
  }

  // Makes a cursor at its first use and keeps it for the life of the connection. The cache goes by
  // glyph, so cursor values with the same shape share one cursor; -1 is the key of the invisible
  // one.
  uint32_t CursorId(int16_t Cursor) {
    const int glyph = Cursor == -1 ? -1 : CursorGlyph(Cursor);  // crNone
    auto it = FCursors.find(glyph);
    if (it != FCursors.end()) return it->second;
    const xcb_cursor_t id = xcb_generate_id(FConn);
    if (glyph < 0) {
      // crNone: a cursor without pixels.
      const xcb_pixmap_t empty = xcb_generate_id(FConn);
      xcb_create_pixmap(FConn, 1, empty, FScreen->root, 1, 1);
      xcb_create_cursor(FConn, id, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
      xcb_free_pixmap(FConn, empty);
    } else {
      // The shape comes from glyph and its mask from glyph + 1 of the same font; black foreground
      // on white keeps it visible on any background.
      xcb_create_glyph_cursor(FConn, id, FCursorFont, FCursorFont, static_cast<uint16_t>(glyph),
                              static_cast<uint16_t>(glyph + 1), 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    }
    FCursors[glyph] = id;
    return id;
  }

  // A core cursor of two colours: opaque dark pixels black, opaque light
  // ones white, the rest see-through (the core protocol has no more).
  xcb_cursor_t PictureCursor(const uint32_t* Pixels, int32_t Width, int32_t Height, int32_t Stride, int32_t HotX,
                             int32_t HotY) {
    const xcb_setup_t* setup = xcb_get_setup(FConn);
    const int32_t pad = setup->bitmap_format_scanline_pad;
    // The server wants each row filled up to a multiple of pad bits. With pad 32, a width of 20
    // gives (20 + 31) / 32 * 32 / 8 = 4 bytes per row.
    const int32_t rowBytes = (Width + pad - 1) / pad * pad / 8;
    const bool lsb = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    std::vector<uint8_t> ink(static_cast<size_t>(rowBytes) * static_cast<size_t>(Height));
    std::vector<uint8_t> mask(ink.size());
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const uint32_t p = Pixels[static_cast<size_t>(y) * static_cast<size_t>(Stride) + static_cast<size_t>(x)];
        if ((p >> 24) < 128) continue;
        // The weights add up to 1000, so the result runs from 0 to 255000 and the limit of 128000
        // below means a grey of 128. Pure red gives 76245 and turns black; pure green gives 149685
        // and turns white.
        const uint32_t luma = ((p >> 16) & 255) * 299 + ((p >> 8) & 255) * 587 + (p & 255) * 114;
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x / 8);
        const auto bit = static_cast<uint8_t>(lsb ? 1u << (x % 8) : 0x80u >> (x % 8));
        mask[at] |= bit;
        if (luma < 128000) ink[at] |= bit;
      }
    xcb_pixmap_t maps[2];
    for (int k = 0; k < 2; ++k) {
      maps[k] = xcb_generate_id(FConn);
      xcb_create_pixmap(FConn, 1, maps[k], FScreen->root, static_cast<uint16_t>(Width), static_cast<uint16_t>(Height));
      // A graphics context works only for drawables of the depth it was made for. FGC belongs to
      // the screen's depth, so each one-bit pixmap needs its own.
      const xcb_gcontext_t gc = xcb_generate_id(FConn);
      xcb_create_gc(FConn, gc, maps[k], 0, nullptr);
      const std::vector<uint8_t>& bits = k == 0 ? ink : mask;
      xcb_put_image(FConn, XCB_IMAGE_FORMAT_XY_PIXMAP, maps[k], gc, static_cast<uint16_t>(Width),
                    static_cast<uint16_t>(Height), 0, 0, 0, 1, static_cast<uint32_t>(bits.size()), bits.data());
      xcb_free_gc(FConn, gc);
    }
    const xcb_cursor_t id = xcb_generate_id(FConn);
    // A pixel set in the first pixmap is drawn in the first colour, black, others in white, and
    // both only where the second pixmap has the bit set.
    xcb_create_cursor(FConn, id, maps[0], maps[1], 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, static_cast<uint16_t>(HotX),
                      static_cast<uint16_t>(HotY));
    // The cursor does not need the pixmaps once it is made, so they are released at once.
    xcb_free_pixmap(FConn, maps[0]);
    xcb_free_pixmap(FConn, maps[1]);
    return id;
  }

  // ---- events ----

  // Handles every event read so far and readable now; xcb's queue is empty
  // after it (xcb_poll_for_event takes from the queue before it reads).
  void Drain() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(FConn)) {
      XPtr<xcb_generic_event_t> ev(raw);
      Handle(ev.get());
    }
    DropStaleTransfers();
  }

  // Translates X's modifier mask to the host's bits; Mod1 is taken for Alt. X reports the state as
  // it was just before the event, so the press of Shift itself arrives without hsShift.
  uint8_t ShiftBits(uint16_t State) const {
    uint8_t s = 0;
    if (State & XCB_MOD_MASK_SHIFT) s |= hsShift;
    if (State & XCB_MOD_MASK_CONTROL) s |= hsCtrl;
    if (State & XCB_MOD_MASK_1) s |= hsAlt;
    return s;
  }

  // Queues an event for one of the program's windows and returns it to be filled in. The pointer
  // is into FPending and holds only until the next Add, which may move the vector. Callers must
  // expect nullptr.
  THostEvent* Add(THostEventKind Kind, xcb_window_t W) {
    if (!FWindows.count(W)) return nullptr;  // a window that is gone
    FPending.emplace_back();
    FPending.back().Kind = Kind;
    FPending.back().Window = W;
    return &FPending.back();
  }

  void Handle(xcb_generic_event_t* Ev) {
    // The top bit marks an event sent by another client instead of the server. It is masked out
    // here so that both kinds are handled alike; ConfigureNotify looks at it again below.
    const uint8_t type = Ev->response_type & 0x7F;
    if (FXkbEvent && type == FXkbEvent) {
      HandleXkb(Ev);
      return;
    }
    switch (type) {
      case XCB_EXPOSE: {
        auto* e = reinterpret_cast<xcb_expose_event_t*>(Ev);
        if (THostEvent* h = Add(heExpose, e->window))
          h->Area = THostRect{e->x, e->y, e->x + e->width, e->y + e->height};
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(Ev);
        auto it = FWindows.find(e->window);
        if (it == FWindows.end() || e->event != e->window) break;
        int32_t x = e->x, y = e->y;
        // An event sent by the window manager already carries screen coordinates. One from the
        // server counts from the parent, which is the frame when there is one.
        if (!(Ev->response_type & 0x80)) {
          // Relative to a frame: ask where that is on the screen.
          XPtr<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
              FConn, xcb_translate_coordinates(FConn, e->window, FScreen->root, 0, 0), nullptr));
          if (r) x = r->dst_x, y = r->dst_y;
        }
        Window& w = it->second;
        // Nothing is reported when all four values are known already. After MoveWindow to 400 by
        // 300 the stored size is 400 by 300, so the server's confirmation stops here, while a
        // resize by the user passes.
        if (w.Left == x && w.Top == y && w.Width == e->width && w.Height == e->height) break;
        w.Left = x;
        w.Top = y;
        w.Width = e->width;
        w.Height = e->height;
        if (THostEvent* h = Add(heConfigure, e->window)) h->Area = THostRect{x, y, x + e->width, y + e->height};
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(Ev);
        const bool press = type == XCB_BUTTON_PRESS;
        if (e->detail == 4 || e->detail == 5) {
          // X reports a wheel notch as a press and a release of button 4 or 5. Only the press
          // counts, or each notch would scroll twice.
          if (!press) break;
          if (THostEvent* h = Add(heWheel, e->event)) {
            h->WheelDelta = e->detail == 4 ? 120 : -120;
            h->X = e->event_x;
            h->Y = e->event_y;
            h->Shift = ShiftBits(e->state);
          }
          break;
        }
        if (e->detail < 1 || e->detail > 3) break;
        if (THostEvent* h = Add(press ? heMouseDown : heMouseUp, e->event)) {
          // X numbers the buttons left 1, middle 2, right 3; the host wants left 0, right 1,
          // middle 2.
          h->Button = e->detail == 1 ? 0 : e->detail == 3 ? 1 : 2;
          h->X = e->event_x;
          h->Y = e->event_y;
          h->Shift = ShiftBits(e->state);
          h->Time = e->time;
        }
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(Ev);
        // Moves that nobody saw yet fold into the latest.
        if (!FPending.empty() && FPending.back().Kind == heMouseMove && FPending.back().Window == e->event)
          FPending.pop_back();
        if (THostEvent* h = Add(heMouseMove, e->event)) {
          h->X = e->event_x;
          h->Y = e->event_y;
          h->Shift = ShiftBits(e->state);
        }
        break;
      }
      case XCB_ENTER_NOTIFY:
      case XCB_LEAVE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(Ev);
        // Crossings caused by a grab starting or ending, or by passing into a child window, do not
        // mean that the pointer really came or left.
        if (e->mode != XCB_NOTIFY_MODE_NORMAL || e->detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
        if (THostEvent* h = Add(type == XCB_ENTER_NOTIFY ? heEnter : heLeave, e->event)) {
          h->X = e->event_x;
          h->Y = e->event_y;
        }
        break;
      }
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(Ev);
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_POINTER)
          break;
        Add(type == XCB_FOCUS_IN ? heFocusIn : heFocusOut, e->event);
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE:
        HandleKey(reinterpret_cast<xcb_key_press_event_t*>(Ev), type == XCB_KEY_PRESS);
        break;
      case XCB_DESTROY_NOTIFY: {
        // Destroyed by another client: as its close button, and gone.
        auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(Ev);
        auto it = FWindows.find(e->window);
        if (it == FWindows.end() || e->event != e->window) break;
        // Must come before the erase, because Add refuses a window that is no longer in FWindows.
        Add(heClose, e->window);
        FreeImage(it->second.Img);
        FWindows.erase(it);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<xcb_client_message_event_t*>(Ev);
        if (e->type == FAtoms[aWM_PROTOCOLS] && e->format == 32 && e->data.data32[0] == FAtoms[aWM_DELETE_WINDOW])
          Add(heClose, e->window);
        break;
      }
      case XCB_SELECTION_REQUEST:
        Serve(reinterpret_cast<xcb_selection_request_event_t*>(Ev));
        break;
      case XCB_SELECTION_CLEAR: {
        auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(Ev);
        // Another program took the clipboard. From now on reads go to the new owner; transfers
        // already begun keep their own hold on the data and run to their end.
        if (e->selection == FAtoms[aCLIPBOARD]) {
          FOwner = false;
          FOffered.clear();
        }
        break;
      }
      case XCB_PROPERTY_NOTIFY:
        Continue(reinterpret_cast<xcb_property_notify_event_t*>(Ev));
        break;
      case XCB_SELECTION_NOTIFY:
        // Kept for Convert, which is waiting for exactly this event and decides there whether it
        // answers its own request.
        FLastNotify = *reinterpret_cast<xcb_selection_notify_event_t*>(Ev);
        FHaveNotify = true;
        break;
      default:
        break;  // errors (a window already gone) and the rest
    }
  }

  void HandleXkb(xcb_generic_event_t* Ev) {
    // The second byte tells which XKB event it is.
    const uint8_t kind = reinterpret_cast<const uint8_t*>(Ev)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) {
      LoadKeymap();
    } else if (kind == XCB_XKB_STATE_NOTIFY && FXkbState) {
      auto* e = reinterpret_cast<xcb_xkb_state_notify_event_t*>(Ev);
      // The modifiers and layout groups are taken over from the server instead of being worked out
      // from key events, so changes made while another window had the focus are known too.
      xkb_state_update_mask(FXkbState, e->baseMods, e->latchedMods, e->lockedMods,
                            static_cast<xkb_layout_index_t>(e->baseGroup),
                            static_cast<xkb_layout_index_t>(e->latchedGroup),
                            static_cast<xkb_layout_index_t>(e->lockedGroup));
    }
  }

  // Turns a key event into a virtual key and, for a press, the text it types. Both depend on
  // FXkbState, which HandleXkb keeps in step with the server.
  void HandleKey(const xcb_key_press_event_t* E, bool Press) {
    if (!FXkbState) return;
    const xkb_keycode_t code = E->detail;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(FXkbState, code);
    // The key's own symbol (without Shift) names letters, digits and marks.
    const xkb_keysym_t* plain = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(FXkbState, code);
    const int n = xkb_keymap_key_get_syms_by_level(FKeymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &plain);
    // For Shift with the letter a, sym is A and plain[0] is a. If the key has no symbol at its
    // lowest level, sym stands in for it.
    const uint16_t vk = VirtualKey(sym, n > 0 ? plain[0] : sym);
    THostEvent* h = Add(Press ? heKeyDown : heKeyUp, E->event);
    if (!h) return;
    h->Key = vk;
    h->Shift = ShiftBits(E->state);
    h->Time = E->time;
    if (!Press) return;
    char text[16] = {};
    // The length does not count the closing zero. The strict comparison below therefore leaves
    // room for it, and one byte more than the length is copied.
    const int len = xkb_state_key_get_utf8(FXkbState, code, text, sizeof text);
    // Delete types nothing; everything else goes as its bytes.
    if (len > 0 && len < static_cast<int>(sizeof h->Text) && !(len == 1 && text[0] == 0x7F))
      std::memcpy(h->Text, text, static_cast<size_t>(len) + 1);
  }

  // ---- clipboard: giving ----

  uint32_t ServerTime() {
    // A zero-length append makes the server tell the time in its notify.
    xcb_change_property(FConn, XCB_PROP_MODE_APPEND, FHidden, FAtoms[aQEL_TIME], XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(FConn);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (!Broken() && Clock::now() < deadline) {
      XPtr<xcb_generic_event_t> ev(WaitEvent(deadline));
      if (!ev) break;
      if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
        if (p->window == FHidden && p->atom == FAtoms[aQEL_TIME]) return p->time;
      }
      // Other events that arrive during the wait are handled as usual and stay in FPending for the
      // next Wait; dropping them would lose input.
      Handle(ev.get());
    }
    return XCB_CURRENT_TIME;
  }

  // The next event before the deadline, or nullptr.
  xcb_generic_event_t* WaitEvent(Clock::time_point Deadline) {
    for (;;) {
      // The queue is tried before sleeping, since events xcb has already read no longer make the
      // socket readable. Nothing is flushed here, so callers must have sent their requests before.
      // The caller owns the event and frees it.
      if (xcb_generic_event_t* ev = xcb_poll_for_event(FConn)) return ev;
      if (Broken()) return nullptr;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd p{xcb_get_file_descriptor(FConn), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  // The bytes offered for a target and their type; nullptr when there are none.
  std::shared_ptr<const std::string> DataFor(xcb_atom_t Target, xcb_atom_t& Type) {
    auto text = FOffered.find(kTextType);
    if (text != FOffered.end()) {
      if (Target == FAtoms[aUTF8_STRING] || Target == FAtoms[aTEXT_PLAIN_UTF8] || Target == FAtoms[aTEXT]) {
        // TEXT lets the owner choose the encoding, so the reply names UTF8_STRING as its actual
        // type; the other two are answered under their own name.
        Type = Target == FAtoms[aTEXT] ? FAtoms[aUTF8_STRING] : Target;
        return text->second;
      }
      if (Target == XCB_ATOM_STRING) {
        Type = XCB_ATOM_STRING;
        // Converted anew for each request, so this result is a separate string and not the one in
        // FOffered.
        return std::make_shared<const std::string>(Utf8ToLatin1(*text->second));
      }
    }
    for (const auto& [name, data] : FOffered)
      if (name != kTextType && AtomOf(name) == Target) {
        Type = Target;
        return data;
      }
    return nullptr;
  }

  // Looks only in memory and makes no round trip. XCB_ATOM_NONE means unknown, and that is also
  // the answer for kTextType, which has several atoms and is treated apart by the callers.
  xcb_atom_t AtomOf(const std::string& Type) {
    if (Type == "image/png") return FAtoms[aIMAGE_PNG];
    if (Type == "image/bmp") return FAtoms[aIMAGE_BMP];
    if (Type == "image/jpeg") return FAtoms[aIMAGE_JPEG];
    auto own = FOwnAtoms.find(Type);
    return own == FOwnAtoms.end() ? xcb_atom_t{XCB_ATOM_NONE} : own->second;
  }

  // Answers another program's request for the clipboard. The data goes into a property of the
  // requestor, then a notify tells it so. The notify goes out in every case: its property stays
  // XCB_ATOM_NONE for a refusal, and without it the requestor would wait for its own timeout.
  void Serve(const xcb_selection_request_event_t* R) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = R->time;
    n.requestor = R->requestor;
    n.selection = R->selection;
    n.target = R->target;
    n.property = XCB_ATOM_NONE;
    // Old clients leave the property out; by convention the target's atom then serves as its name.
    const xcb_atom_t property = R->property == XCB_ATOM_NONE ? R->target : R->property;
    if (FOwner && R->selection == FAtoms[aCLIPBOARD] && R->owner == FHidden) {
      if (R->target == FAtoms[aTARGETS]) {
        std::vector<xcb_atom_t> targets{FAtoms[aTARGETS], FAtoms[aTIMESTAMP]};
        if (FOffered.count(kTextType))
          targets.insert(targets.end(), {FAtoms[aUTF8_STRING], FAtoms[aTEXT_PLAIN_UTF8], FAtoms[aTEXT], XCB_ATOM_STRING});
        // Text is not listed a second time here, because AtomOf gives XCB_ATOM_NONE for it.
        for (const auto& [name, data] : FOffered)
          if (AtomOf(name) != XCB_ATOM_NONE) targets.push_back(AtomOf(name));
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, R->requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(targets.size()), targets.data());
        n.property = property;
      } else if (R->target == FAtoms[aTIMESTAMP]) {
        xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, R->requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &FOwnerTime);
        n.property = property;
      } else {
        xcb_atom_t type = XCB_ATOM_NONE;
        if (std::shared_ptr<const std::string> data = DataFor(R->target, type)) {
          const size_t chunk = Chunk();
          if (data->size() <= chunk) {
            xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, R->requestor, property, type, 8,
                                static_cast<uint32_t>(data->size()), data->data());
          } else {
            // Too large for one request: the requestor takes it in pieces,
            // one each time it deletes the property.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // The requestor's deletions can only be seen after asking for its property events. An
            // event mask belongs to one client, so the requestor's own choice is untouched. It has
            // to be set before the notify goes out, or the first deletion could be missed.
            xcb_change_window_attributes(FConn, R->requestor, XCB_CW_EVENT_MASK, &mask);
            const auto size = static_cast<uint32_t>(std::min<size_t>(data->size(), 0xFFFFFFFFu));
            xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, R->requestor, property, FAtoms[aINCR], 32, 1, &size);
            // Starts at offset 0: the property so far holds only the size. Deleting it is the
            // requestor's sign to begin, and Continue then sends the first piece.
            FTransfers.push_back(Transfer{R->requestor, property, type, data, 0, Clock::now()});
          }
          n.property = property;
        }
      }
    }
    xcb_send_event(FConn, 0, R->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(FConn);
  }

  // Leaves 64 bytes for the request's header and stays at or below 256 KB. Serve sends contents up
  // to this size in one go, and Continue uses the same size for its pieces.
  size_t Chunk() const { return std::min<size_t>(FMaxRequestBytes - 64, 256 * 1024); }

  // Runs for each property event and sends the next piece when a requestor has deleted the last
  // one. Events of properties without a transfer fall through the loop.
  void Continue(const xcb_property_notify_event_t* P) {
    if (P->state != XCB_PROPERTY_DELETE) return;
    for (auto it = FTransfers.begin(); it != FTransfers.end(); ++it) {
      if (it->Requestor != P->window || it->Property != P->atom) continue;
      // With pieces of 262144 bytes, 600000 bytes go out as 262144, 262144 and 75712, and the next
      // deletion gives n = 0.
      const size_t n = std::min(Chunk(), it->Data->size() - it->Offset);
      xcb_change_property(FConn, XCB_PROP_MODE_REPLACE, it->Requestor, it->Property, it->Type, 8,
                          static_cast<uint32_t>(n), it->Data->data() + it->Offset);
      it->Offset += n;
      it->Last = Clock::now();
      // The empty piece just written tells the requestor that the content is complete, so the
      // transfer is only removed after it was sent.
      if (n == 0) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(FConn, it->Requestor, XCB_CW_EVENT_MASK, &none);
        FTransfers.erase(it);
      }
      xcb_flush(FConn);
      return;
    }
  }

  // A requestor that has not taken a piece for more than 10 seconds is given up, which frees its
  // hold on the data. Drain calls this, so the check happens as Wait runs.
  void DropStaleTransfers() {
    const Clock::time_point now = Clock::now();
    FTransfers.erase(std::remove_if(FTransfers.begin(), FTransfers.end(),
                                    [&](const Transfer& t) { return now - t.Last > std::chrono::seconds(10); }),
                     FTransfers.end());
  }

  // ---- clipboard: taking ----

  // Asks the clipboard's owner for Target and reads the answer into Data;
  // false when there is none, it takes longer than 3 seconds, or it is
  // larger than Limit.
  bool Convert(xcb_atom_t Target, std::string& Data, size_t Limit) {
    if (Target == XCB_ATOM_NONE) return false;
    // An owner that let a request go unanswered is not asked again for a
    // while: a paste that asks for several forms waits once, not once each.
    const xcb_window_t owner = SelectionOwner();
    if (owner != XCB_WINDOW_NONE && owner == FSilentOwner && Clock::now() < FSilentUntil) {
      tSilent = true;
      return false;
    }
    const xcb_atom_t prop = FAtoms[aQEL_SELECTION];
    // Whatever an earlier request left in the property goes first, so that it cannot be taken for
    // the answer to this one.
    xcb_delete_property(FConn, FHidden, prop);
    FHaveNotify = false;
    xcb_convert_selection(FConn, FHidden, FAtoms[aCLIPBOARD], Target, prop, XCB_CURRENT_TIME);
    xcb_flush(FConn);
    const Clock::time_point deadline = Clock::now() + kClipboardWait;
    while (!FHaveNotify) {
      XPtr<xcb_generic_event_t> ev(WaitEvent(deadline));
      if (!ev) {
        Unanswered(owner);
        return false;
      }
      HandleWhileWaiting(ev.get());
      // An answer to an earlier request that was given up may still arrive now. It names another
      // target, so it is set aside and the wait goes on.
      if (FHaveNotify && (FLastNotify.requestor != FHidden || FLastNotify.target != Target)) FHaveNotify = false;
    }
    // The owner's way of saying that it cannot give this form. It did answer, so it is not noted
    // as silent.
    if (FLastNotify.property == XCB_ATOM_NONE) return false;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string data;
    // This also deletes the property. For a content in pieces the property held only the
    // announcement, and its deletion is what makes the owner send the first piece.
    if (!ReadProperty(prop, data, type, Limit)) return false;
    if (type != FAtoms[aINCR]) {
      Data = std::move(data);
      return true;
    }
    // In pieces: each deletion asks for the next; an empty piece ends it.
    Data.clear();
    Clock::time_point last = Clock::now();
    for (;;) {
      // The time counts from the last piece, not from the start, so a large content may take as
      // long as it needs while pieces keep coming.
      XPtr<xcb_generic_event_t> ev(WaitEvent(last + kClipboardWait));
      if (!ev) {
        Unanswered(owner);
        return false;
      }
      if ((ev->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
        HandleWhileWaiting(ev.get());
        continue;
      }
      auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
      if (p->window != FHidden || p->atom != prop || p->state != XCB_PROPERTY_NEW_VALUE) {
        HandleWhileWaiting(ev.get());
        continue;
      }
      last = Clock::now();
      std::string piece;
      // The limit covers the sum of all pieces: with a limit of 1000 and 600 bytes received, the
      // next may have up to 400. Data is never longer than Limit, so the subtraction cannot wrap.
      if (!ReadProperty(prop, piece, type, Limit - Data.size())) return false;
      if (piece.empty()) return true;
      Data += piece;
    }
  }

  xcb_window_t SelectionOwner() {
    XPtr<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(FConn, xcb_get_selection_owner(FConn, FAtoms[aCLIPBOARD]), nullptr));
    return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
  }

  // Notes which window failed to answer and until when Convert refuses to ask it. A new owner has
  // another window and is asked at once.
  void Unanswered(xcb_window_t Owner) {
    tSilent = true;
    FSilentOwner = Owner;
    FSilentUntil = Clock::now() + kSilentOwnerSpared;
  }

  // An event that came while the clipboard's owner is awaited: the windows
  // show again what was uncovered meanwhile (from their images, as the
  // program last drew them); the rest waits in FPending.
  void HandleWhileWaiting(xcb_generic_event_t* Ev) {
    if ((Ev->response_type & 0x7F) == XCB_EXPOSE) {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(Ev);
      // PresentLocked and not Present, because the calling thread already holds FLock, and a
      // std::mutex must not be locked twice by the same thread. Handle still queues the expose, so
      // the program also hears of it.
      PresentLocked(e->window, THostRect{e->x, e->y, e->x + e->width, e->y + e->height});
    }
    Handle(Ev);
  }

  // Reads and deletes a property of the hidden window.
  bool ReadProperty(xcb_atom_t Prop, std::string& Data, xcb_atom_t& Type, size_t Limit) {
    // Counted in units of 4 bytes, as the protocol wants it, and so is the 1 << 16 below: one
    // request brings up to 262144 bytes. A value of 300000 bytes takes two, the second from offset
    // 65536 for the remaining 37856.
    uint32_t offset = 0;
    for (;;) {
      XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
          FConn, xcb_get_property(FConn, 0, FHidden, Prop, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 16), nullptr));
      if (!r) return false;
      Type = r->type;
      const auto len = static_cast<size_t>(xcb_get_property_value_length(r.get()));
      // Checked before the bytes are appended, so a value from another program cannot make Data
      // grow beyond Limit. The property is deleted here as well, to leave nothing behind in the
      // server.
      if (Data.size() + len > Limit) {
        xcb_delete_property(FConn, FHidden, Prop);
        return false;
      }
      Data.append(static_cast<const char*>(xcb_get_property_value(r.get())), len);
      offset += static_cast<uint32_t>(len / 4);
      if (r->bytes_after == 0 || len == 0) break;
    }
    // Only after the last part was read. For a content in pieces the deletion asks the owner for
    // the next one, and the flush makes sure it leaves before the caller sleeps.
    xcb_delete_property(FConn, FHidden, Prop);
    xcb_flush(FConn);
    return true;
  }

  // Guards the connection's use and the fields that change after Open. It is not recursive: a
  // method that runs under TCall must call the private helpers, not another public method that
  // locks.
  std::mutex FLock;
  // Rung by a call of another thread while Wait sleeps (FSleeping).
  int FWake = -1;
  // Written and read only with FLock held; Wait sets it just before it sleeps and clears it as
  // soon as it has the lock again.
  bool FSleeping = false;
  xcb_connection_t* FConn = nullptr;
  xcb_screen_t* FScreen = nullptr;
  uint8_t FDepth = 24;
  size_t FMaxRequestBytes = 262144;
  xcb_atom_t FAtoms[aCount] = {};
  xcb_window_t FHidden = 0;
  xcb_gcontext_t FGC = 0;
  xcb_font_t FCursorFont = 0;
  std::map<int, xcb_cursor_t> FCursors;
  std::map<uint64_t, xcb_cursor_t> FPictureCursors;
  std::unordered_map<xcb_window_t, Window> FWindows;
  // Events in the order of their arrival, waiting for the next Wait.
  std::vector<THostEvent> FPending;
  // Shared memory for presenting.
  bool FShm = false;

  // The keyboard.
  uint8_t FXkbEvent = 0;
  xkb_context* FXkb = nullptr;
  int32_t FDevice = -1;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FXkbState = nullptr;
  // The clipboard.
  bool FOwner = false;
  uint32_t FOwnerTime = 0;
  // The program's clipboard contents by type name. The strings are shared and constant, so a
  // running transfer can keep one after this map was cleared.
  std::map<std::string, std::shared_ptr<const std::string>> FOffered;
  std::map<std::string, xcb_atom_t> FOwnAtoms;  // the atoms of other types offered
  std::vector<Transfer> FTransfers;
  bool FHaveNotify = false;
  xcb_selection_notify_event_t FLastNotify{};
  // How long the clipboard's owner may take to answer, and how long one that
  // did not is spared further requests (while it still holds the clipboard).
  static constexpr std::chrono::seconds kClipboardWait{3}, kSilentOwnerSpared{10};
  // Valid together with FSilentUntil: both must match in Convert before a request is refused.
  xcb_window_t FSilentOwner = XCB_WINDOW_NONE;
  Clock::time_point FSilentUntil{};
  // Whether the calling thread's last clipboard read found the owner silent.
  static inline thread_local bool tSilent = false;
};

}  // namespace
}  // namespace qel::detail

// Exported under its plain C name, so it can be found by dlsym after dlopen, and it reports the
// interface number this library was built with.
extern "C" __attribute__((visibility("default"))) int32_t qel_host_abi() { return qel::detail::kHostAbi; }

// Returns an open host that the caller then owns, or nullptr with the reason in Error. Error may
// be null or ErrorSize 0 when the reason is not wanted.
extern "C" __attribute__((visibility("default"))) qel::detail::THost* qel_host_open(const char* Display, char* Error,
                                                                                  size_t ErrorSize) {
  auto host = std::make_unique<qel::detail::TX11Host>();
  std::string error;
  // On failure the unique_ptr destroys the host instead, and its destructor gives back whatever
  // Open had acquired so far.
  if (host->Open(Display, error)) return host.release();
  if (Error && ErrorSize) {
    // One byte is kept for the closing zero: with an ErrorSize of 16, at most 15 characters of the
    // message are copied and the rest is cut off.
    const size_t n = std::min(error.size(), ErrorSize - 1);
    std::memcpy(Error, error.data(), n);
    Error[n] = '\0';
  }
  return nullptr;
}
