// The desktop host on a private Xvfb: windows and their pixels, real input
// through the XTest extension, the clipboard with another client (xclip),
// modal forms, menus and the mouse box, real timers, close requests while the
// loop sleeps, while a call waits for the user and while other threads read
// the connection, and a display that goes away.  Without Xvfb the tests are
// skipped with the reason.
// The tests wait for conditions, never for a time: a wait bounded by
// kHangLimit only turns a hang into a failure, and no step comes near it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "qel/platform/Resources.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"
#include "qel/platform/tests/Cancelled.h"
#include "qel/platform/tests/Probes.h"
#include "qel/platform/x11/X11Keys.h"
#include "qel/platform/x11/tests/XServer.h"

namespace qel::x11_test {
HINST HInstance();
}

using namespace qel;
using probes::TProbe;

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
struct Freed {
  void operator()(T* p) const { free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, Freed<T>>;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!FServer.Start(why)) GTEST_SKIP() << why;
    Application().SetVirtualClock(false);
    SelectHost(hkDesktop, FServer.Display);
    FConn = xcb_connect(FServer.Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(FConn));
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
  }

  void TearDown() override {
    Application().ClearMessages();
    Application().ClearScripts();
    Application().ClearMessageLog();
    Application().SetMainForm(nullptr);
    if (Application().Terminated()) Application().Run();
    Screen().SetCursor(crDefault);
    SelectHost(hkHeadless);
    if (FConn) xcb_disconnect(FConn);
    FServer.Stop();
  }

  // Runs the queue until Done; false only when it hangs.
  bool Until(const std::function<bool()>& Done) {
    const auto deadline = Clock::now() + kHangLimit;
    while (!Done()) {
      if (Clock::now() > deadline) return false;
      Application().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits until the server has done everything asked of it so far.
  static void RoundTrip(xcb_connection_t* Conn) {
    XReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
  }
  // The input faked so far is in the host's hands: a later run of the queue
  // delivers it before anything that comes due after (for handlers that run
  // inside a loop waiting for the user, where the queue must not be run).
  void HandToHost() {
    RoundTrip(FConn);
    detail::Host().WindowAt(0, 0, {});
  }
  // Closes every open menu (a test that hangs ends so).
  static void CloseMenus() {
    for (TWinControl* m : std::vector<TWinControl*>(detail::State().MenuWindows)) {
      TControlMessage cancel{CM_CANCELMODE, 0, nullptr, 0, 0};
      m->ControlMessage(cancel);
    }
  }
  // Everything that this test and the program asked of the server is done,
  // the events it sent back are handled, and so is what their handling drew:
  // round trips on both connections (the host's asks the server which
  // windows there are) around the queue.  Again while the queue had work, as
  // handling events may bring more; a few passes at most, so that a timer
  // firing in every pass cannot hold it.
  void Sync() {
    for (int pass = 0; pass < 8; ++pass) {
      HandToHost();
      if (!Application().ProcessMessages()) break;
    }
    detail::Host().WindowAt(0, 0, {});
  }

  xcb_window_t WindowOf(const TCustomForm& F) { return static_cast<xcb_window_t>(detail::HostWindowOf(F)); }

  bool Viewable(xcb_window_t W) {
    XReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, W), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

  // Shows the form and waits until its window shows everything.
  void ShowAndWait(TCustomForm& F) {
    const uint64_t before = detail::HostPresentedPixels();
    F.Show();
    ASSERT_TRUE(Until([&] {
      return WindowOf(F) && Viewable(WindowOf(F)) &&
             detail::HostPresentedPixels() - before >= static_cast<uint64_t>(F.Width()) * F.Height();
    }));
    Sync();
  }

  // The window's pixels (0x00RRGGBB).
  std::vector<uint32_t> WindowPixels(xcb_window_t W, int Width, int Height) {
    XReply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        FConn,
        xcb_get_image(FConn, XCB_IMAGE_FORMAT_Z_PIXMAP, W, 0, 0, static_cast<uint16_t>(Width),
                      static_cast<uint16_t>(Height), ~0u),
        nullptr));
    std::vector<uint32_t> out;
    if (!img) return out;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.get()));
    out.assign(data, data + static_cast<size_t>(Width) * Height);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }

  std::vector<uint32_t> PaintedPixels(TControl& F) {
    TBitmap b;
    F.PaintTo(b);
    std::vector<uint32_t> out(b.Bits(), b.Bits() + static_cast<size_t>(b.Width()) * b.Height());
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }

  void Fake(uint8_t Type, uint8_t Detail, int16_t X = 0, int16_t Y = 0) {
    xcb_test_fake_input(FConn, Type, Detail, XCB_CURRENT_TIME, Type == XCB_MOTION_NOTIFY ? FRoot : XCB_NONE, X, Y, 0);
    xcb_flush(FConn);
  }
  // Moves the pointer to a point of a control.
  void MoveTo(const TControl& C, int32_t X, int32_t Y) {
    const TPoint p = C.ClientToScreen(TPoint{X, Y});
    Fake(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(p.X), static_cast<int16_t>(p.Y));
  }
  void Press(uint8_t Button) { Fake(XCB_BUTTON_PRESS, Button); }
  void Release(uint8_t Button) { Fake(XCB_BUTTON_RELEASE, Button); }
  void Click(uint8_t Button = 1) {
    Press(Button);
    Release(Button);
  }

  // The keycode that gives Sym at its first level (0: none).
  uint8_t KeyCode(uint32_t Sym) {
    const xcb_setup_t* setup = xcb_get_setup(FConn);
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    XReply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(FConn, xcb_get_keyboard_mapping(FConn, first, count), nullptr));
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k)
      if (syms[k * per] == Sym) return static_cast<uint8_t>(first + k);
    return 0;
  }
  xcb_atom_t Atom(const char* Name) {
    XReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(strlen(Name)), Name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  // Sends a client message to a window, as the window manager's close button
  // does with WM_PROTOCOLS / WM_DELETE_WINDOW; on return the server has
  // queued it for the window's program.
  void SendMessage(xcb_window_t W, const char* Type, const char* Value) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = W;
    ev.type = Atom(Type);
    ev.data.data32[0] = Atom(Value);
    xcb_send_event(FConn, 0, W, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    RoundTrip(FConn);
  }
  void AskToClose(xcb_window_t W) { SendMessage(W, "WM_PROTOCOLS", "WM_DELETE_WINDOW"); }

  void Key(uint32_t Sym, bool Down) { Fake(Down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, KeyCode(Sym)); }
  void Tap(uint32_t Sym) {
    Key(Sym, true);
    Key(Sym, false);
  }

  TXServer FServer;
  xcb_connection_t* FConn = nullptr;
  xcb_window_t FRoot = 0;
};

// A form with a child that records what reaches it.
struct TRecordingForm {
  TForm Form{nullptr};
  TProbe* Child = nullptr;
  std::vector<std::string> Log;

  TRecordingForm() {
    Form.SetBounds(40, 50, 300, 200);
    Form.SetCaption("Qel window \xE2\x80\x93 test");
    Child = new TProbe(&Form, &Form, "Child", TRect(20, 30, 220, 150), clTeal);
    Child->SetTabStop(true);
    auto xy = [](int32_t X, int32_t Y) { return std::to_string(X) + "," + std::to_string(Y); };
    Child->OnMouseDown = [this, xy](TObject*, TMouseButton b, TShiftState s, int32_t X, int32_t Y) {
      Log.push_back(std::string(s.Contains(ssDouble) ? "dbl-" : "") + "down" + std::to_string(b) + " " + xy(X, Y));
    };
    Child->OnMouseUp = [this, xy](TObject*, TMouseButton b, TShiftState, int32_t X, int32_t Y) {
      Log.push_back("up" + std::to_string(b) + " " + xy(X, Y));
    };
    Child->OnMouseMove = [this, xy](TObject*, TShiftState s, int32_t X, int32_t Y) {
      Log.push_back(std::string(s.Contains(ssLeft) ? "drag " : "move ") + xy(X, Y));
    };
    Child->OnClick = [this](TObject*) { Log.push_back("click"); };
    Child->OnDblClick = [this](TObject*) { Log.push_back("dblclick"); };
    Child->OnMouseEnter = [this](TObject*) { Log.push_back("enter"); };
    Child->OnMouseLeave = [this](TObject*) { Log.push_back("leave"); };
    Child->OnMouseWheel = [this](TObject*, TShiftState, int32_t d, TPoint, bool& h) {
      Log.push_back("wheel " + std::to_string(d));
      h = true;
    };
    Child->OnKeyDown = [this](TObject*, uint16_t& k, TShiftState s) {
      Log.push_back(std::string("key ") + (s.Contains(ssShift) ? "S+" : "") + (s.Contains(ssCtrl) ? "C+" : "") +
                    std::to_string(k));
    };
    Child->OnKeyPress = [this](TObject*, char& c) {
      Log.push_back("char " + std::to_string(static_cast<unsigned char>(c)));
    };
  }
  bool Has(const std::string& Line) const { return std::find(Log.begin(), Log.end(), Line) != Log.end(); }
};

