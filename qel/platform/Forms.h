// Forms and the application: TForm with modal showing, the floating form of
// docked controls, the application object that queues and dispatches the
// messages and runs the timers on its clock, the hint window and the
// application's hints, help, the screen with its cursors and focus, message
// boxes and MessageBeep.
//
// Two hosts show the forms (SelectHost below).  The headless host has no
// windows and nothing blocks: a modal form runs the queue until its
// ModalResult is set or nothing can arrive any more, message boxes answer at
// once (as a test scripted, or with their first button) and record what they
// were asked.  Tests drive it: they post input, run the queue
// (ProcessMessages), advance the virtual clock (AdvanceClock) and script what
// happens while a modal form is up (QueueModalScript).  Every unit test runs
// on it.  The desktop host (X11, also under XWayland) gives each shown
// top-level form a window of its own (title from Caption, position, size,
// the smallest and largest size of Constraints as the window manager's size
// hints; the close button goes through Close): the mouse, the wheel,
// the keyboard and focus arrive as the same messages, what the controls paint
// is shown when the queue has run (an uncovered part of a window is copied
// again, never painted again), Run and modal loops wait for input and timers
// on the real clock without spinning, message boxes are modal forms of their
// own unless an answer is queued, and cursors are the desktop's.  Two presses
// within 500 ms and 4 pixels make a double click there.
//
// Units: milliseconds for the clock and timers; pixels elsewhere.
// Failures: EInvalidOperation for impossible requests ("Cannot make a visible
// window modal", AdvanceClock on the real clock).  Exceptions from queued
// messages (timers, posted input, paints) go to Application().HandleException;
// Dispatch lets them through.  EHostError when the desktop was asked for and
// cannot be opened, and from ProcessMessages, HandleMessage, Run and modal
// loops when the display goes away (the application is then terminated and
// the headless host takes over).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only; the application, the screen and
// the cursor names are process-wide and unlocked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Controls.h"

namespace qel {

class TCustomForm;

// ---- modal results, message boxes, beeps -------------------------------------------

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrTryAgain = 10;
constexpr TModalResult mrContinue = 11;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t {
  mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
// The modal result of a button (mbOK -> mrOk, ...).
TModalResult ModalResultOf(TMsgDlgBtn Button);

// Flags of Application().MessageBox and MessageBeep; answers IDOK..IDNO equal
// mrOk..mrNo.
constexpr uint32_t MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05;
constexpr uint32_t MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND, MB_ICONSTOP = MB_ICONHAND, MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// One message box as it was asked and answered.
struct TMessageRecord {
  std::string Text;
  std::string Caption;
  TMsgDlgType DlgType = mtCustom;
  TMsgDlgButtons Buttons;
  TModalResult Result = mrNone;
};

// A message box: records the box (Application().MessageLog()) and answers
// with the next queued answer (QueueMessageAnswer); else, on the desktop, it
// shows a modal form with the text and the buttons (Enter takes the first,
// Escape Cancel, No or the last, Tab and the arrows move between them), and
// on the headless host it answers with the first of its buttons in
// TMsgDlgBtn order.  The caption is "Warning",
// "Error", "Information" or "Confirmation", for mtCustom the application's
// Title.  HelpCtx is ignored.
TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx = 0);
// A box with the text and an OK button (mtCustom).
void ShowMessage(const std::string& Msg);
// Counts the beep (Application().MessageBeepCount()) and remembers its type
// (the desktop also rings its bell); always true.
bool MessageBeep(uint32_t Type);

// ---- the host ------------------------------------------------------------------------

QEL_DECLARE_EXCEPTION(EHostError, Exception);

// hkAuto: the environment variable QEL_HOST decides ("headless" or "x11"),
// and without it the desktop is used when DISPLAY names one that opens, else
// the headless host.  The choice is made when the first form shows (or the
// clipboard, the screen size or DesktopHost is asked), so programs that never
// show a form never load the X11 module.
enum THostKind : uint8_t { hkAuto, hkHeadless, hkDesktop };
// Chooses the host now (hkAuto: again on next use).  Display names the X
// display ("" for $DISPLAY).  Leaving the desktop forgets every window (the
// forms stay).  hkDesktop raises EHostError with the reason when no desktop
// can be opened (no display, the X11 module missing, a static build whose
// program cannot find it), and so does QEL_HOST=x11 on first use; the
// headless host then goes on.
void SelectHost(THostKind Kind, const std::string& Display = "");
// Whether forms show on the desktop (chooses the host when not done yet).
bool DesktopHost();

// ---- forms -----------------------------------------------------------------------

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// A top-level window.  A new form is hidden, 320 x 240 pixels, of colour
// clBtnFace.  Showing it (Show, SetVisible, ShowModal) fires OnShow, creates
// the windows of its controls and makes it the active form, with the focus on
// its ActiveControl, else on its first tab stop, else on the form itself;
// hiding fires OnHide and takes the focus away.  Showing a form (modal or
// not) first takes the mouse from the controls holding it (CM_CANCELMODE to
// the capture's holder and to the controls the held buttons went down on,
// the capture released, the buttons held forgotten), so the press that
// opened it holds nothing in it and its first click is its own.
class TCustomForm : public TCustomControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Shows the form modally: clears ModalResult, shows it, runs the next
  // queued modal script (Application().QueueModalScript) and then the queue
  // until ModalResult is set and the form agrees to close (CloseQuery,
  // OnClose); the message that set it is the last one run, later ones stay
  // queued.  Then it hides the form, gives the focus back and returns
  // ModalResult.  When the form is hidden, nothing can arrive any more
  // (Application().HandleMessage is false) or the application terminates,
  // the form closes at once with mrCancel (see Application().WaitUntil).
  // EInvalidOperation "Cannot make a visible window modal" when it is shown
  // already.  A form must not be deleted while its ShowModal runs; Release
  // waits for it.
  TModalResult ShowModal();
  bool Modal() const { return FModal; }
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  // A modal form: ModalResult mrCancel (when none), the modal loop closes it.
  // Otherwise CloseQuery, then OnClose with caHide (caNone keeps the form,
  // caFree releases it); closing the main form terminates the application.
  void Close();
  // Deletes the form later, from the queue: once the running handler is done,
  // or once its ShowModal has returned.  A form that a unique_ptr or a
  // variable holds must not be released.
  void Release();
  // OnCloseQuery; false keeps the form open.
  virtual bool CloseQuery();

