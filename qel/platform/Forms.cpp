// Forms (showing, modal loop, closing), the screen and its cursor table, and
// the message-box and beep stand-ins.
#include "qel/platform/Forms.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <memory>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

// ---- forms -----------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlAccess::SetDefaults(*this, false, clBtnFace, 320, 240);
  // The list only borrows the pointer; the destructor takes it out again.
  detail::State().Forms.push_back(this);
}

TCustomForm::~TCustomForm() {
  detail::HostFormGone(*this);
  // The child controls go after this destructor; let them find no form here.
  auto& s = detail::State();
  s.Forms.erase(std::remove(s.Forms.begin(), s.Forms.end(), this), s.Forms.end());
  if (s.ActiveForm == this) s.ActiveForm = nullptr;
  // Nested dialogs may name this form as the one to reactivate. Clearing the pointer makes them
  // restore no form rather than a deleted one.
  for (detail::ModalEntry& e : s.Modal) {
    if (e.PrevActiveForm == this) e.PrevActiveForm = nullptr;
    // Deleted by a handler while modal: its ShowModal ends with this result.
    if (e.Form == this) {
      e.Deleted = true;
      e.Result = FModalResult != mrNone ? FModalResult : mrCancel;
    }
  }
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
}

// Keeps walking after the first form it meets, so a control on a form embedded in another form
// gets the outermost one. A top-level form returns itself, nullptr gives nullptr.
TCustomForm* GetParentForm(const TControl* Control) {
  const TCustomForm* form = nullptr;
  for (const TControl* c = Control; c; c = c->Parent())
    if (auto* f = dynamic_cast<const TCustomForm*>(c)) form = f;
  return const_cast<TCustomForm*>(form);
}

void TCustomForm::Paint() {
  TCustomControl::Paint();
  if (OnPaint) OnPaint(this);
}

bool TCustomForm::Active() const { return detail::State().ActiveForm == this; }

void TCustomForm::SetActiveControl(TWinControl* Control) {
  // Stored even when the focus cannot move yet; VisibleChanged gives this control the focus when
  // the form is shown.
  FActiveControl = Control;
  if (Control && Active() && Control->CanFocus()) Control->SetFocus();
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}
void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}
void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::SetMinSize(int32_t AMinWidth, int32_t AMinHeight) {
  Constraints().SetMinWidth(AMinWidth);
  Constraints().SetMinHeight(AMinHeight);
}