std::string Joined(const std::vector<std::string>& L) {
  std::string s;
  for (const std::string& l : L) s += l + "; ";
  return s;
}

// The moment the host is about to sleep on its connection: test_x11 has a
// poll() of its own, which the host module calls as every library of the
// program does (CMakeLists.txt exports it).  Armed for a thread, the first
// poll the host calls there is noted and, when held, stops until Release, so
// that another thread can act exactly then.
class TSleepTrap {
 public:
  void Arm(bool Hold) {
    std::lock_guard<std::mutex> g(FLock);
    FSleeper = pthread_self();
    FSprung = FReleased = false;
    FHold = Hold;
    FArmed = true;
  }
  // Arms it again for the same thread, not held; a thread held now stays
  // held until Release.
  void Rearm() {
    std::lock_guard<std::mutex> g(FLock);
    FSprung = false;
    FHold = false;
    FArmed = true;
  }
  // Waits until the armed thread is about to sleep, or until Also (asked
  // under the trap's lock; Note wakes the wait) holds; true when it slept.
  // False also after kHangLimit (the trap is then off).
  bool WaitSprung(const std::function<bool()>& Also = nullptr) {
    std::unique_lock<std::mutex> g(FLock);
    FChanged.wait_for(g, kHangLimit, [&] { return FSprung || (Also && Also()); });
    if (!FSprung) FArmed = false;
    return FSprung;
  }
  // Runs F under the trap's lock and wakes WaitSprung.
  void Note(const std::function<void()>& F) {
    std::lock_guard<std::mutex> g(FLock);
    F();
    FChanged.notify_all();
  }
  void Release() {
    std::lock_guard<std::mutex> g(FLock);
    FReleased = true;
    FChanged.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> g(FLock);
    FArmed = false;
    FReleased = true;
    FChanged.notify_all();
  }

  // Called by poll(): noted when Caller is the host's code on the armed thread.
  void Spring(const void* Caller) {
    if (!FArmed.load() || !pthread_equal(pthread_self(), FSleeper)) return;
    Dl_info info{};
    const std::string module = "libqelx11.so";
    if (!dladdr(Caller, &info) || !info.dli_fname) return;
    const std::string file = info.dli_fname;
    if (file.size() < module.size() || file.compare(file.size() - module.size(), module.size(), module) != 0) return;
    std::unique_lock<std::mutex> g(FLock);
    if (!FArmed) return;
    FArmed = false;
    FSprung = true;
    FChanged.notify_all();
    if (FHold) FChanged.wait(g, [&] { return FReleased; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::atomic<bool> FArmed{false};
  pthread_t FSleeper{};
  bool FSprung = false, FReleased = false, FHold = false;
};

TSleepTrap& SleepTrap() {
  static TSleepTrap trap;
  return trap;
}

}  // namespace

extern "C" int poll(pollfd* Fds, nfds_t Count, int Timeout) {
  using PollFn = int (*)(pollfd*, nfds_t, int);
  static const auto next = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
  SleepTrap().Spring(__builtin_return_address(0));
  return next(Fds, Count, Timeout);
}

// ---- keys, without a display ---------------------------------------------------------

TEST(X11Keys, KeysymsMapToTheVirtualKeyCodes) {
  struct Case {
    uint32_t Sym, Plain;
    uint16_t Key;
  };
  const Case cases[] = {
      {XKB_KEY_a, XKB_KEY_a, 'A'},           {XKB_KEY_A, XKB_KEY_a, 'A'},
      {XKB_KEY_exclam, XKB_KEY_1, '1'},      {XKB_KEY_Return, XKB_KEY_Return, VK_RETURN},
      {XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, VK_RETURN},
      {XKB_KEY_ISO_Left_Tab, XKB_KEY_Tab, VK_TAB},
      {XKB_KEY_KP_7, XKB_KEY_KP_Home, VK_NUMPAD7}, {XKB_KEY_KP_Home, XKB_KEY_KP_Home, VK_HOME},
      {XKB_KEY_F5, XKB_KEY_F5, VK_F5},       {XKB_KEY_Left, XKB_KEY_Left, VK_LEFT},
      {XKB_KEY_Delete, XKB_KEY_Delete, VK_DELETE}, {XKB_KEY_colon, XKB_KEY_semicolon, VK_OEM_1},
      {XKB_KEY_Control_R, XKB_KEY_Control_R, VK_CONTROL}, {XKB_KEY_Menu, XKB_KEY_Menu, VK_APPS},
      {XKB_KEY_udiaeresis, XKB_KEY_udiaeresis, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::VirtualKey(c.Sym, c.Plain), c.Key) << std::hex << c.Sym;
}

TEST(X11Host, WithoutADisplayTheDesktopIsRefusedWithTheReason) {
  try {
    SelectHost(hkDesktop, ":");
    FAIL() << "no error";
  } catch (const EHostError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open the display \":\""), std::string::npos) << e.what();
  }
  EXPECT_FALSE(DesktopHost());  // a failed choice leaves the headless host
  SelectHost(hkHeadless);
}

// ---- windows and pixels --------------------------------------------------------------

TEST_F(Desktop, AFormShowsInAWindowOfItsTitleAndSizeWithThePixelsOfPaintTo) {
  TRecordingForm r;
  r.Form.SetMinSize(120, 90);
  auto* label = new probes::TGraphicProbe(&r.Form, &r.Form, "Label", TRect(230, 20, 290, 180));
  label->Draw = [](TCanvas& c) {
    c.Pen().SetColor(clNavy);
    c.Brush().SetColor(clYellow);
    c.Ellipse(0, 0, 60, 160);
    c.Font().SetName("DejaVu Sans");
    c.Brush().SetStyle(bsClear);
    c.TextOut(4, 70, "Qel");
  };
  ShowAndWait(r.Form);
  const xcb_window_t w = WindowOf(r.Form);
  XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 300);
  EXPECT_EQ(g->height, 200);
  EXPECT_EQ(g->x, 40);
  EXPECT_EQ(g->y, 50);
  // The title, as UTF-8 for the window manager.
  XReply<xcb_intern_atom_reply_t> name(xcb_intern_atom_reply(FConn, xcb_intern_atom(FConn, 0, 12, "_NET_WM_NAME"), nullptr));
  XReply<xcb_get_property_reply_t> title(xcb_get_property_reply(
      FConn, xcb_get_property(FConn, 0, w, name->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 100), nullptr));
  ASSERT_TRUE(title);
  EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(title.get())),
                        static_cast<size_t>(xcb_get_property_value_length(title.get()))),
            r.Form.Caption());
  // The minimum size goes to the window manager's hints.
  XReply<xcb_get_property_reply_t> hints(xcb_get_property_reply(
      FConn, xcb_get_property(FConn, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr));
  ASSERT_TRUE(hints && xcb_get_property_value_length(hints.get()) == 72);
  const auto* h = static_cast<const uint32_t*>(xcb_get_property_value(hints.get()));
  EXPECT_TRUE(h[0] & 16);
  EXPECT_EQ(h[5], 120u);
  EXPECT_EQ(h[6], 90u);

  EXPECT_EQ(WindowPixels(w, 300, 200), PaintedPixels(r.Form));

  // A change shows once the queue has run.
  r.Child->Fill = clMaroon;
  r.Child->Invalidate();
  Sync();
  EXPECT_EQ(WindowPixels(w, 300, 200), PaintedPixels(r.Form));
  // A new caption and size reach the window.
  r.Form.SetCaption("Renamed");
  r.Form.SetBounds(40, 50, 360, 240);
  Sync();
  g.reset(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr));
  EXPECT_EQ(g->width, 360);
  EXPECT_EQ(WindowPixels(w, 360, 240), PaintedPixels(r.Form));
}

// A paint that runs the queue (a plot sampling its function) lets the host
// show the windows meanwhile, half drawn; the window still ends with what the
// paint drew.
TEST_F(Desktop, AWindowShowsWhatAPaintThatRanTheQueueDrewInTheEnd) {
  TRecordingForm r;
  r.Child->Draw = [&](TCanvas& c) {
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(clRed);
    c.FillRect(r.Child->ClientRect());
    Application().ProcessMessages();
    c.Brush().SetColor(r.Child->Fill);
    c.FillRect(TRect(10, 10, 150, 90));
  };
  ShowAndWait(r.Form);
  const xcb_window_t w = WindowOf(r.Form);
  EXPECT_EQ(WindowPixels(w, 300, 200), PaintedPixels(r.Form));
  r.Child->Fill = clNavy;
  r.Child->Invalidate();
  Sync();
  EXPECT_EQ(WindowPixels(w, 300, 200), PaintedPixels(r.Form));
}