  bool Active() const;
  TWinControl* ActiveControl() const { return FActiveControl; }
  // Focuses the control when the form is active (and it can take the focus),
  // else remembers it for the next showing.
  void SetActiveControl(TWinControl* Control);
  // Keys for the form's controls reach the form's KeyDown, KeyUp and KeyPress
  // (OnKeyDown, ...) first.
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }
  // On the desktop bsSizeable and bsSizeToolWin frames can be resized by the
  // user; bsDialog and modal forms are dialog windows.
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  // The smallest size the form takes (0: none): larger sizes stand, smaller
  // ones grow to it; the desktop's frame keeps to it too.  A view of
  // Constraints().MinWidth and MinHeight.
  int32_t MinWidth() const { return Constraints().MinWidth(); }
  int32_t MinHeight() const { return Constraints().MinHeight(); }
  void SetMinSize(int32_t AMinWidth, int32_t AMinHeight);

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

  // The base, then OnPaint.
  void Paint() override;

 protected:
  void VisibleChanged() override;
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  void DestroyWnd() override;

 private:
  friend struct ControlAccess;
  bool CloseModal();
  TWinControl* FActiveControl = nullptr;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FReleaseAfterModal = false;
  bool FKeyPreview = false;
  TFormBorderStyle FBorderStyle = bsSizeable;
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
};

// -- docking --
// The floating form of a control (see Docking in Controls.h): a tool window
// (bsSizeToolWin) that holds the control aligned alClient, its caption the
// control's.  The framework makes one per control, owned by the control, and
// keeps it while the control lives.  Closing it only hides it (caFree counts
// as caHide), so the control is never lost that way; deleting it deletes the
// control inside, as any parent does.
class TCustomDockForm : public TCustomForm {
 public:
  explicit TCustomDockForm(TComponent* AOwner);
  ~TCustomDockForm() override;

 protected:
  void DoClose(TCloseAction& Action) override;
};

// The top-most form that holds the control (the control itself when it is
// one); nullptr when there is none.
TCustomForm* GetParentForm(const TControl* Control);

// ---- the application ----------------------------------------------------------------

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
// Help: Command HELP_CONTEXT with the context number as Data, or
// HELP_COMMAND with Data the address of the keyword's characters (NUL
// ended, valid during the call).  CallHelp starts true; no help viewer is
// started either way.  The answer is what HelpContext and HelpKeyword return.
using THelpEvent = std::function<bool(uint16_t Command, int64_t Data, bool& CallHelp)>;
constexpr uint16_t HELP_CONTEXT = 0x0001;
constexpr uint16_t HELP_COMMAND = 0x0102;