void TCustomForm::DestroyWnd() {
  // A form given a parent is no window of the desktop any more.
  detail::HostFormGone(*this);
  TCustomControl::DestroyWnd();
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::VisibleChanged() {
  auto& s = detail::State();
  // Every step below may run a handler that deletes the form or hides it.
  const TAliveToken alive(this);
  if (!Visible()) {
    detail::HostFormHidden(*this);
    DoHide();
    // Checked only after OnHide, whose handler may have deleted the form or activated another.
    if (alive && s.ActiveForm == this) s.ActiveForm = nullptr;
    return;
  }
  // A press that opened the form holds nothing in it: its first click is its own.
  detail::ReleaseMouse();
  if (!alive || !Visible()) return;  // a CM_CANCELMODE handler took it away
  // OnShow runs before the host shows the form, so a handler can finish the form's contents first.
  DoShow();
  if (!alive || !Visible()) return;  // OnShow hid it again
  detail::HostFormShown(*this);
  s.ActiveForm = this;
  // The focus goes to the chosen control if it can take it, else to one SelectNext finds, else to
  // the form itself.
  if (FActiveControl && FActiveControl->CanFocus()) {
    FActiveControl->SetFocus();
  } else if (!SelectNext(nullptr, true, true) && CanFocus()) {
    HandleNeeded();
    detail::ChangeFocus(this);
  }
}

// Puts an entry on the modal stack, shows the form, runs at most one queued script and then waits
// until something sets the modal result. CloseModal may refuse that result, and the wait starts
// over. The local object `ending` undoes the setup on every way out.
TModalResult TCustomForm::ShowModal() {
  // FModal is tested as well because a handler may have hidden a form whose modal loop still runs.
  if (Visible() || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  auto& s = detail::State();
  TApplication& app = Application();
  detail::ModalEntry modal;
  modal.Form = this;
  // Recorded before Show, which makes this form the active one and moves the focus.
  modal.PrevActiveForm = s.ActiveForm;
  modal.PrevFocus = s.Focus;
  s.Modal.push_back(modal);
  // Reset before Show, so a result set by OnShow or by the script is kept and ends the loop
  // without a wait.
  FModalResult = mrNone;
  FModal = true;
  // A handler may delete the form; then only the modal entry remains.
  const TAliveToken alive(this);
  // Hides the form and gives the focus back, also when a handler throws.
  struct Ending {
    TCustomForm* Form;
    const TAliveToken& Alive;
    // The handlers it calls run with the thread's cancellation held off: it
    // may run while an exception unwinds, when nothing may leave it.
    QEL_PASSES_FORCED_UNWIND ~Ending() noexcept(false) {
      const detail::TCancelHeld held;
      auto& st = detail::State();
      detail::ModalEntry entry;
      // Searches from the newest entry. Only the address is compared, so this works after the form
      // has been deleted.
      for (auto it = st.Modal.rbegin(); it != st.Modal.rend(); ++it)
        if (it->Form == Form) {
          entry = *it;
          // base() of a reverse iterator points one element further on, hence the extra step. With
          // entries A and B and `it` on B, it.base() is the end and next(it).base() is B itself.
          st.Modal.erase(std::next(it).base());
          break;
        }
      // With the form gone only the recorded state is restored; no member of Form may be touched.
      if (!Alive) {
        st.ActiveForm = entry.PrevActiveForm;
        if (entry.PrevFocus && entry.PrevFocus->CanFocus()) entry.PrevFocus->SetFocus();
        return;
      }
      // Must be cleared before the Release below, which for a modal form would only set
      // FReleaseAfterModal again.
      Form->FModal = false;
      // A forced unwind, as from thread cancellation, has to travel on; other exceptions go to the
      // application's handler.
      try {
        Form->Hide();
        st.ActiveForm = entry.PrevActiveForm;
        if (entry.PrevFocus && entry.PrevFocus->CanFocus())
          entry.PrevFocus->SetFocus();
        else
          detail::ChangeFocus(nullptr);
      } catch (const abi::__forced_unwind&) {
        throw;  // only where a handler enabled it again
      } catch (...) {
        // A destructor must not throw; the handlers' exception stays theirs.
        Application().HandleException(Form);
      }
      if (Form->FReleaseAfterModal) {
        Form->FReleaseAfterModal = false;
        Form->Release();
      }
    }
  } ending{this, alive};

  Show();
  if (alive && !app.FScripts.empty()) {
    // Taken off the queue before it runs, so a dialog opened by the script gets the next script
    // and not this one again.
    TModalScript script = std::move(app.FScripts.front());
    app.FScripts.pop_front();
    // An empty script uses up its turn, and the form goes on to wait.
    if (script) script(*this);
  }
  while (alive) {
    // CloseModal also returns true for a deleted form; the test of `alive` after the loop tells
    // the two apart. After a refusal the result is mrNone again, so the next pass waits.
    if (FModalResult != mrNone) {
      if (CloseModal()) break;
      continue;
    }
    if (!app.WaitUntil(this, [this] { return FModalResult != mrNone; })) {
      // The wait ended without a result: the form counts as cancelled, and neither OnCloseQuery
      // nor OnClose is asked.
      if (alive && FModalResult == mrNone) FModalResult = mrCancel;
      break;
    }
  }
  // The value is read before `ending` hides the form, so an OnHide handler cannot change what the
  // caller gets.
  if (alive) return FModalResult;
  // The entry is still listed, since `ending` removes it only after the return value is made. The
  // form's destructor has filled in Result.
  for (const detail::ModalEntry& e : s.Modal)
    if (e.Form == this && e.Deleted) return e.Result;
  return mrCancel;
}

// True tells ShowModal to leave its loop. A refusal by OnCloseQuery, or caNone from OnClose,
// resets the result to mrNone; without that the loop would ask again at once. The form is not
// hidden here but when ShowModal ends.
bool TCustomForm::CloseModal() {
  const TAliveToken alive(this);
  const bool canClose = CloseQuery();
  if (!alive) return true;
  if (!canClose) {
    FModalResult = mrNone;
    return false;
  }
  TCloseAction action = caHide;
  DoClose(action);
  if (!alive) return true;
  if (action == caNone) {
    FModalResult = mrNone;
    return false;
  }
  // The form is still modal, so this only marks it; the deletion is posted once ShowModal has
  // cleaned up.
  if (action == caFree) Release();
  return true;
}

void TCustomForm::Close() {
  // A modal form only gets a result, and its loop then asks the handlers through CloseModal. A
  // result already chosen is kept.
  if (FModal) {
    if (FModalResult == mrNone) FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Noted before Hide, whose handlers may change the main form.
  const bool main = Application().MainForm() == this;
  Hide();
  if (action == caFree) Release();
  if (main) Application().Terminate();
}

// The deletion is posted rather than done here, so a handler of the form can call this and still
// return into a living object.
void TCustomForm::Release() {
  if (FModal)
    FReleaseAfterModal = true;
  else
    Application().Post(TMessage::Invoke([this] { delete this; }, this));
}

// ---- message boxes and beeps ------------------------------------------------------

TModalResult ModalResultOf(TMsgDlgBtn Button) {
  // The button's value is the index, so the order must follow TMsgDlgBtn; values past the end give
  // mrNone.
  static constexpr std::array<TModalResult, 12> results{mrYes,   mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                                        mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp,  mrClose};
  return static_cast<size_t>(Button) < results.size() ? results[Button] : mrNone;
}

// A queued answer comes first and is not checked against Buttons, then the desktop's box. Without
// either, the offered button with the lowest enum value wins: Retry and Cancel give mrCancel, as
// Cancel stands before Retry. No buttons give mrNone. The call is logged whichever way it was
// answered.
TModalResult TApplication::AskBox(std::string_view Text, std::string_view Caption, TMsgDlgType DlgType,
                                  TMsgDlgButtons Buttons) {
  TModalResult answer = mrNone;
  if (!FAnswers.empty()) {
    answer = FAnswers.front();
    FAnswers.pop_front();
  } else if (DesktopHost()) {
    answer = detail::DesktopMessageBox(Text, Caption, DlgType, Buttons);
  } else {
    for (int b = mbYes; b <= mbClose; ++b)
      if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) {
        answer = ModalResultOf(static_cast<TMsgDlgBtn>(b));
        break;
      }
  }
  FMessageLog.push_back(TMessageRecord{std::string(Text), std::string(Caption), DlgType, Buttons, answer});
  return answer;
}

// The low four bits of Flags choose the buttons and the next four the icon; higher bits are
// ignored. Unknown values give a single OK button and mtCustom.
int32_t TApplication::MessageBox(std::string_view Text, std::string_view Caption, uint32_t Flags) {
  TMsgDlgButtons buttons;
  switch (Flags & 0x0F) {
    case MB_OKCANCEL:
      buttons = {mbOK, mbCancel};
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = {mbAbort, mbRetry, mbIgnore};
      break;
    case MB_YESNOCANCEL:
      buttons = {mbYes, mbNo, mbCancel};
      break;
    case MB_YESNO:
      buttons = {mbYes, mbNo};
      break;
    case MB_RETRYCANCEL:
      buttons = {mbRetry, mbCancel};
      break;
    default:
      buttons = {mbOK};
      break;
  }
  TMsgDlgType type = mtCustom;
  switch (Flags & 0xF0) {
    case MB_ICONHAND:
      type = mtError;
      break;
    case MB_ICONQUESTION:
      type = mtConfirmation;
      break;
    case MB_ICONEXCLAMATION:
      type = mtWarning;
      break;
    case MB_ICONASTERISK:
      type = mtInformation;
      break;
    default:
      break;
  }
  return AskBox(Text, Caption, type, buttons);
}

TModalResult MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t) {
  // Indexed by TMsgDlgType, so the order matters; a type past the end takes the application's
  // title.
  static constexpr std::array<const char*, 4> captions{"Warning", "Error", "Information", "Confirmation"};
  TApplication& app = Application();
  const std::string caption = static_cast<size_t>(DlgType) < captions.size() ? captions[DlgType] : app.Title;
  return app.AskBox(Msg, caption, DlgType, Buttons);
}

void ShowMessage(const std::string& Msg) { MessageDlg(Msg, mtCustom, {mbOK}); }

bool MessageBeep(uint32_t Type) {
  TApplication& app = Application();
  // Counted and remembered before the host is asked to sound it.
  ++app.FBeeps;
  app.FLastBeep = Type;
  detail::HostBeep();
  return true;
}

void TApplication::ResetMessageBeeps() {
  FBeeps = 0;
  FLastBeep = 0;
}

// Drops pending form scripts and pending message-box answers together, so neither reaches a later
// dialog.
void TApplication::ClearScripts() {
  FScripts.clear();
  FAnswers.clear();
}

// ---- cursors and the screen -------------------------------------------------------

namespace {
// Built-in cursors: index -k holds the name of the cursor with value -k.
constexpr std::array<const char*, 23> kCursorNames{
    "crDefault", "crNone",     "crArrow", "crCross",     "crIBeam",    "",           "crSizeNESW", "crSizeNS",
    "crSizeNWSE", "crSizeWE",  "crUpArrow", "crHourGlass", "crDrag",   "crNoDrop",   "crHSplit",   "crVSplit",
    "crMultiDrag", "crSQLWait", "crNo",   "crAppStart",  "crHelp",     "crHandPoint", "crSizeAll"};

const char* BuiltInCursorName(TCursor Index) {
  // Valid values run from 0 down to -22, the 23 names of the table. -5 is in range but its entry
  // is empty, so it gives nullptr too.
  if (Index > 0 || Index < -22) return nullptr;
  const char* name = kCursorNames[static_cast<size_t>(-Index)];
  return *name ? name : nullptr;
}
}  // namespace

// An unknown name gives crDefault, so a caller cannot tell it from the name "crDefault".
TCursor detail::BuiltInCursorOf(std::string_view Name) {
  for (TCursor k = 0; k >= -22; --k)
    if (const char* n = BuiltInCursorName(k); n && SameText(n, Name)) return k;
  return crDefault;
}

// A handle is the name's position in CursorNames plus one: the first name gets 1, and 0 stays free
// for "none". Names must therefore not be removed or reordered. A name already listed keeps its
// handle.
HCURSOR RegisterCursorResource(std::string_view Name) {
  if (Name.empty()) return 0;
  if (HCURSOR h = LoadCursorResource(Name)) return h;
  auto& names = detail::State().CursorNames;
  names.emplace_back(Name);
  return static_cast<HCURSOR>(names.size());
}

HCURSOR LoadCursorResource(std::string_view Name) {
  if (Name.empty()) return 0;
  const auto& names = detail::State().CursorNames;
  // LoadCursor can list a name twice; the oldest entry answers here.
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], Name)) return static_cast<HCURSOR>(i + 1);
  return 0;
}