TEST_F(Desktop, AnExposeCopiesOnlyTheUncoveredRectangleAndPaintsNothing) {
  TRecordingForm r;
  ShowAndWait(r.Form);
  const xcb_window_t w = WindowOf(r.Form);
  const int64_t paints = r.Child->PaintCount();
  const uint64_t before = detail::HostPresentedPixels();
  // Another client's window covers 100 x 100 pixels and goes again.
  const xcb_window_t cover = xcb_generate_id(FConn);
  const uint32_t values[] = {0x00FF00FF, 1};
  xcb_create_window(FConn, XCB_COPY_FROM_PARENT, cover, FRoot, 40 + 30, 50 + 40, 100, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  xcb_map_window(FConn, cover);
  Sync();
  xcb_destroy_window(FConn, cover);
  Sync();
  EXPECT_EQ(detail::HostPresentedPixels() - before, 10000u);
  EXPECT_EQ(r.Child->PaintCount(), paints);
  EXPECT_EQ(WindowPixels(w, 300, 200), PaintedPixels(r.Form));
}

TEST_F(Desktop, HugeFormsAreClampedToTheScreen) {
  EXPECT_EQ(Screen().Width(), 1280);
  EXPECT_EQ(Screen().Height(), 1024);
  TForm f(nullptr);
  f.SetBounds(0, 0, 3000, 2000);
  ShowAndWait(f);
  EXPECT_EQ(f.Width(), 1280);
  EXPECT_EQ(f.Height(), 1024);
  XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, WindowOf(f)), nullptr));
  EXPECT_EQ(g->width, 1280);
}

// ---- input ----------------------------------------------------------------------------

TEST_F(Desktop, MouseClicksDragsWheelAndHoverArriveAsMessages) {
  TRecordingForm r;
  ShowAndWait(r.Form);
  MoveTo(*r.Child, 10, 12);
  ASSERT_TRUE(Until([&] { return r.Has("move 10,12"); })) << Joined(r.Log);
  EXPECT_TRUE(r.Has("enter"));
  r.Log.clear();
  Click();
  ASSERT_TRUE(Until([&] { return r.Has("click"); })) << Joined(r.Log);
  EXPECT_EQ(Joined(r.Log), "down0 10,12; up0 10,12; click; ");
  // A drag: the button held shows in the moves, beyond the control too.
  r.Log.clear();
  MoveTo(*r.Child, 50, 60);  // away from the click: no double click
  Press(1);
  MoveTo(*r.Child, 100, 60);
  MoveTo(*r.Child, 250, 70);
  Release(1);
  ASSERT_TRUE(Until([&] { return r.Has("up0 250,70"); })) << Joined(r.Log);
  EXPECT_TRUE(r.Has("drag 250,70")) << Joined(r.Log);
  EXPECT_FALSE(r.Has("click"));
  // The wheel, both ways; the right button.
  r.Log.clear();
  MoveTo(*r.Child, 30, 30);
  Click(4);
  Click(5);
  Click(3);
  ASSERT_TRUE(Until([&] { return r.Has("up1 30,30"); })) << Joined(r.Log);
  EXPECT_TRUE(r.Has("wheel 120"));
  EXPECT_TRUE(r.Has("wheel -120"));
  EXPECT_TRUE(r.Has("down1 30,30"));
  // Two quick presses make a double click.
  r.Log.clear();
  Click();
  Click();
  ASSERT_TRUE(Until([&] { return r.Has("dblclick"); })) << Joined(r.Log);
  EXPECT_TRUE(r.Has("dbl-down0 30,30"));
  // Leaving the window.
  r.Log.clear();
  Fake(XCB_MOTION_NOTIFY, 0, 900, 900);
  EXPECT_TRUE(Until([&] { return r.Has("leave"); })) << Joined(r.Log);
}

TEST_F(Desktop, KeysArriveAsVirtualKeysAndTypedTextAsUtf8) {
  TRecordingForm r;
  ShowAndWait(r.Form);
  ASSERT_TRUE(r.Child->Focused());
  MoveTo(r.Form, 5, 5);
  Tap(XKB_KEY_a);
  Key(XKB_KEY_Shift_L, true);
  Tap(XKB_KEY_1);
  Key(XKB_KEY_Shift_L, false);
  Tap(XKB_KEY_Return);
  Tap(XKB_KEY_Left);
  Tap(XKB_KEY_F5);
  Key(XKB_KEY_Control_L, true);
  Tap(XKB_KEY_c);
  Key(XKB_KEY_Control_L, false);
  ASSERT_TRUE(Until([&] { return r.Has("char 3"); })) << Joined(r.Log);
  Sync();
  std::vector<std::string> keys;
  for (const std::string& l : r.Log)
    if (l.rfind("key 16", 0) != 0 && l.rfind("key S+16", 0) != 0 && l.rfind("key C+17", 0) != 0 &&
        l.rfind("key 17", 0) != 0)
      keys.push_back(l);
  EXPECT_EQ(Joined(keys),
            "key 65; char 97; key S+49; char 33; key 13; char 13; key 37; key 116; key C+67; char 3; ");
  // A key whose symbol lies beyond ASCII types its UTF-8 bytes.
  const xcb_setup_t* setup = xcb_get_setup(FConn);
  uint8_t spare = 0;
  for (uint8_t k = setup->max_keycode; k > setup->min_keycode && !spare; --k) {
    XReply<xcb_get_keyboard_mapping_reply_t> m(
        xcb_get_keyboard_mapping_reply(FConn, xcb_get_keyboard_mapping(FConn, k, 1), nullptr));
    if (m && xcb_get_keyboard_mapping_keysyms_length(m.get()) > 0 && xcb_get_keyboard_mapping_keysyms(m.get())[0] == 0)
      spare = k;
  }
  ASSERT_NE(spare, 0);
  const xcb_keysym_t syms[2] = {XKB_KEY_udiaeresis, XKB_KEY_Udiaeresis};
  xcb_change_keyboard_mapping(FConn, 1, spare, 2, syms);
  Sync();  // the host has the new mapping
  r.Log.clear();
  Fake(XCB_KEY_PRESS, spare);
  Fake(XCB_KEY_RELEASE, spare);
  ASSERT_TRUE(Until([&] { return r.Has("char 188"); })) << Joined(r.Log);
  EXPECT_EQ(Joined(r.Log), "char 195; char 188; ");
}

TEST_F(Desktop, TheCursorFollowsTheControlUnderThePointerAndTheScreen) {
  TRecordingForm r;
  r.Child->SetCursor(crHandPoint);
  ShowAndWait(r.Form);
  MoveTo(*r.Child, 5, 5);
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(r.Form) == crHandPoint; }));
  MoveTo(r.Form, 2, 2);
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(r.Form) == crDefault; }));
  Screen().SetCursor(crHourGlass);
  EXPECT_EQ(detail::HostCursorOf(r.Form), crHourGlass);
  // A cursor resource with its picture, in slot 7.
  Screen().SetCursor(crDefault);
  const HCURSOR pointer = LoadCursor(qel::x11_test::HInstance(), "POINTER");
  ASSERT_NE(pointer, 0u);
  ASSERT_NE(CursorImage(pointer).Picture, nullptr);
  Screen().SetCursors(7, pointer);
  r.Child->SetCursor(7);
  MoveTo(*r.Child, 8, 8);
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(r.Form) == 7; }));
  Sync();
  EXPECT_FALSE(xcb_connection_has_error(FConn));
  Screen().SetCursors(7, 0);
}