// -- hints --
// The small window that shows a hint: a popup (Controls.h) without frame
// over the screen, in Application().HintColor with the text in the font's
// colour (clInfoText) and a one-pixel frame.  The application keeps one and
// shows it for the control under the pointer; programs may show their own.
class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* AOwner);
  // The size the text needs, its top-left corner at (0, 0): lines broken at
  // line ends and wrapped between words to at most MaxWidth pixels in all
  // (at least 20), as many lines as fit the screen's height; only the first
  // 16384 bytes of a longer text are looked at.  Bytes that are no UTF-8
  // show as U+FFFD.
  TRect CalcHintRect(int32_t MaxWidth, const std::string& AHint);
  // Shows AHint (what fits Rect; Caption holds the text) in Rect (screen
  // coordinates) for Control, the popup's owner (nullptr: the active form;
  // without one it shows nowhere).
  void ActivateHint(const TRect& Rect, const std::string& AHint, TControl* Control = nullptr);
  // Hides it.
  void ReleaseHint();
  void Paint() override;
  // CM_CANCELMODE (a press elsewhere) hides it.
  void ControlMessage(TControlMessage& Message) override;

 private:
  std::vector<std::string> FLines;
};

using TModalScript = std::function<void(TCustomForm& Form)>;

// The one dispatcher of messages, the clock and timers, and the application's
// services.  It is a component: forms it owns live until the program deletes
// them (the application itself is never deleted).
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // -- messages --
  // Queues a message; it is delivered in order by ProcessMessages.
  void Post(TMessage Message);
  // Delivers a message now, as the queue would (routing, capture, focus);
  // exceptions go to the caller.
  void Dispatch(const TMessage& Message);
  // One pass over the queue: posts a message for every timer that is due
  // (once each), delivers the queued messages in order (also those posted
  // meanwhile), and paints the invalidated controls that show (each at most
  // once per pass) when the queue is empty; repeats until nothing is left.  A
  // handler may call it again (the inner call goes on with the same queue).
  // True when it delivered or painted something.  A loop that waits for input
  // calls HandleMessage instead, which tells when nothing can arrive.
  bool ProcessMessages();
  // ProcessMessages; when it found nothing to do and the real clock runs
  // timers, sleeps until the next one is due and runs it.  False when nothing
  // was done and nothing can arrive: the queue is empty and the clock is
  // virtual or no timer runs.  Waiting loops end when it is false.
  bool HandleMessage();
  // Shows the main form (when there is one) and handles messages until
  // Terminate, or until nothing can arrive.
  void Run();
  // The loop of a call that waits for the user (a modal form, a popup menu,
  // a box marked with the mouse): handles messages until Done is true, and
  // gives up when Control is deleted or, showing when the wait began, no
  // longer shows (its form closed or hidden), when the application
  // terminates, or when nothing can arrive any more.  True when Done ended
  // it; the message that ended it is the last one run, later ones stay
  // queued.  Control may be nullptr (no form to watch); Done is not asked
  // once Control is gone.
  bool WaitUntil(TControl* Control, const std::function<bool()>& Done);
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // Messages waiting in the queue.
  int32_t MessageCount() const;
  // Drops every queued message and forgets the mouse buttons held and the
  // capture (a host that lost its input, a test that starts afresh): their
  // controls get CM_CANCELMODE; a drag that goes is cancelled (see
  // Controls.h).
  void ClearMessages();

  // Input sequences, posted.  PostClick: press and release at (X, Y) of
  // Target.  PostDoubleClick: press, release, double click, release (see
  // Controls.h).  PostKey: key down, the key press Char (when not 0), key up.
  // PostText: one key press per byte.
  void PostClick(TControl* Target, int32_t X, int32_t Y, TMouseButton Button = mbLeft, TShiftState Shift = {});
  void PostDoubleClick(TControl* Target, int32_t X, int32_t Y, TMouseButton Button = mbLeft,
                       TShiftState Shift = {});
  void PostKey(TWinControl* Target, uint16_t Key, TShiftState Shift = {}, char Char = 0);
  void PostText(TWinControl* Target, std::string_view Text);

  // -- clock and timers --
  // Milliseconds: of the real (monotonic) clock since the application began,
  // or of the virtual clock.
  uint64_t TickCount() const;
  bool VirtualClock() const { return FVirtualClock; }
  // Switches between the real clock (the default) and the virtual one, which
  // starts at 0 and moves only through AdvanceClock.  Running timers keep the
  // time they still have to go.
  void SetVirtualClock(bool Value);
  // Moves the virtual clock on by Milliseconds.  At every moment of that span
  // at which a timer is due, the clock stands at that moment and
  // ProcessMessages runs, so timers fire at their exact times, in order (a
  // timer set by a handler counts from that moment).  Afterwards the clock
  // stands at the end of the span.  EInvalidOperation "The clock is not
  // virtual" on the real clock.
  void AdvanceClock(uint64_t Milliseconds);
  // The most timers that can run at once (-1, the default: no limit); beyond
  // it SetTimer reports that no timer is available.  Restarting a running
  // timer always works.
  int32_t TimerLimit() const { return FTimerLimit; }
  void SetTimerLimit(int32_t Value) { FTimerLimit = Value < 0 ? -1 : Value; }
  int32_t TimerCount() const;

  // -- exceptions --
  // Called inside a catch block: passes the exception being handled to
  // OnException, or without handler to ShowException.  Exceptions that are
  // not std::exception count as "Unknown exception".
  void HandleException(TObject* Sender);
  // Shows the message in a message box (mtError, OK, caption Title).
  void ShowException(const std::exception& E);
  TExceptionEvent OnException;

  // -- message boxes and beeps (see MessageDlg) --
  // Flags: MB_OK..MB_RETRYCANCEL for the buttons, MB_ICON... for the type.
  int32_t MessageBox(std::string_view Text, std::string_view Caption, uint32_t Flags = MB_OK);
  const std::vector<TMessageRecord>& MessageLog() const { return FMessageLog; }
  void ClearMessageLog() { FMessageLog.clear(); }
  // Answers for the next message boxes, in order.
  void QueueMessageAnswer(TModalResult Answer) { FAnswers.push_back(Answer); }
  // Scripts for the next modal forms, in order: each runs once, with the form
  // shown, before its modal loop; it may set controls, post input, set
  // ModalResult or call Close.
  void QueueModalScript(TModalScript Script) { FScripts.push_back(std::move(Script)); }
  // Answers and scripts not used yet; ClearScripts drops both.
  int32_t PendingScripts() const { return static_cast<int32_t>(FScripts.size() + FAnswers.size()); }
  void ClearScripts();
  int32_t MessageBeepCount() const { return FBeeps; }
  uint32_t LastMessageBeep() const { return FLastBeep; }
  void ResetMessageBeeps();

  // -- forms --
  // The main form: Run shows it; closing it terminates the application.
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* Form) { FMainForm = Form; }
  // The name shown in captions (default: the program's name).
  std::string Title;

  // -- hints --
  // The pointer resting over a control with a hint (Controls.h, Hint) shows
  // its short hint in the application's hint window after HintPause (500 ms)
  // on the application's clock, HintShortPause (50 ms) when another hint was
  // showing; the window's top-left corner lies 20 pixels below the pointer,
  // moved left and, at the bottom, above the pointer to stay on the screen;
  // its text is cut to the screen.  It hides after HintHidePause (2500 ms),
  // when the pointer moves to another control or out of the windows, and on
  // any mouse press, wheel turn or key down; the same control shows it again
  // only after the pointer moved on and came back, or after a press or key
  // once the pointer moves again.  Headless it is part of its form's PaintTo,
  // on the desktop a window without frame above the others.  A HintPause or
  // HintShortPause of 0 shows the hint at once, a HintHidePause of 0 keeps it
  // until the pointer moves on; values below 0 count as 0.
  int32_t HintPause() const { return FHintPause; }
  void SetHintPause(int32_t Value) { FHintPause = std::max(Value, 0); }
  int32_t HintShortPause() const { return FHintShortPause; }
  void SetHintShortPause(int32_t Value) { FHintShortPause = std::max(Value, 0); }
  int32_t HintHidePause() const { return FHintHidePause; }
  void SetHintHidePause(int32_t Value) { FHintHidePause = std::max(Value, 0); }
  TColor HintColor() const { return FHintColor; }
  void SetHintColor(TColor Value) { FHintColor = Value; }
  // Off: no hint window shows (one showing hides); OnHint still fires.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  // The long hint of the control under the pointer ("" over none); set by
  // the dispatcher whenever that control changes.  Setting another text
  // fires OnHint.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TNotifyEvent OnHint;
  // Hides the hint window and stops waiting for a hint.
  void CancelHint();
  // Hides the hint window; the next control the pointer reaches may show one.
  void HideHint();
  // Shows at once the hint of the control at CursorPos (screen coordinates)
  // on the form shown top-most there, as a drop finds it (Controls.h, Drag
  // and drop: while a modal form is up, only that form); nothing there, or
  // no text: nothing shows.
  void ActivateHint(TPoint CursorPos);

  // -- help --
  // OnHelp with HELP_CONTEXT and Context, or HELP_COMMAND and Keyword (see
  // THelpEvent); false without a handler.
  bool HelpContext(THelpContext Context);
  bool HelpKeyword(const std::string& Keyword);
  bool HelpCommand(uint16_t Command, int64_t Data);
  THelpEvent OnHelp;

 private:
  friend struct ControlAccess;
  friend TModalResult MessageDlg(const std::string&, TMsgDlgType, TMsgDlgButtons, int32_t);
  friend bool MessageBeep(uint32_t);
  friend class TCustomForm;
  TModalResult AskBox(std::string_view Text, std::string_view Caption, TMsgDlgType DlgType,
                      TMsgDlgButtons Buttons);
  bool FTerminated = false;
  bool FVirtualClock = false;
  int32_t FTimerLimit = -1;
  TCustomForm* FMainForm = nullptr;
  std::vector<TMessageRecord> FMessageLog;
  std::deque<TModalResult> FAnswers;
  std::deque<TModalScript> FScripts;
  int32_t FBeeps = 0;
  uint32_t FLastBeep = 0;

  // -- hints --
  int32_t FHintPause = 500;
  int32_t FHintShortPause = 50;
  int32_t FHintHidePause = 2500;
  TColor FHintColor = clInfoBk;
  bool FShowHint = true;
  std::string FHint;
};