std::string CursorResourceName(HCURSOR Cursor) {
  const auto& names = detail::State().CursorNames;
  return Cursor >= 1 && Cursor <= names.size() ? names[Cursor - 1] : std::string();
}

namespace {
// Handle leads to the name in CursorNames. The bitmap is held by pointer so that its address,
// which CursorImage gives out, survives growth of the list.
struct TLoadedCursor {
  HINST Instance;
  HCURSOR Handle;
  std::unique_ptr<TBitmap> Picture;
  TPoint HotSpot;
};
std::vector<TLoadedCursor>& LoadedCursors() {
  // Allocated once and never deleted, so the pictures stay valid during program exit.
  static auto* list = new std::vector<TLoadedCursor>;
  return *list;
}
}  // namespace

HCURSOR LoadCursor(HINST Instance, std::string_view Name) {
  if (!ResourceExists(Instance, Name, TResourceType::Cursor)) return 0;
  auto& loaded = LoadedCursors();
  // The same library and name give the earlier handle, so a picture is loaded only once.
  for (const TLoadedCursor& c : loaded)
    if (c.Instance == Instance && SameText(CursorResourceName(c.Handle), Name)) return c.Handle;
  auto picture = std::make_unique<TBitmap>();
  // Loaded before either list grows: if this throws, no handle is left without its picture.
  const TPoint hot = LoadCursorPicture(Instance, Name, *picture);
  // a handle of its own, even when another library has a cursor of that name
  auto& names = detail::State().CursorNames;
  names.emplace_back(Name);
  const auto handle = static_cast<HCURSOR>(names.size());
  loaded.push_back({Instance, handle, std::move(picture), hot});
  return handle;
}