TEST_F(Desktop, ADragBetweenTwoWindowsOfTheProgramDrops) {
  TForm a(nullptr), b(nullptr);
  a.SetBounds(40, 50, 300, 200);
  b.SetBounds(420, 80, 300, 200);
  auto* src = new TProbe(&a, &a, "Src", TRect(20, 20, 120, 120), clTeal);
  auto* dst = new TProbe(&b, &b, "Dst", TRect(50, 40, 250, 160), clMaroon);
  src->SetDragMode(dmAutomatic);
  Mouse().SetDragImmediate(false);
  struct Restore {
    ~Restore() { Mouse().SetDragImmediate(true); }
  } restore;
  std::vector<std::string> log;
  auto xy = [](int32_t X, int32_t Y) { return std::to_string(X) + "," + std::to_string(Y); };
  dst->OnDragOver = [&](TObject*, TObject* Source, int32_t, int32_t, TDragState, bool& Accept) {
    Accept = Source == src;
  };
  dst->OnDragDrop = [&](TObject*, TObject*, int32_t X, int32_t Y) { log.push_back("drop " + xy(X, Y)); };
  src->OnEndDrag = [&](TObject*, TObject* Target, int32_t X, int32_t Y) {
    log.push_back(std::string("end ") + (Target == dst ? "Dst " : "none ") + xy(X, Y));
  };
  ShowAndWait(a);
  ShowAndWait(b);
  MoveTo(*src, 30, 30);
  ASSERT_TRUE(Until([&] { return Screen().CursorPos() == src->ClientToScreen(TPoint{30, 30}); }));
  Press(1);
  MoveTo(*src, 40, 30);  // past the threshold
  ASSERT_TRUE(Until([&] { return Mouse().IsDragging(); }));
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(a) == crNoDrop; }));
  // Over the other window: the pointer stays with the window pressed, whose
  // cursor the desktop shows.
  MoveTo(*dst, 60, 50);
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(a) == crDrag && detail::HostCursorOf(b) == crDrag; }));
  EXPECT_EQ(Screen().Cursor(), crDrag);
  // Another program's window above the target hides it.
  const xcb_window_t cover = xcb_generate_id(FConn);
  const uint32_t values[] = {0x00FF00FF, 1};
  const TPoint c = dst->ClientToScreen(TPoint{100, 60});
  xcb_create_window(FConn, XCB_COPY_FROM_PARENT, cover, FRoot, static_cast<int16_t>(c.X), static_cast<int16_t>(c.Y),
                    60, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(FConn, cover);
  xcb_flush(FConn);
  ASSERT_TRUE(Until([&] { return Viewable(cover); }));
  MoveTo(*dst, 110, 70);
  EXPECT_TRUE(Until([&] { return Screen().Cursor() == crNoDrop; }));
  xcb_destroy_window(FConn, cover);
  Sync();
  MoveTo(*dst, 70, 55);
  EXPECT_TRUE(Until([&] { return Screen().Cursor() == crDrag; }));
  Release(1);
  ASSERT_TRUE(Until([&] { return log.size() >= 2; })) << Joined(log);
  EXPECT_EQ(Joined(log), "drop 70,55; end Dst 70,55; ");
  EXPECT_FALSE(Mouse().IsDragging());
  EXPECT_TRUE(Until([&] { return detail::HostCursorOf(a) == crDefault; }));
  // Escape cancels.
  log.clear();
  MoveTo(*src, 30, 30);
  Press(1);
  MoveTo(*src, 40, 30);
  MoveTo(*dst, 60, 50);
  ASSERT_TRUE(Until([&] { return Screen().Cursor() == crDrag; }));
  Tap(XKB_KEY_Escape);
  ASSERT_TRUE(Until([&] { return !log.empty(); }));
  Release(1);
  Sync();
  EXPECT_EQ(Joined(log), "end none 0,0; ");
}

TEST_F(Desktop, APopupIsAWindowWithoutFrameThatTakesClicks) {
  TForm f(nullptr);
  f.SetBounds(100, 100, 300, 200);
  auto* picker = new TDateTimePicker(&f);
  picker->SetParent(&f);
  picker->SetBounds(20, 20, 160, 23);
  picker->SetDate(EncodeDate(2024, 3, 15));
  ShowAndWait(f);
  picker->DropDown();
  ASSERT_EQ(detail::State().Popups.size(), 1u);
  TWinControl* popup = detail::State().Popups[0];
  ASSERT_TRUE(Until([&] { return detail::HostWindowOf(*popup) && Viewable(detail::HostWindowOf(*popup)); }));
  const auto w = static_cast<xcb_window_t>(detail::HostWindowOf(*popup));
  XReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, w), nullptr));
  EXPECT_TRUE(a->override_redirect);
  Sync();
  EXPECT_EQ(WindowPixels(w, popup->Width(), popup->Height()), PaintedPixels(*popup));
  // The first day of the last row: 1 April (the weeks start on Monday 26 February).
  const int32_t cw = (popup->Width() - 2) / 7, ch = (popup->Height() - 6) / 8;
  MoveTo(*popup, 1 + cw / 2, popup->Height() - 1 - ch / 2);
  Click();
  ASSERT_TRUE(Until([&] { return !picker->DroppedDown(); }));
  EXPECT_EQ(picker->Date(), EncodeDate(2024, 4, 1));
  EXPECT_TRUE(Until([&] { return !Viewable(w); }));
}

// A popup menu opened by a right click waits for the user: the pointer opens
// a sub-menu and chooses in it, the keys walk and choose, and a press beside
// the menu closes it without reaching the control below.
TEST_F(Desktop, APopupMenuWaitsForTheUsersChoice) {
  TForm f(nullptr);
  f.SetBounds(100, 100, 300, 200);
  auto* probe = new TProbe(&f, &f, "Probe", TRect(10, 10, 290, 190), clSilver);
  TPopupMenu menu(&f);
  auto item = [&](TMenuItem& Parent, const char* Caption) {
    auto* i = new TMenuItem(&menu);
    i->SetCaption(Caption);
    Parent.Add(i);
    return i;
  };
  std::string clicked;
  TMenuItem* copy = item(menu.Items(), "&Copy");
  item(menu.Items(), "-");
  TMenuItem* zoom = item(menu.Items(), "&Zoom");
  TMenuItem* off = item(menu.Items(), "Disabled");
  off->SetEnabled(false);
  TMenuItem* in = item(*zoom, "&In");
  TMenuItem* out = item(*zoom, "&Out");
  for (TMenuItem* i : {copy, in, out, off}) i->OnClick = [&clicked, i](TObject*) { clicked = i->Caption(); };
  probe->SetPopupMenu(&menu);
  int presses = 0;
  probe->OnMouseDown = [&](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
    if (Button == mbLeft) ++presses;
  };
  ShowAndWait(f);
  auto& menus = detail::State().MenuWindows;
  auto shown = [&](size_t Levels) {
    return menus.size() == Levels && Viewable(static_cast<xcb_window_t>(detail::HostWindowOf(*menus.back())));
  };
  // The rows: 2 pixels, Copy, a line of 9, Zoom, Disabled, 2 pixels.
  auto rowY = [&](TWinControl& Level, int Row) {
    const int32_t h = (Level.Height() - 13) / 3;
    return Row == 0 ? 2 + h / 2 : 11 + h * Row + h / 2 - h;
  };

  // A menu that hangs is closed, so that the test ends.
  bool gaveUp = false;
  auto giveUpAt = Clock::now() + kHangLimit;
  auto giveUp = [&] {
    if (Clock::now() < giveUpAt) return false;
    gaveUp = true;
    CloseMenus();
    return true;
  };
  // The pointer: Zoom opens its sub-menu, Out is chosen.
  int step = 0;
  probe->OnTimer = [&](int32_t) {
    if (giveUp()) return;
    if (step == 0 && shown(1)) {
      step = 1;
      MoveTo(*menus[0], 20, rowY(*menus[0], 2));
    } else if (step == 1 && shown(2)) {
      step = 2;
      TWinControl& sub = *menus[1];
      MoveTo(sub, 20, sub.Height() - 2 - (sub.Height() - 4) / 4);
      Click();
    }
  };
  probe->SetTimer(1, 20);
  MoveTo(*probe, 40, 40);
  Click(3);
  ASSERT_TRUE(Until([&] { return !clicked.empty() || gaveUp; })) << "step " << step;
  EXPECT_EQ(clicked, "&Out");
  EXPECT_TRUE(menus.empty());

  // The keys: Down, Down (over the line), Right into Zoom, Return on In.
  clicked.clear();
  step = 0;
  giveUpAt = Clock::now() + kHangLimit;
  probe->OnTimer = [&](int32_t) {
    if (giveUp() || step != 0 || !shown(1)) return;
    step = 1;
    Tap(XKB_KEY_Down);
    Tap(XKB_KEY_Down);
    Tap(XKB_KEY_Right);
    Tap(XKB_KEY_Return);
  };
  MoveTo(*probe, 60, 60);
  Click(3);
  ASSERT_TRUE(Until([&] { return !clicked.empty() || gaveUp; })) << "step " << step;
  EXPECT_EQ(clicked, "&In");

  // A disabled entry keeps the menu open; a press beside it closes it unseen.
  clicked.clear();
  step = 0;
  giveUpAt = Clock::now() + kHangLimit;
  probe->OnTimer = [&](int32_t) {
    if (giveUp()) return;
    if (step == 0 && shown(1)) {
      step = 1;
      MoveTo(*menus[0], 20, rowY(*menus[0], 3));
      Click();
      HandToHost();
    } else if (step == 1) {
      step = 2;
      EXPECT_EQ(menus.size(), 1u);
      MoveTo(*probe, 250, 20);
      Click();
    }
  };
  MoveTo(*probe, 20, 20);
  Click(3);
  ASSERT_TRUE(Until([&] { return (step == 2 && menus.empty()) || gaveUp; })) << "step " << step;
  probe->KillTimer(1);
  Sync();
  EXPECT_FALSE(gaveUp);
  EXPECT_TRUE(clicked.empty());
  EXPECT_EQ(presses, 0);
}