TApplication& Application();

// ---- the screen --------------------------------------------------------------------

// A cursor handle; 0 is no cursor.
using HCURSOR = uint32_t;
// Named cursors, as a library registers its cursor resources: the handle of
// the name (the same handle for the same name, ignoring ASCII case).  Names
// are non-empty; an empty name gives 0.
HCURSOR RegisterCursorResource(std::string_view Name);
// The handle of a registered name; 0 when there is none.
HCURSOR LoadCursorResource(std::string_view Name);
// The name of a handle ("" for 0 and unknown handles).  The built-in cursors
// are named after their constants ("crCross").
std::string CursorResourceName(HCURSOR Cursor);
// A library's cursor resource (Resources.h) with its picture and hot spot:
// the same handle for the same instance and name; 0 when the library has no
// such cursor (stored in a slot, 0 shows the default cursor).  A damaged
// picture raises EInvalidGraphic.
HCURSOR LoadCursor(HINST Instance, std::string_view Name);
// What a host shows for a handle.  Cursors loaded by LoadCursor carry a
// picture: 32-bit pixels 0xAARRGGBB with straight (not premultiplied) alpha,
// 255 opaque and 0 transparent, and the hot spot, the picture's pixel that
// lies on the pointer's position.  Every other handle (the built-in cursors,
// names registered without a picture) has Picture nullptr: the host shows its
// own cursor for the handle's name (CursorResourceName).  The picture lives as
// long as the program.
struct TCursorImage {
  const TBitmap* Picture = nullptr;
  TPoint HotSpot{0, 0};
};
TCursorImage CursorImage(HCURSOR Cursor);

class TScreen : public TObject {
 public:
  // The cursor shown everywhere while it is not crDefault (crHourGlass during
  // long work); crDefault lets each control show its own.
  TCursor Cursor() const;
  void SetCursor(TCursor Value);
  // The cursor table: the built-in cursors hold their own handles; slots
  // (1 and up, or any other index) hold what a program put there.  An empty
  // slot gives the handle of crDefault; storing 0 empties a slot.
  HCURSOR Cursors(TCursor Index) const;
  void SetCursors(TCursor Index, HCURSOR Handle);
  // The focused control and the active form (nullptr when none).
  TWinControl* ActiveControl() const;
  TCustomForm* ActiveForm() const;
  // Every form that exists, in the order of creation.
  int32_t FormCount() const;
  TCustomForm* Forms(int32_t Index) const;
  // The pointer's position (screen coordinates) at the last mouse message.
  TPoint CursorPos() const;
  int32_t PixelsPerInch() const { return ScreenPixelsPerInch; }
  // The size of the desktop's screen; 1920 x 1080 on the headless host.
  int32_t Width() const;
  int32_t Height() const;
};

TScreen& Screen();

}  // namespace qel