// Handles registered by name alone have no picture and give an empty result. The bitmap stays
// owned by the list.
TCursorImage CursorImage(HCURSOR Cursor) {
  for (const TLoadedCursor& c : LoadedCursors())
    if (c.Handle == Cursor) return {c.Picture.get(), c.HotSpot};
  return {};
}

TScreen& Screen() {
  static TScreen* screen = new TScreen;
  return *screen;
}

TCursor TScreen::Cursor() const { return detail::State().ScreenCursor; }
void TScreen::SetCursor(TCursor Value) {
  detail::State().ScreenCursor = Value;
  // Shown at once: long work sets the hourglass before it starts.
  detail::HostFlush();
}

// A handle set with SetCursors wins over the built-in cursor. Otherwise the name is registered on
// first use; an index without a name shows crDefault.
HCURSOR TScreen::Cursors(TCursor Index) const {
  const auto& slots = detail::State().CursorSlots;
  if (auto it = slots.find(Index); it != slots.end()) return it->second;
  const char* name = BuiltInCursorName(Index);
  return RegisterCursorResource(name ? name : "crDefault");
}

// Handle 0 removes the override, so a built-in index shows its own cursor again.
void TScreen::SetCursors(TCursor Index, HCURSOR Handle) {
  auto& slots = detail::State().CursorSlots;
  if (Handle == 0)
    slots.erase(Index);
  else
    slots[Index] = Handle;
}

TWinControl* TScreen::ActiveControl() const { return detail::State().Focus; }
TCustomForm* TScreen::ActiveForm() const { return detail::State().ActiveForm; }
int32_t TScreen::FormCount() const { return static_cast<int32_t>(detail::State().Forms.size()); }

TCustomForm* TScreen::Forms(int32_t Index) const {
  const auto& forms = detail::State().Forms;
  // The sign is tested first, because a negative index would turn into a huge size_t.
  if (Index < 0 || static_cast<size_t>(Index) >= forms.size())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return forms[static_cast<size_t>(Index)];
}

TPoint TScreen::CursorPos() const { return detail::State().CursorPos; }

int32_t TScreen::Width() const {
  int32_t w = 0, h = 0;
  detail::Host().ScreenSize(w, h);
  return w;
}

int32_t TScreen::Height() const {
  int32_t w = 0, h = 0;
  detail::Host().ScreenSize(w, h);
  return h;
}

}  // namespace qel