TEST_F(Desktop, AMenuOpenedByAPressTakesItsRelease) {
  TForm f(nullptr);
  f.SetBounds(100, 100, 300, 200);
  auto* probe = new TProbe(&f, &f, "Probe", TRect(10, 10, 290, 190), clSilver);
  TPopupMenu menu(&f);
  auto* copy = new TMenuItem(&menu);
  copy->SetCaption("&Copy");
  menu.Items().Add(copy);
  int releases = 0, opened = 0;
  probe->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++releases; };
  probe->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    if (opened++ > 0) return;
    const TPoint p = probe->ClientToScreen(TPoint{X, Y});
    menu.Popup(p.X + 5, p.Y + 5);
  };
  ShowAndWait(f);
  auto& menus = detail::State().MenuWindows;
  // The release comes while the menu is open; Escape then closes it.
  int step = 0;
  bool gaveUp = false;
  const auto giveUpAt = Clock::now() + kHangLimit;
  probe->OnTimer = [&](int32_t) {
    if (Clock::now() > giveUpAt) {
      gaveUp = true;
      CloseMenus();
      return;
    }
    if (step == 0 && menus.size() == 1 && Viewable(static_cast<xcb_window_t>(detail::HostWindowOf(*menus[0])))) {
      step = 1;
      Release(1);
      HandToHost();
    } else if (step == 1) {
      step = 2;
      Tap(XKB_KEY_Escape);
    }
  };
  probe->SetTimer(1, 20);
  MoveTo(*probe, 40, 40);
  Press(1);
  ASSERT_TRUE(Until([&] { return (step == 2 && menus.empty()) || gaveUp; })) << "step " << step;
  probe->KillTimer(1);
  Sync();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(detail::State().Capture, nullptr);
}

// ---- loops and timers -------------------------------------------------------------------

TEST_F(Desktop, AModalFormEndsByARealClick) {
  TForm main(nullptr);
  main.SetBounds(0, 0, 200, 100);
  ShowAndWait(main);
  TForm dialog(nullptr);
  dialog.SetBounds(300, 200, 240, 120);
  auto* button = new TProbe(&dialog, &dialog, "OK", TRect(80, 40, 160, 80), clSilver);
  button->OnClick = [&](TObject*) { dialog.SetModalResult(mrOk); };
  // The click comes from a timer while the modal loop waits for input; a
  // loop that hangs is ended with mrAbort.
  bool clicked = false;
  auto giveUpAt = Clock::now() + kHangLimit;
  button->OnTimer = [&](int32_t) {
    if (Clock::now() > giveUpAt) dialog.SetModalResult(mrAbort);
    if (clicked || !WindowOf(dialog) || !Viewable(WindowOf(dialog))) return;
    clicked = true;
    MoveTo(*button, 10, 10);
    Click();
  };
  dialog.OnShow = [&](TObject*) { button->SetTimer(1, 20); };
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_TRUE(Until([&] { return !Viewable(WindowOf(dialog)); }));
  // The window manager's close request ends it with mrCancel.
  clicked = false;
  giveUpAt = Clock::now() + kHangLimit;
  button->OnTimer = [&](int32_t) {
    if (Clock::now() > giveUpAt) dialog.SetModalResult(mrAbort);
    if (clicked || !WindowOf(dialog) || !Viewable(WindowOf(dialog))) return;
    clicked = true;
    AskToClose(WindowOf(dialog));
  };
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_TRUE(main.Visible());
}

// A popup menu gives up when the window manager closes its control's form:
// nothing is chosen.  Closing the main form ends it so too.
TEST_F(Desktop, AMenuWhoseFormIsClosedEndsWithoutAChoice) {
  for (bool isMain : {false, true}) {
    TForm f(nullptr);
    f.SetBounds(100, 100, 300, 200);
    auto* probe = new TProbe(&f, &f, "Probe", TRect(10, 10, 290, 190), clSilver);
    TPopupMenu menu(&f);
    auto* copy = new TMenuItem(&menu);
    copy->SetCaption("&Copy");
    menu.Items().Add(copy);
    bool clicked = false, ended = false, asked = false, gaveUp = false;
    copy->OnClick = [&](TObject*) { clicked = true; };
    menu.OnClose = [&](TObject*) { ended = true; };
    probe->SetPopupMenu(&menu);
    if (isMain) Application().SetMainForm(&f);
    ShowAndWait(f);
    auto& menus = detail::State().MenuWindows;
    const auto giveUpAt = Clock::now() + kHangLimit;
    probe->OnTimer = [&](int32_t) {
      if (Clock::now() > giveUpAt) {
        gaveUp = true;
        CloseMenus();
      } else if (!asked && menus.size() == 1 && Viewable(static_cast<xcb_window_t>(detail::HostWindowOf(*menus[0])))) {
        asked = true;
        AskToClose(WindowOf(f));
      }
    };
    probe->SetTimer(1, 20);
    MoveTo(*probe, 40, 40);
    Click(3);
    ASSERT_TRUE(Until([&] { return ended; })) << isMain;
    EXPECT_FALSE(gaveUp) << isMain;
    EXPECT_FALSE(clicked) << isMain;
    EXPECT_TRUE(menus.empty()) << isMain;
    EXPECT_FALSE(f.Visible()) << isMain;
    EXPECT_EQ(Application().Terminated(), isMain);
    probe->KillTimer(1);
    Application().SetMainForm(nullptr);
    if (Application().Terminated()) Application().Run();
  }
}

// desktop_demo's case: a key starts a mouse box in the main form while a
// timer ticks on the real clock; the window manager's close request ends the
// box cancelled, and Run returns.
TEST_F(Desktop, AMouseBoxEndsWhenItsWindowIsClosed) {
  TForm form(nullptr);
  form.SetBounds(40, 50, 300, 200);
  auto* chart = new TProbe(&form, &form, "Chart", TRect(10, 10, 290, 190), clWhite);
  TModalMouseBox box(*chart);
  int result = -1;  // no box yet
  form.SetKeyPreview(true);
  form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
    if (Key != 'B') return;
    TPoint a, b;
    result = box.Run(a, b) ? 1 : 0;
  };
  bool asked = false, gaveUp = false;
  const auto giveUpAt = Clock::now() + kHangLimit;
  chart->OnTimer = [&](int32_t) {
    if (!asked && box.State() == msFirstCorner) {
      asked = true;
      AskToClose(WindowOf(form));
    } else if (Clock::now() > giveUpAt) {
      gaveUp = true;
      box.Abort();
      Application().Terminate();
    }
  };
  Application().SetMainForm(&form);
  ShowAndWait(form);
  chart->SetTimer(1, 40);
  MoveTo(*chart, 50, 50);
  Tap(XKB_KEY_b);
  Application().Run();
  EXPECT_FALSE(gaveUp);
  EXPECT_TRUE(asked);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(box.State(), msNormal);
  EXPECT_FALSE(form.Visible());
}

TEST_F(Desktop, ADesktopMessageBoxIsAModalFormAnsweredByKeys) {
  TForm main(nullptr);
  main.SetBounds(0, 0, 400, 300);
  auto* ticker = new TProbe(&main, &main, "Ticker", TRect(0, 0, 10, 10));
  ShowAndWait(main);
  int step = 0;
  const auto giveUpAt = Clock::now() + kHangLimit;
  ticker->OnTimer = [&](int32_t) {
    if (Clock::now() > giveUpAt) Application().Terminate();  // the box ends with no answer
    TCustomForm* box = Screen().ActiveForm();
    if (step > 0 || !box || box == &main || !WindowOf(*box) || !Viewable(WindowOf(*box))) return;
    step = 1;
    MoveTo(*box, 5, 5);
    Tap(XKB_KEY_Tab);  // from "Yes" to "No"
    Tap(XKB_KEY_Return);
  };
  ticker->SetTimer(1, 30);
  EXPECT_EQ(MessageDlg("Save the changes?", mtConfirmation, {mbYes, mbNo}), mrNo);
  ASSERT_EQ(Application().MessageLog().size(), 1u);
  EXPECT_EQ(Application().MessageLog()[0].Result, mrNo);
  // A queued answer still answers at once.
  Application().QueueMessageAnswer(mrYes);
  EXPECT_EQ(MessageDlg("Again?", mtConfirmation, {mbYes, mbNo}), mrYes);
}

// Each firing comes when its timer is due, never before; between them the
// loop sleeps, also through the last fraction of a millisecond: a loop that
// spun would come back hundreds of times.
TEST_F(Desktop, TimersFireOnTheRealClockWhileTheLoopSleeps) {
  TRecordingForm r;
  ShowAndWait(r.Form);
  std::vector<uint64_t> fired;
  r.Child->OnTimer = [&](int32_t) { fired.push_back(Application().TickCount()); };
  const uint64_t start = Application().TickCount();
  ASSERT_TRUE(r.Child->SetTimer(1, 50));
  int returns = 0;
  while (fired.size() < 4) {
    ASSERT_TRUE(Application().HandleMessage());
    ++returns;
  }
  for (size_t i = 0; i < fired.size(); ++i) EXPECT_GE(fired[i] - start, 50 * (i + 1)) << i;
  EXPECT_LE(returns, 40);
}

TEST_F(Desktop, TheCloseButtonClosesTheMainFormAndEndsRun) {
  TRecordingForm r;
  bool asked = false;
  r.Form.OnCloseQuery = [&](TObject*, bool& can) {
    can = asked;  // the first request is refused
    asked = true;
  };
  Application().SetMainForm(&r.Form);
  ShowAndWait(r.Form);
  AskToClose(WindowOf(r.Form));
  ASSERT_TRUE(Until([&] { return asked; }));
  EXPECT_TRUE(r.Form.Visible());
  AskToClose(WindowOf(r.Form));
  bool gaveUp = false;
  const auto giveUpAt = Clock::now() + kHangLimit;
  r.Child->OnTimer = [&](int32_t) {
    if (Clock::now() < giveUpAt) return;
    gaveUp = true;
    Application().Terminate();
  };
  r.Child->SetTimer(1, 50);
  Application().Run();
  EXPECT_FALSE(gaveUp);
  EXPECT_FALSE(r.Form.Visible());
}

// A close request must be handled while the loop sleeps, also when another
// thread read it off the connection just before: a call that waits for a
// reply moves it into xcb's queue, taking the clipboard handles it into the
// host's own list, and the socket shows nothing either way.  Each attempt
// holds the loop as it is about to sleep while the other thread sends the
// request and acts; a loop that missed the request goes to sleep again before
// the form hears of it.
TEST_F(Desktop, ACloseRequestReadByAnotherThreadWakesTheSleepingLoop) {
  detail::THost& host = detail::Host();
  const std::vector<std::pair<std::string, std::function<void()>>> others = {
      {"nothing more", [] {}},
      {"a reply wait", [&] { host.WindowAt(0, 0, {}); }},
      {"taking the clipboard", [&] { host.ClipboardSet({{"text/plain;charset=utf-8", "x"}}); }},
  };
  for (int attempt = 0; attempt < 51; ++attempt) {
    const std::string& what = others[static_cast<size_t>(attempt) % others.size()].first;
    const std::function<void()>& other = others[static_cast<size_t>(attempt) % others.size()].second;
    TForm form(nullptr);
    form.SetBounds(40, 50, 300, 200);
    bool closed = false;  // under the trap's lock
    form.OnClose = [&](TObject*, TCloseAction&) { SleepTrap().Note([&] { closed = true; }); };
    Application().SetMainForm(&form);
    ShowAndWait(form);
    const xcb_window_t w = WindowOf(form);
    bool slept = false, held = false;
    SleepTrap().Arm(true);
    std::thread helper([&] {
      slept = SleepTrap().WaitSprung();
      AskToClose(w);  // on return the request waits for the program
      other();
      SleepTrap().Rearm();
      SleepTrap().Release();
      SleepTrap().WaitSprung([&] { return closed; });
      SleepTrap().Note([&] { held = !closed; });
      SleepTrap().Disarm();
      if (held) SendMessage(w, "QEL_TEST_NUDGE", "QEL_TEST_NUDGE");  // any other event wakes a loop that missed it
    });
    Application().Run();
    helper.join();
    ASSERT_TRUE(slept) << "attempt " << attempt;
    ASSERT_FALSE(held) << "attempt " << attempt << " (" << what << "): the close request waited for another event";
    EXPECT_FALSE(form.Visible());
  }
}

// ---- bad input ---------------------------------------------------------------------------

// A thread cancelled while it runs the application's loop ends at the loop's
// wait for events (the host's reads and writes of the connection hold the
// cancellation off: inside xcb it would leave the connection locked for
// ever), and the connection serves the next call.
TEST_F(Desktop, ALoopsThreadCancelledLeavesTheConnectionWorking) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TRecordingForm r;
  ShowAndWait(r.Form);
  for (int i = 0; i < 3; ++i) {
    const TThreadEnd end = RunCancelled([] { Application().HandleMessage(); });
    EXPECT_TRUE(end.Cancelled);
    EXPECT_FALSE(end.Raised);
    const uint64_t before = detail::HostPresentedPixels();
    r.Form.Invalidate();
    ASSERT_TRUE(Until([&] { return detail::HostPresentedPixels() > before; }));
    Sync();
  }
  EXPECT_EQ(WindowPixels(WindowOf(r.Form), 300, 200), PaintedPixels(r.Form));
}

TEST_F(Desktop, EventsForAWindowThatIsGoneAreIgnored) {
  auto f = std::make_unique<TRecordingForm>();
  ShowAndWait(f->Form);
  MoveTo(*f->Child, 10, 10);
  Click();
  Tap(XKB_KEY_a);
  RoundTrip(FConn);  // the events are on their way to the program
  f.reset();         // before they are read
  Sync();
  TForm other(nullptr);
  ShowAndWait(other);
}

TEST_F(Desktop, ADisplayThatGoesAwayEndsTheApplicationWithAnError) {
  TRecordingForm r;
  Application().SetMainForm(&r.Form);
  ShowAndWait(r.Form);
  const auto giveUpAt = Clock::now() + kHangLimit;
  r.Child->OnTimer = [&](int32_t) {
    FServer.Kill();
    if (Clock::now() > giveUpAt) Application().Terminate();
  };
  r.Child->SetTimer(1, 30);
  try {
    Application().Run();
    FAIL() << "Run ended without an error";
  } catch (const EHostError& e) {
    EXPECT_NE(std::string(e.what()).find("The display connection was lost"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(DesktopHost());  // the headless host took over
  Application().Run();          // clears the terminated flag
}

// ---- clipboard -----------------------------------------------------------------------------

TEST_F(Desktop, TheClipboardIsTheDesktopsForOtherClients) {
  if (FindProgram("xclip").empty()) GTEST_SKIP() << "xclip is not installed (Debian package xclip)";
  auto pump = [] { Application().ProcessMessages(); };
  int status = 0;
  const std::string base = "xclip";
  setenv("DISPLAY", FServer.Display.c_str(), 1);
  // Ours to theirs and back, small and large (the large one in pieces).
  std::string large(3'000'000, 'x');
  for (size_t i = 0; i < large.size(); i += 1000) large[i] = static_cast<char>('a' + i / 1000 % 26);
  for (const std::string& text : {std::string("Grüße, 1.5 \xE2\x82\xAC"), large}) {
    Clipboard().SetAsText(text);
    EXPECT_TRUE(Clipboard().HasFormat(cfText));
    const std::string out = RunProgram({base, "-selection", "clipboard", "-o"}, "", pump, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out == text) << out.size() << " bytes read back";
    RunProgram({base, "-selection", "clipboard", "-i"}, text + "!", pump, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Until([&] { return Clipboard().AsText() == text + "!"; }));
  }
  // Images go as PNG both ways.
  TBitmap picture(257, 129);
  for (int y = 0; y < 129; ++y)
    for (int x = 0; x < 257; ++x) picture.SetPixel(x, y, static_cast<TColor>((x * 3) | (y * 2) << 8 | ((x ^ y) & 255) << 16));
  Clipboard().Assign(picture);
  const std::string png = RunProgram({base, "-selection", "clipboard", "-t", "image/png", "-o"}, "", pump, status);
  TBitmap back;
  DecodeImage({reinterpret_cast<const uint8_t*>(png.data()), png.size()}, TImageFileKind::Png, back);
  ASSERT_EQ(back.Width(), 257);
  for (int i = 0; i < 257 * 129; ++i) ASSERT_EQ(back.Bits()[i] & 0xFFFFFF, picture.Bits()[i] & 0xFFFFFF) << i;
  // Text of ours in between: a picture on the clipboard is then xclip's.
  Clipboard().SetAsText("none");
  RunProgram({base, "-selection", "clipboard", "-t", "image/png", "-i"}, png, pump, status);
  ASSERT_TRUE(Until([&] { return Clipboard().HasFormat(cfBitmap); }));
  EXPECT_FALSE(Clipboard().HasFormat(cfText));
  TBitmap got;
  ASSERT_TRUE(Clipboard().GetBitmap(got));
  ASSERT_EQ(got.Height(), 129);
  for (int i = 0; i < 257 * 129; ++i) ASSERT_EQ(got.Bits()[i] & 0xFFFFFF, picture.Bits()[i] & 0xFFFFFF) << i;
  // Bytes that are no picture are refused, not a crash.
  RunProgram({base, "-selection", "clipboard", "-t", "image/png", "-i"}, std::string(5000, '\x89'), pump, status);
  EXPECT_TRUE(Until([&] { return !Clipboard().GetBitmap(got); }));  // once they are xclip's
  EXPECT_EQ(got.Height(), 129);
}

// A text with a form of the program's own beside it: other clients see both
// (xclip asks for either), the text alone when they know no other; theirs
// under that type is read; our next text leaves no stale form behind.
TEST_F(Desktop, AFormOfTheProgramsOwnGoesBesideItsText) {
  if (FindProgram("xclip").empty()) GTEST_SKIP() << "xclip is not installed (Debian package xclip)";
  auto pump = [] { Application().ProcessMessages(); };
  int status = 0;
  setenv("DISPLAY", FServer.Display.c_str(), 1);
  const std::string own = "application/x-qel-test";
  Clipboard().SetAsText("5.2\n", own, "5.17\n");
  EXPECT_TRUE(Clipboard().HasFormat(cfText));
  EXPECT_TRUE(Clipboard().HasFormat(own));
  std::string data;
  EXPECT_TRUE(Clipboard().GetFormat(own, data));
  EXPECT_EQ(data, "5.17\n");
  EXPECT_EQ(RunProgram({"xclip", "-selection", "clipboard", "-o"}, "", pump, status), "5.2\n");
  EXPECT_EQ(RunProgram({"xclip", "-selection", "clipboard", "-t", own, "-o"}, "", pump, status), "5.17\n");
  EXPECT_EQ(status, 0);
  const std::string targets = RunProgram({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}, "", pump, status);
  EXPECT_NE(targets.find(own), std::string::npos) << targets;
  // Another client's, under that type only.
  RunProgram({"xclip", "-selection", "clipboard", "-t", own, "-i"}, "6.38\n", pump, status);
  EXPECT_EQ(status, 0);
  // (once it is xclip's: it offers no text)
  ASSERT_TRUE(Until([&] { return !Clipboard().HasFormat(cfText); }));
  EXPECT_TRUE(Clipboard().HasFormat(own));
  EXPECT_TRUE(Clipboard().GetFormat(own, data));
  EXPECT_EQ(data, "6.38\n");
  // Text alone, ours: the form went with the other client.
  Clipboard().SetAsText("7");
  EXPECT_FALSE(Clipboard().HasFormat(own));
  EXPECT_FALSE(Clipboard().GetFormat(own, data));
  EXPECT_EQ(data, "6.38\n");
}

// A program that holds the clipboard and names the forms it offers but never
// hands one over: a paste asks it for its data once (the other forms are
// not asked for once it let that request go), the window shows again what
// was uncovered while the paste waited, and the user is told; later reads
// give up at once while it still holds the clipboard.
TEST_F(Desktop, AClipboardOwnerThatNeverAnswersIsWaitedForOnce) {
  std::atomic<int> asked{0};
  std::atomic<bool> stop{false}, restored{false}, pasted{false};
  std::atomic<xcb_window_t> ownerWindow{0}, formWindow{0};
  std::vector<uint32_t> shown;  // the form's pixels before the paste
  TForm form(nullptr);
  form.SetBounds(60, 60, 240, 120);
  form.SetColor(clTeal);
  // The focus on a button: no caret blinks in the pictures compared.
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(10, 60, 80, 25);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 150, 23);
  edit->SetText("kept");
  ShowAndWait(form);
  formWindow = WindowOf(form);
  shown = WindowPixels(formWindow, form.Width(), form.Height());
  std::thread owner([&] {
    xcb_connection_t* c = xcb_connect(FServer.Display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [c](const char* Name) {
      XReply<xcb_intern_atom_reply_t> r(
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(Name)), Name), nullptr));
      return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS");
    const xcb_atom_t offered[] = {targets, atom("UTF8_STRING"), atom("text/plain;charset=utf-8"), XCB_ATOM_STRING,
                                  atom("application/x-qel-test")};
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    RoundTrip(c);
    ownerWindow = w;
    while (!stop) {
      XReply<xcb_generic_event_t> ev(xcb_poll_for_event(c));
      if (!ev) {
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      if ((ev->response_type & 0x7F) != XCB_SELECTION_REQUEST) continue;
      const auto* r = reinterpret_cast<const xcb_selection_request_event_t*>(ev.get());
      if (r->target != targets) {
        // Never answered.  Meanwhile a window covers the form and goes: the
        // form shows again while its program still waits.
        if (++asked > 1) continue;
        const uint32_t black[] = {screen->black_pixel, 1};
        const xcb_window_t cover = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, screen->root, 60, 60, 240, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, black);
        xcb_map_window(c, cover);
        RoundTrip(c);
        xcb_destroy_window(c, cover);
        RoundTrip(c);
        // Until the program shows it again or its paste has ended: each
        // read is a round trip to the server, which paces the loop.
        while (!restored && !pasted) {
          XReply<xcb_get_image_reply_t> img(xcb_get_image_reply(
              c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, formWindow, 0, 0, 240, 120, ~0u), nullptr));
          if (img) {
            std::vector<uint32_t> now(reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.get())),
                                      reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.get())) + 240 * 120);
            for (uint32_t& px : now) px &= 0xFFFFFF;
            restored = now == shown;
          }
        }
        continue;
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, XCB_ATOM_ATOM, 32, 5, offered);
      xcb_selection_notify_event_t n{};
      n.response_type = XCB_SELECTION_NOTIFY;
      n.time = r->time;
      n.requestor = r->requestor;
      n.selection = r->selection;
      n.target = r->target;
      n.property = r->property;
      xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
      xcb_flush(c);
    }
    xcb_disconnect(c);
  });
  struct Join {
    std::thread& T;
    std::atomic<bool>& Stop;
    ~Join() {
      Stop = true;
      T.join();
    }
  } join{owner, stop};
  ASSERT_TRUE(Until([&] { return ownerWindow != 0 && Clipboard().HasFormat("application/x-qel-test"); }));
  EXPECT_FALSE(Clipboard().NoAnswer());
  EXPECT_TRUE(Clipboard().HasFormat(cfText));
  // The paste of the edit: one wait, and the user is told.
  Application().QueueMessageAnswer(mrOk);
  edit->PasteFromClipboard();
  pasted = true;
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Clipboard().NoAnswer());
  EXPECT_TRUE(restored);
  EXPECT_EQ(edit->Text(), "kept");
  ASSERT_EQ(Application().MessageLog().size(), 1u);
  EXPECT_EQ(Application().MessageLog()[0].Text, "The clipboard did not answer.");
  EXPECT_EQ(Application().Hint(), "The clipboard did not answer.");
  // Asked again at once, it is not asked: the reads give nothing, told so.
  std::string data = "none";
  EXPECT_FALSE(Clipboard().GetFormat("application/x-qel-test", data));
  EXPECT_TRUE(Clipboard().NoAnswer());
  EXPECT_EQ(Clipboard().AsText(), "");
  EXPECT_EQ(data, "none");
  EXPECT_EQ(asked, 1);
  // Ours again, the clipboard answers.
  Clipboard().SetAsText("7.5");
  EXPECT_EQ(Clipboard().AsText(), "7.5");
  EXPECT_FALSE(Clipboard().NoAnswer());
}

// ---- layout and hints ---------------------------------------------------------------------

namespace {
// The window's WM_NORMAL_HINTS: flags, then min and max sizes.
struct TSizeHints {
  uint32_t Flags = 0;
  int32_t MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
};
TSizeHints ReadSizeHints(xcb_connection_t* Conn, xcb_window_t W) {
  XReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      Conn, xcb_get_property(Conn, 0, W, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr));
  TSizeHints h;
  if (!r || xcb_get_property_value_length(r.get()) != 72) return h;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  h.Flags = v[0];
  h.MinW = static_cast<int32_t>(v[5]);
  h.MinH = static_cast<int32_t>(v[6]);
  h.MaxW = static_cast<int32_t>(v[7]);
  h.MaxH = static_cast<int32_t>(v[8]);
  return h;
}
}  // namespace

// A window manager resizes a frame by configuring the window: the form takes
// the size, its anchored children follow, and a size beyond its constraints
// goes back to the window.
TEST_F(Desktop, AFormResizedFromOutsideMovesItsAnchoredChildren) {
  TForm f(nullptr);
  f.SetBounds(60, 40, 300, 200);
  f.Constraints().SetMinWidth(150);
  f.Constraints().SetMinHeight(100);
  f.Constraints().SetMaxWidth(500);
  f.Constraints().SetMaxHeight(400);
  auto* ok = new TProbe(&f, &f, "Ok", TRect(210, 160, 290, 190), clNavy);
  ok->SetAnchors({akRight, akBottom});
  auto* list = new TProbe(&f, &f, "List", TRect(10, 10, 290, 150), clTeal);
  list->SetAnchors({akLeft, akTop, akRight, akBottom});
  ShowAndWait(f);
  const xcb_window_t w = WindowOf(f);
  TSizeHints h = ReadSizeHints(FConn, w);
  EXPECT_EQ(h.Flags & (16 | 32), 16u | 32u);
  EXPECT_EQ(h.MinW, 150);
  EXPECT_EQ(h.MinH, 100);
  EXPECT_EQ(h.MaxW, 500);
  EXPECT_EQ(h.MaxH, 400);

  const uint32_t size[] = {420, 330};
  xcb_configure_window(FConn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(FConn);
  ASSERT_TRUE(Until([&] { return f.Width() == 420 && f.Height() == 330; }));
  EXPECT_EQ(ok->BoundsRect(), TRect(330, 290, 410, 320));
  EXPECT_EQ(list->BoundsRect(), TRect(10, 10, 410, 280));
  Sync();
  EXPECT_EQ(WindowPixels(w, 420, 330), PaintedPixels(f));

  // Beyond the largest size: the form stays within it and so does the window.
  const uint32_t huge[] = {900, 90};
  xcb_configure_window(FConn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, huge);
  xcb_flush(FConn);
  ASSERT_TRUE(Until([&] {
    XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr));
    return g && g->width == 500 && g->height == 100;
  }));
  EXPECT_EQ(f.Width(), 500);
  EXPECT_EQ(f.Height(), 100);
  EXPECT_EQ(ok->BoundsRect(), TRect(410, 60, 490, 90));

  // New constraints reach the window manager.
  f.Constraints().SetMaxWidth(0);
  f.SetMinSize(200, 120);
  Sync();
  h = ReadSizeHints(FConn, w);
  EXPECT_EQ(h.MinW, 200);
  EXPECT_EQ(h.MinH, 120);
  EXPECT_EQ(h.MaxW, 32767);
  EXPECT_EQ(h.MaxH, 400);
}

// Sizes that come back to back from outside, one of them below the form's
// smallest size and no window manager to hold the window to it: the form
// puts that one right only while no newer size has come, and ends at the
// last size asked for.
TEST_F(Desktop, QuickResizesEndAtTheLastSize) {
  TForm f(nullptr);
  f.SetBounds(60, 40, 900, 600);
  f.SetMinSize(600, 420);
  auto* ok = new TProbe(&f, &f, "Ok", TRect(800, 560, 880, 590), clNavy);
  ok->SetAnchors({akRight, akBottom});
  ShowAndWait(f);
  const xcb_window_t w = WindowOf(f);
  const auto geometry = [&] {
    XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, w), nullptr));
    return g ? TPoint{g->width, g->height} : TPoint{};
  };
  const uint32_t sizes[][2] = {{900, 650}, {700, 400}, {800, 560}};
  for (const auto& s : sizes) xcb_configure_window(FConn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, s);
  xcb_flush(FConn);
  ASSERT_TRUE(Until([&] { return f.Width() == 800 && f.Height() == 560; }));
  // What the form sent back for 700 x 400 has reached the server and come
  // back by now.
  Sync();
  EXPECT_EQ(f.Width(), 800);
  EXPECT_EQ(f.Height(), 560);
  EXPECT_EQ(geometry(), (TPoint{800, 560}));
  EXPECT_EQ(ok->BoundsRect(), TRect(700, 520, 780, 550));
  // Alone, a size below the smallest is put right.
  const uint32_t small[] = {500, 300};
  xcb_configure_window(FConn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, small);
  xcb_flush(FConn);
  ASSERT_TRUE(Until([&] { return geometry() == TPoint{600, 420}; }));
  Sync();
  EXPECT_EQ(f.Width(), 600);
  EXPECT_EQ(f.Height(), 420);
}

// The pointer resting over a control with a hint shows the hint window, a
// window without frame, after the pause on the real clock; moving away hides it.
TEST_F(Desktop, AHintWindowAppearsAfterThePause) {
  TRecordingForm r;
  r.Child->SetHint("Drop a file here|Files dropped here are opened");
  r.Child->SetShowHint(true);
  ShowAndWait(r.Form);
  const uint64_t before = Application().TickCount();
  MoveTo(*r.Child, 30, 40);
  auto hintWindow = [] {
    THintWindow* h = detail::AppHintWindow();
    return h ? static_cast<xcb_window_t>(detail::HostWindowOf(*h)) : 0;
  };
  ASSERT_TRUE(Until([&] { return hintWindow() && Viewable(hintWindow()); }));
  EXPECT_GE(Application().TickCount() - before, 500u);
  THintWindow* h = detail::AppHintWindow();
  EXPECT_EQ(h->Caption(), "Drop a file here");
  EXPECT_EQ(Application().Hint(), "Files dropped here are opened");
  XReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(FConn, xcb_get_window_attributes(FConn, hintWindow()), nullptr));
  EXPECT_TRUE(a->override_redirect);
  XReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(FConn, xcb_get_geometry(FConn, hintWindow()), nullptr));
  const TPoint pointer = r.Child->ClientToScreen(TPoint{30, 40});
  EXPECT_EQ(g->x, pointer.X);
  EXPECT_EQ(g->y, pointer.Y + 20);
  Sync();
  EXPECT_EQ(WindowPixels(hintWindow(), h->Width(), h->Height()), PaintedPixels(*h));
  // Away from the control: gone.
  const xcb_window_t shown = hintWindow();
  MoveTo(r.Form, 290, 190);
  EXPECT_TRUE(Until([&] { return !Viewable(shown); }));
  Application().CancelHint();
}

// The colour dialog opened by a real click on a button comes up centred over
// the form, and the first click on a swatch picks it.
TEST_F(Desktop, AColourDialogOpenedByAClickTakesItsFirstClick) {
  TForm main(nullptr);
  main.SetBounds(100, 80, 500, 400);
  auto* open = new TButton(&main);
  open->SetParent(&main);
  open->SetBounds(10, 10, 100, 25);
  open->SetCaption("Colour...");
  auto* ticker = new TProbe(&main, &main, "Ticker", TRect(300, 300, 310, 310));
  ShowAndWait(main);
  TColorDialog dlg(nullptr);
  dlg.SetColor(clTeal);
  bool result = false, done = false;
  TRect placed;
  open->OnClick = [&](TObject*) {
    result = dlg.Execute();
    done = true;
  };
  // Drives the dialog while its modal loop waits for input: one click on the
  // red swatch, then OK once the swatch took it; a dialog that hangs ends.
  // Message boxes answer at once.
  for (int i = 0; i < 8; ++i) Application().QueueMessageAnswer(mrOk);
  int step = 0;
  const auto giveUpAt = Clock::now() + kHangLimit;
  ticker->OnTimer = [&](int32_t) {
    if (Clock::now() > giveUpAt) {
      // Every modal loop ends, also those a lost click may have opened.
      Application().Terminate();
      return;
    }
    TCustomForm* box = Screen().ActiveForm();
    if (!box || box == &main) return;
    auto* swatches = dynamic_cast<TColorSwatches*>(box->FindComponent("BasicColors"));
    if (!swatches || !WindowOf(*box) || !Viewable(WindowOf(*box))) return;
    if (step == 0) {
      step = 1;
      placed = box->BoundsRect();
      const TRect c = swatches->CellRect(16);
      MoveTo(*swatches, (c.Left + c.Right) / 2, (c.Top + c.Bottom) / 2);
      Click();
    } else if (step == 1 && swatches->Selected() == 16) {
      step = 2;
      MoveTo(*static_cast<TControl*>(box->FindComponent("OK")), 10, 10);
      Click();
    }
  };
  ticker->SetTimer(1, 30);
  MoveTo(*open, 20, 12);
  Click();
  ASSERT_TRUE(Until([&] { return done; }));
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(result);
  EXPECT_EQ(dlg.Color(), clRed);
  EXPECT_EQ(placed, TRect(100 + 69, 80 + 69, 100 + 69 + 362, 80 + 69 + 262));
}
