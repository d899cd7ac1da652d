// Controls: bounds, tree, appearance, the default message handlers, focus and
// tab order, and the painting machinery (surfaces, paint passes, composing).
#include "qel/platform/Controls.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstring>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Bitmap.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Drag.h"
#include "qel/platform/detail/Layout.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace {

// Positions are held to -1048576..1048576 and sizes to 0..1048576, so a sum such as left plus
// width stays at or below 2097152, far inside 32 bits.
constexpr int32_t kMaxCoord = 1 << 20;
// The most pixels a surface keeps in each direction.
constexpr int32_t kMaxSurface = 8192;

int32_t ClampPos(int32_t v) { return std::clamp(v, -kMaxCoord, kMaxCoord); }
int32_t ClampSize(int32_t v) { return std::clamp(v, 0, kMaxCoord); }

TRect Intersect(const TRect& a, const TRect& b) {
  return TRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom));
}

bool Overlap(const TRect& a, const TRect& b) { return !Intersect(a, b).IsEmpty(); }

// Copies Src onto Dst with Src's top-left pixel at (DX, DY), only inside Clip
// (Dst coordinates).
void Blit(const TBitmap& Src, const TPixelView& Dst, int64_t DX, int64_t DY, const TRect& Clip) {
  // The copied range is where the placed source, Clip and the destination's own bounds meet. A
  // source 10 wide at DX -3 with a clip starting at 0 gives x0 = 0 and x1 = 7, read from source
  // pixel 3 on. The sums are 64-bit because DX may be a total of many nested offsets.
  const int64_t x0 = std::max<int64_t>({DX, Clip.Left, 0});
  const int64_t y0 = std::max<int64_t>({DY, Clip.Top, 0});
  const int64_t x1 = std::min<int64_t>({DX + Src.Width(), Clip.Right, Dst.Width});
  const int64_t y1 = std::min<int64_t>({DY + Src.Height(), Clip.Bottom, Dst.Height});
  if (x0 >= x1 || y0 >= y1) return;
  // The count is in bytes, four to a pixel. Dst.Bits is stepped in pixels and ScanLine in bytes,
  // so the source offset alone is multiplied by 4 below.
  const size_t n = static_cast<size_t>(x1 - x0) * 4;
  for (int64_t y = y0; y < y1; ++y)
    std::memcpy(Dst.Bits + y * Dst.Stride + x0, Src.ScanLine(static_cast<int32_t>(y - DY)) + ((x0 - DX) * 4), n);
}

TPixelView ViewOf(TBitmap& B) { return TPixelView{B.Bits(), B.Width(), B.Height(), B.Width()}; }

void Fill(TBitmap& B, TColor Color) {
  // The colour is converted once to the form this bitmap stores, then written to the whole buffer
  // as plain 32-bit values.
  const uint32_t v = detail::TQuantizer(B).Stored(Color);
  std::fill_n(B.Bits(), static_cast<size_t>(B.Width()) * static_cast<size_t>(B.Height()), v);
}

// A root has depth 0. PaintInvalidControls sorts by this number to paint parents before their
// children.
int32_t Depth(const TControl* C) {
  int32_t d = 0;
  for (const TControl* p = C->Parent(); p; p = p->Parent()) ++d;
  return d;
}

// Takes the control off the waiting list but leaves FInvalid alone: the caller clears the flag as
// well, or MarkInvalid would return early and the control would not be listed again.
void Unmark(TControl* C) {
  auto& list = detail::State().Invalid;
  list.erase(std::remove(list.begin(), list.end(), C), list.end());
}

// Sets a flag of a control for the life of the guard and clears it on the way
// out (painting and aligning may throw), unless a handler deleted the control.
struct FlagGuard {
  bool& Flag;
  TAliveToken Alive;
  FlagGuard(bool& f, const TControl& Owner) : Flag(f), Alive(&Owner) { Flag = true; }
  ~FlagGuard() {
    if (Alive) Flag = false;
  }
};

// Asks the host to show a control once its paint has ended: a paint that
// runs the queue lets the host show the windows meanwhile, and that must not
// use up the request before the paint has drawn.
struct ShowWhenPainted {
  const TControl& C;
  TAliveToken Alive;
  explicit ShowWhenPainted(const TControl& Control) : C(Control), Alive(&Control) {}
  ~ShowWhenPainted() {
    if (Alive) detail::HostDamage(C, C.ClientRect());
  }
};

}  // namespace

// ---- messages ---------------------------------------------------------------------

namespace {
TMessage MouseMessage(TMessageKind Kind, TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X,
                      int32_t Y) {
  // Fields not set here keep the defaults of TMessage. X and Y are passed on as given.
  TMessage m;
  m.Kind = Kind;
  m.Target = Target;
  m.Button = Button;
  m.Shift = Shift;
  m.X = X;
  m.Y = Y;
  return m;
}
TMessage KeyMessage(TMessageKind Kind, TWinControl* Target, uint16_t Key, TShiftState Shift) {
  TMessage m;
  m.Kind = Kind;
  m.Target = Target;
  m.Key = Key;
  m.Shift = Shift;
  return m;
}
}  // namespace

TMessage TMessage::MouseDown(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return MouseMessage(mkMouseDown, Target, Button, Shift, X, Y);
}
TMessage TMessage::MouseUp(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return MouseMessage(mkMouseUp, Target, Button, Shift, X, Y);
}
TMessage TMessage::MouseMove(TControl* Target, TShiftState Shift, int32_t X, int32_t Y) {
  // A move has no button of its own, so mbLeft is a fixed value here. The buttons held travel in
  // Shift, and WMMouseMove passes on no button.
  return MouseMessage(mkMouseMove, Target, mbLeft, Shift, X, Y);
}
TMessage TMessage::MouseDblClick(TControl* Target, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  return MouseMessage(mkMouseDblClick, Target, Button, Shift, X, Y);
}
TMessage TMessage::MouseWheel(TControl* Target, TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) {
  TMessage m = MouseMessage(mkMouseWheel, Target, mbLeft, Shift, X, Y);
  m.WheelDelta = WheelDelta;
  return m;
}
TMessage TMessage::KeyDown(TWinControl* Target, uint16_t Key, TShiftState Shift) {
  return KeyMessage(mkKeyDown, Target, Key, Shift);
}
TMessage TMessage::KeyUp(TWinControl* Target, uint16_t Key, TShiftState Shift) {
  return KeyMessage(mkKeyUp, Target, Key, Shift);
}
TMessage TMessage::KeyPress(TWinControl* Target, char Key) {
  TMessage m;
  m.Kind = mkKeyPress;
  m.Target = Target;
  m.Char = Key;
  return m;
}
TMessage TMessage::Timer(TControl* Target, int32_t TimerID) {
  TMessage m;
  m.Kind = mkTimer;
  m.Target = Target;
  m.TimerID = TimerID;
  return m;
}
TMessage TMessage::ControlMsg(TControl* Target, const TControlMessage& Message) {
  TMessage m;
  m.Kind = mkControl;
  m.Target = Target;
  m.Control = Message;
  return m;
}
TMessage TMessage::Invoke(std::function<void()> Proc, TControl* Owner) {
  TMessage m;
  m.Kind = mkInvoke;
  m.Target = Owner;
  m.Proc = std::move(Proc);
  return m;
}

// ---- TControl: life -----------------------------------------------------------------

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FSurface(std::make_unique<TBitmap>()) {
  // Both objects live inside the control and report their own changes, so altering a property of
  // the font in place runs FontChanged just as assigning a whole font does.
  FFont.Value.OnChange = [this](TObject*) { FontChanged(); };
  FConstraints.OnChange = [this](TObject*) { ConstraintsChanged(); };
  // A new control waits for its first paint.
  detail::State().Invalid.push_back(this);
}

TControl::~TControl() {
  SetPopupMenu(nullptr);
  detail::Forget(this);
  // A parent that is being destroyed has already set FParent to null, so this runs when the
  // control goes before its parent does.
  if (FParent) FParent->RemoveControl(this);
}

void TControl::Loaded() {
  TComponent::Loaded();
  // The parent has its loaded size by now: the anchors start from here.
  LayoutAccess::RecordAnchors(*this);
}

void ControlAccess::SetDefaults(TControl& C, bool Visible, TColor Color, int32_t Width, int32_t Height) {
  // Writes the fields directly, not through the setters: no handler runs, nothing is realigned or
  // marked for painting, and the colour's FromParent flag stays as it was. The surface must still
  // follow the size, hence the last call.
  C.FVisible = Visible;
  C.FColor.Value = Color;
  C.FWidth = ClampSize(Width);
  C.FHeight = ClampSize(Height);
  C.SizeSurface();
}

// ---- TControl: position and size -------------------------------------------------

void TControl::SizeSurface() {
  // A control may be larger than its surface. One 10000 wide gets 8192 pixels, and Blit stops at
  // the edge of the surface, so the remaining 1808 show nothing of its own drawing.
  FSurface->SetSize(std::min(FWidth, kMaxSurface), std::min(FHeight, kMaxSurface));
}

// The new bounds are settled first (clamp, ask, constrain, clamp), then the old area is reported,
// the fields are stored, the new area is reported, and last come the size handlers and the
// parent's layout.
void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  ALeft = ClampPos(ALeft);
  ATop = ClampPos(ATop);
  AWidth = ClampSize(AWidth);
  AHeight = ClampSize(AHeight);
  // The handler gets the numbers by reference and may change them as well as refuse. A refusal
  // puts back the old size, but a move in the same call still goes ahead.
  if ((AWidth != FWidth || AHeight != FHeight) && !CanResize(AWidth, AHeight)) {
    AWidth = FWidth;
    AHeight = FHeight;
  }
  // Constraints come after the handler, so they also bind a size the handler chose. The clamp is
  // repeated because the first one ran before either of them.
  LayoutAccess::Constrain(*this, AWidth, AHeight);
  AWidth = ClampSize(AWidth);
  AHeight = ClampSize(AHeight);
  const bool sized = AWidth != FWidth || AHeight != FHeight;
  const bool moved = ALeft != FLeft || ATop != FTop;
  // Setting the bounds it already has ends here without events or repainting, which lets a layout
  // place its children again at no cost.
  if (!sized && !moved) return;
  // The old area has to be reported before the fields change, since BoundsRect reads them. Graphic
  // siblings above hold a copy of this control's pixels there and must paint again.
  if (!FWindowed && FVisible) ControlAccess::ExposeArea(*this, BoundsRect());
  if (FParent && FVisible) detail::HostDamage(*FParent, BoundsRect());
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (sized) SizeSurface();
  // Bounds that the parent's layout did not impose become the new starting point for the anchors.
  if (!LayoutAccess::PlacedByParent(*this)) LayoutAccess::RecordAnchors(*this);
  if (FParent && FVisible) detail::HostDamage(*FParent, BoundsRect());
  if (!FParent) detail::HostTopLevelChanged(*this);
  // A windowed control that merely moves keeps a valid surface. A graphic one has the parent's
  // pixels beneath it copied into its surface, so it needs a new paint at the new place.
  if (sized || !FWindowed) Invalidate();
  if (sized) {
    // WMSize lays out the children before it calls Resize. A graphic control has no children and
    // goes straight to Resize.
    if (FWindowed)
      static_cast<TWinControl*>(this)->WMSize(FWidth, FHeight);
    else
      Resize();
  }
  // An aligned control takes its space from its siblings, so they are laid out again. While the
  // parent is aligning, this call comes from its own loop, which handles the rest itself.
  if (FAlign != alNone && FParent && !FParent->FAligning) FParent->Realign();
}

// Without a handler each size is accepted. With one, NewWidth and NewHeight may come back changed
// even when the answer is true.
bool TControl::CanResize(int32_t& NewWidth, int32_t& NewHeight) {
  bool resize = true;
  if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, resize);
  return resize;
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Adds the offsets up to and including the root, whose Left and Top count as screen coordinates. A
// button at (5, 5) in a panel at (10, 20) on a form at (100, 50) gives (115, 75).
TPoint TControl::ClientOrigin() const {
  TPoint p{0, 0};
  for (const TControl* c = this; c; c = c->FParent) {
    p.X += c->FLeft;
    p.Y += c->FTop;
  }
  return p;
}

TPoint TControl::ClientToScreen(TPoint P) const {
  const TPoint o = ClientOrigin();
  return TPoint{P.X + o.X, P.Y + o.Y};
}

TPoint TControl::ScreenToClient(TPoint P) const {
  const TPoint o = ClientOrigin();
  return TPoint{P.X - o.X, P.Y - o.Y};
}

void TControl::SetAlign(TAlign Value) {
  // SetField reports whether the value changed, so setting the same alignment again costs no new
  // layout.
  if (!SetField(FAlign, Value)) return;
  LayoutAccess::AlignChanged(*this);
  if (FParent) FParent->Realign();
}

// ---- TControl: what it takes from its parent -----------------------------------------

template <class T, bool R>
void TControl::Inherit(TFromParentField<T, R> P, const T& Value) {
  // Inherit and PassOn call each other down the tree. An unchanged value stops the walk at this
  // control, and R tells whether the property affects the picture and calls for a repaint.
  if (!SetField((this->*P).Value, Value)) return;
  if constexpr (R) Invalidate();
  PassOn(P);
}

// The font is an object with a change event of its own: FontChanged repaints
// and passes it on.
void TControl::Inherit(TFromParentField<TFont, true>, const TFont& Value) {
  // Assign triggers OnChange, which runs FontChanged. This flag tells it that the font came from
  // the parent, so that FromParent stays set. It must be cleared after an exception too, or a
  // later change of the control's own would pass for an inherited one.
  FInheritingFont = true;
  try {
    FFont.Value.Assign(&Value);
  } catch (...) {
    FInheritingFont = false;
    throw;
  }
  FInheritingFont = false;
}

template <class T, bool R>
void TControl::PassOn(TFromParentField<T, R> P) {
  // Children with FromParent set take the value and hand it on in turn. A child with a colour of
  // its own ends the walk there, so its descendants keep following that child.
  if (FWindowed)
    for (TControl* c : static_cast<TWinControl*>(this)->FControls)
      if ((c->*P).FromParent) c->Inherit(P, (this->*P).Value);
}

template <class T, bool R>
void TControl::TakeFrom(const TControl& Parent, TFromParentField<T, R> P) {
  if ((this->*P).FromParent) Inherit(P, (Parent.*P).Value);
}

// The setter: the control's own value from now on.
template <class T, bool R>
void TControl::SetOwn(TFromParentField<T, R> P, const T& Value) {
  // Setting the value it already has changes nothing, FromParent included: a control that takes
  // its colour from its parent and is given that same colour goes on following the parent.
  if ((this->*P).Value == Value) return;
  (this->*P).FromParent = false;
  Inherit(P, Value);
}

template <class T, bool R>
void TControl::SetFromParent(TFromParentField<T, R> P, bool Value) {
  // Turning the flag on takes the parent's value at once, or on the next SetParent if there is no
  // parent yet. Turning it off keeps the present value, because TakeFrom then finds the flag
  // clear.
  if (SetField((this->*P).FromParent, Value) && FParent) TakeFrom(*FParent, P);
}

void TControl::SetColor(TColor Value) { SetOwn(&TControl::FColor, Value); }
void TControl::SetParentColor(bool Value) { SetFromParent(&TControl::FColor, Value); }

void TControl::FontChanged() {
  // A change made outside Inherit is the control's own font from now on. The children that follow
  // it are served by PassOn below, where each one's Assign leads back into its own FontChanged.
  if (!FInheritingFont) FFont.FromParent = false;
  Invalidate();
  CMFontChanged();
  PassOn(&TControl::FFont);
}

void TControl::SetParentFont(bool Value) { SetFromParent(&TControl::FFont, Value); }
void TControl::SetShowHint(bool Value) { SetOwn(&TControl::FShowHint, Value); }
void TControl::SetParentShowHint(bool Value) { SetFromParent(&TControl::FShowHint, Value); }
void TControl::SetCtl3D(bool Value) { SetOwn(&TControl::FCtl3D, Value); }
void TControl::SetParentCtl3D(bool Value) { SetFromParent(&TControl::FCtl3D, Value); }
void TControl::SetDoubleBuffered(bool Value) { SetOwn(&TControl::FDoubleBuffered, Value); }
void TControl::SetParentDoubleBuffered(bool Value) { SetFromParent(&TControl::FDoubleBuffered, Value); }

// ---- TControl: tree -----------------------------------------------------------------

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  // Walks up from the new parent looking for this control; a null parent passes. It runs a second
  // time after the handlers, because they may have moved the new parent beneath this control.
  const auto refuseCycle = [&] {
    for (const TControl* p = AParent; p; p = p->FParent)
      if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  };
  refuseCycle();
  if (FParent) {
    // Its handlers (the leave, the focus lost) may delete it or the new
    // parent, or move either.
    const TAliveToken parentAlive(AParent);
    // False means that a handler deleted this control, so no member may be touched after it. If a
    // handler has already given it the wanted parent, the work is done.
    if (!ControlAccess::LoseInputState(*this) || AParent == FParent) return;
    // The wanted parent was deleted meanwhile, so the control ends up without a parent.
    if (AParent && !parentAlive) AParent = nullptr;
    refuseCycle();
    if (FParent) FParent->RemoveControl(this);
  }
  // The handles were made under the old parent's window. They are dropped here and made again
  // under the new one, by the last step of this method or when they are next needed.
  if (FWindowed) static_cast<TWinControl*>(this)->DestroyHandles();
  if (!AParent) {
    MarkInvalid();
    return;
  }
  AParent->InsertControl(this);
  // The control must already be in the new parent, since the anchors are measured against it.
  LayoutAccess::RecordAnchors(*this);
  // Each call does something only where the matching FromParent flag is set; the control's own
  // values survive the move.
  TakeFrom(*AParent, &TControl::FFont);
  TakeFrom(*AParent, &TControl::FColor);
  TakeFrom(*AParent, &TControl::FShowHint);
  TakeFrom(*AParent, &TControl::FCtl3D);
  TakeFrom(*AParent, &TControl::FDoubleBuffered);
  MarkInvalid();
  if (FAlign != alNone) AParent->Realign();
  // On a showing parent with a window, a windowed control gets its own now.
  if (FWindowed && AParent->FHandleAllocated && Showing()) static_cast<TWinControl*>(this)->HandleNeeded();
}

// FControls runs from bottom to top: the last entry is painted last and found first by
// ControlAtPos. The tab list is separate and keeps its order. The final loop meets C itself too,
// so a graphic control with a non-empty area is marked along with the siblings it overlaps.
void ControlAccess::MoveInZOrder(TControl& C, bool ToFront) {
  if (!C.FParent) return;
  auto& list = C.FParent->FControls;
  list.erase(std::remove(list.begin(), list.end(), &C), list.end());
  if (ToFront)
    list.push_back(&C);
  else
    list.insert(list.begin(), &C);
  detail::HostDamage(*C.FParent, C.BoundsRect());
  // Graphic siblings that overlap it show a different stack now.
  if (!C.FWindowed)
    for (TControl* c : list)
      if (!c->FWindowed && Overlap(c->BoundsRect(), C.BoundsRect())) c->MarkInvalid();
}

// Called when C leaves Area or changes there. Graphic siblings after C in the list lie above it
// and carry its pixels as their background, so they are marked. Those below do not show C and are
// left alone, and a windowed C is not part of any sibling's background.
void ControlAccess::ExposeArea(const TControl& C, const TRect& Area) {
  TWinControl* parent = C.FParent;
  if (C.FWindowed || !parent || parent->ComponentState().Contains(csDestroying)) return;
  auto& list = parent->FControls;
  auto it = std::find(list.begin(), list.end(), &C);
  // The search needs C still in the list, which is why RemoveControl calls this before it erases
  // the entry.
  if (it == list.end()) return;
  for (++it; it != list.end(); ++it)
    if (!(*it)->FWindowed && (*it)->FVisible && Overlap((*it)->BoundsRect(), Area)) (*it)->MarkInvalid();
}

void TControl::BringToFront() { ControlAccess::MoveInZOrder(*this, true); }
void TControl::SendToBack() { ControlAccess::MoveInZOrder(*this, false); }

// ---- TControl: state and appearance ---------------------------------------------------

bool TControl::Showing() const {
  // One hidden ancestor is enough to hide the control, whatever its own flag says.
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible) return false;
  return true;
}

// Takes capture, active control, pointer and focus away from C and what it contains. The steps
// that run no handler come first. A false result means that a handler deleted C and the caller
// must stop using it.
bool ControlAccess::LoseInputState(TControl& C) {
  auto& s = detail::State();
  if (s.Capture && detail::Contains(&C, s.Capture)) s.Capture = nullptr;
  for (TCustomForm* f : s.Forms) {
    // A reference into the form, so the assignment below changes the form's own field. A form that
    // is itself the control losing its input keeps its active control.
    TWinControl*& active = ActiveControlOf(*f);
    if (active && &C != f && active != f && detail::Contains(&C, active)) active = nullptr;
  }
  const TAliveToken alive(&C);
  // The control under the pointer is left as a move away would leave it, so
  // that its next enter follows a leave.
  if (TControl* under = s.MouseControl; under && detail::Contains(&C, under)) {
    // Cleared before the handler runs, so that a handler which leads back here does not send the
    // same leave twice.
    s.MouseControl = nullptr;
    under->CMMouseLeave();
    if (!alive) return false;
  }
  if (s.Focus && detail::Contains(&C, s.Focus)) detail::ChangeFocus(nullptr);
  return static_cast<bool>(alive);
}

namespace {
void CreateHandles(TWinControl* W) {
  // A hidden control ends the descent with its whole branch. Those handles are made when it is
  // shown, through SetVisible.
  if (!W->Visible()) return;
  W->HandleNeeded();
  for (int32_t i = 0; i < W->ControlCount(); ++i)
    if (auto* c = dynamic_cast<TWinControl*>(W->Controls(i))) CreateHandles(c);
}
}  // namespace

void TControl::SetVisible(bool Value) {
  if (!SetField(FVisible, Value)) return;
  // The parent's area changes both when the control appears and when it goes, so this is reported
  // in either case.
  if (FParent) detail::HostDamage(*FParent, BoundsRect());
  const TAliveToken alive(this);
  if (!Value) {
    // A handler that deletes it, or shows it again, has the last word.
    if (!ControlAccess::LoseInputState(*this) || FVisible) return;
    detail::DragHidden(this);
    if (!FWindowed) ControlAccess::ExposeArea(*this, BoundsRect());
  } else {
    MarkInvalid();
    // Handles are made at once only if the whole chain is visible and the parent has its own.
    // Otherwise they wait until the parent gets there.
    if (FWindowed && Showing() && (!FParent || FParent->FHandleAllocated))
      CreateHandles(static_cast<TWinControl*>(this));
  }
  // This has to follow the change of FVisible, because Realign skips hidden controls: hiding an
  // alTop strip gives its height back to the others.
  if (FParent && FAlign != alNone) FParent->Realign();
  VisibleChanged();
  if (!alive) return;
  if (!FParent && FWindowed && static_cast<TWinControl*>(this)->PopupOwner())
    detail::HostPopupVisible(*static_cast<TWinControl*>(this));
}

void TControl::SetEnabled(bool Value) {
  if (!SetField(FEnabled, Value)) return;
  Invalidate();
  // Kept as the last step because its handlers may delete the control; nothing of it is used
  // afterwards.
  if (!Value) ControlAccess::LoseInputState(*this);
}

void TControl::SetCaption(const std::string& Value) {
  if (!SetField(FCaption, Value)) return;
  Invalidate();
  // A control without a parent has its caption passed to the host, which holds its window.
  if (!FParent) detail::HostTopLevelChanged(*this);
  CMTextChanged();
}

void TControl::SetStyleElements(TStyleElements Value) {
  if (SetField(FStyleElements, Value)) Invalidate();
}

// ---- TControl: mouse ----------------------------------------------------------------

bool TControl::MouseCapture() const { return detail::State().Capture == this; }

void TControl::SetMouseCapture(bool Value) {
  auto& s = detail::State();
  if (Value) {
    // Taken while buttons are held, the capture takes their moves and
    // releases with them: the controls they went down on are told.
    s.Capture = this;
    // The order must match the indexes of ButtonOwners: 0 is left, 1 is right, 2 is middle. There
    // must be an entry here for each one that the loop visits.
    const TShiftStateItem bits[] = {ssLeft, ssRight, ssMiddle};
    for (size_t i = 0; i < s.ButtonOwners.size(); ++i)
      if (s.Buttons.Contains(bits[i])) detail::TakeButton(i, this);
    // Sent once the loop has finished, so the controls hear of it when all held buttons have
    // changed hands.
    detail::SendOwedCancels();
  } else if (s.Capture == this)
    s.Capture = nullptr;
}

void TControl::WMMouseDown(TWMMouse& Message) {
  // Remembers the press for WMMouseUp. It is set before the handler runs and kept to the left
  // button of controls that have csClickEvents.
  if (Message.Button == mbLeft && FControlStyle.Contains(csClickEvents)) FClicked = true;
  MouseDown(Message.Button, Message.Shift, Message.X, Message.Y);
}

void TControl::WMMouseUp(TWMMouse& Message) {
  // The press is read and cleared before MouseUp runs, so a handler that pumps messages cannot use
  // it a second time. A click needs the release inside the control: pressed inside and released at
  // X = -1, MouseUp still runs but Click does not.
  const bool click = Message.Button == mbLeft && FClicked;
  if (Message.Button == mbLeft) FClicked = false;
  TAliveToken alive(this);
  MouseUp(Message.Button, Message.Shift, Message.X, Message.Y);
  if (!click || !alive || !ClientRect().Contains(TPoint{Message.X, Message.Y})) return;
  // The release of a control hidden or disabled since its press ends the
  // press without a click.
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return;
  Click();
}

void TControl::WMMouseMove(TWMMouse& Message) { MouseMove(Message.Shift, Message.X, Message.Y); }

void TControl::WMMouseDblClick(TWMMouse& Message) {
  // Stands for the second press of a double click. FClicked is not set here, so the sequence
  // press, release, double click, release gives one Click and one DblClick, and the last release
  // adds no second Click.
  TAliveToken alive(this);
  DblClick();
  if (!alive) return;
  TShiftState shift = Message.Shift;
  shift.Include(ssDouble);
  MouseDown(Message.Button, shift, Message.X, Message.Y);
}

void TControl::WMMouseWheel(TWMMouseWheel& Message) {
  const TPoint pos{Message.X, Message.Y};
  // Offers the wheel to the control and then to its parents until one handles it. The position is
  // handed on unchanged, not converted for each parent. Once a handler has deleted c, its FParent
  // cannot be read, so the walk ends.
  for (TControl* c = this; c; c = c->FParent) {
    TAliveToken alive(c);
    const bool handled = c->DoMouseWheel(Message.Shift, Message.WheelDelta, pos);
    if (handled) Message.Result = 1;
    if (handled || !alive) return;
  }
}

void TControl::CMMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::CMMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TControl::WMTimer(int32_t) {}

void TControl::ControlMessage(TControlMessage& Message) {
  if (Message.Msg != WM_NEXTDLGCTL) return;
  TWinControl* root = detail::DialogRoot(this);
  if (!root) return;
  // The message counts as answered from here on, even if no control takes the focus.
  Message.Result = 1;
  // A non-zero LParam names the target in Sender. It must lie within this dialog and be able to
  // take the focus, since SetFocus throws otherwise.
  if (Message.LParam != 0) {
    auto* target = dynamic_cast<TWinControl*>(Message.Sender);
    if (target && detail::Contains(root, target) && target->CanFocus()) target->SetFocus();
    return;
  }
  TWinControl* focus = detail::State().Focus;
  // A focus in another dialog counts as none, so SelectNext begins at the end of the list that
  // suits the direction.
  if (!focus || !detail::Contains(root, focus)) focus = nullptr;
  // WParam 0 moves forward and another value backward, stopping only at controls with a tab stop.
  root->SelectNext(focus, Message.WParam == 0, true);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}
void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  bool handled = false;
  TAliveToken alive(this);
  // The general handler comes first. If it leaves the turn unhandled, the sign of the delta picks
  // the handler for down (negative) or up (positive); a delta of 0 reaches neither.
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (!handled && alive) {
    if (WheelDelta < 0)
      handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0)
      handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}
bool TControl::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
  return handled;
}
bool TControl::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  bool handled = false;
  if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
  return handled;
}

// ---- TControl: painting ---------------------------------------------------------------

void TControl::MarkInvalid() {
  // The flag keeps the control from being listed twice. The paint methods clear the flag and the
  // list entry together.
  if (FInvalid) return;
  FInvalid = true;
  detail::State().Invalid.push_back(this);
}

void TControl::Invalidate() {
  // Counts the requests, including those for a control that is already waiting.
  ++FInvalidateCount;
  MarkInvalid();
}

// The base draws nothing and just counts the paints, so the count grows only where an override
// calls it.
void TControl::Paint() { ++FPaintCount; }

TCanvas& TControl::SurfaceCanvas() {
  // Outside a paint the drawing goes straight to the surface, so the host is asked to show it.
  // During a paint, ShowWhenPainted asks once at the end.
  if (!FPainting) detail::HostDamage(*this, ClientRect());
  return FSurface->Canvas();
}

// Paints now what is waiting; a hidden or loading control keeps its mark for later. A graphic
// control with a waiting parent leaves the work to the parent, whose paint supplies its background
// and repaints its graphic children.
void TControl::Update() {
  if (!Showing() || ControlAccess::Loading(*this)) return;
  if (FWindowed) {
    ControlAccess::PaintPending(*static_cast<TWinControl*>(this));
  } else if (FParent && FParent->FInvalid) {
    FParent->Update();
  } else if (FInvalid) {
    ControlAccess::PaintGraphicAndAbove(*this);
  }
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void ControlAccess::PaintWindowed(TWinControl& W) {
  // A paint handler that calls Update or Repaint on its own control would otherwise enter the same
  // paint again.
  if (W.FPainting) return;
  W.HandleNeeded();
  // The mark is cleared before Paint runs, so an Invalidate made during the paint puts the control
  // back on the list.
  W.FInvalid = false;
  Unmark(&W);
  TBitmap& surface = *W.FSurface;
  // A control with csOpaque covers its surface itself; without the fill, the others would keep
  // traces of the previous paint.
  if (!W.FControlStyle.Contains(csOpaque)) Fill(surface, W.FColor.Value);
  // A clip left over from earlier drawing must not cut this paint.
  surface.Canvas().ResetClipRect();
  TAliveToken alive(&W);
  {
    // Declared before the flag guard and therefore destroyed after it: FPainting is already false
    // when the host is asked to show the result.
    ShowWhenPainted shown(W);
    FlagGuard painting(W.FPainting, W);
    W.Paint();
  }
  if (!alive) return;  // its paint deleted it
  // Graphic children hold copies of this surface, so they are painted again even if not marked.
  // The order from bottom to top matters, because each one copies the siblings beneath it. The
  // size is read anew on each turn, since a paint may change the list.
  for (size_t i = 0; i < W.FControls.size(); ++i) {
    TControl* c = W.FControls[i];
    if (!c->FWindowed && c->FVisible && !Loading(*c)) PaintGraphic(*c);
  }
}

// Leaves the whole picture of the control's area in its surface, background included, so Compose
// can copy it without blending.
void ControlAccess::PaintGraphic(TControl& G) {
  if (G.FPainting) return;
  G.FInvalid = false;
  Unmark(&G);
  TBitmap& surface = *G.FSurface;
  TWinControl* parent = G.FParent;
  if (!parent) {
    Fill(surface, G.FColor.Value);
  } else {
    // What the screen shows beneath: the parent's surface and the graphic
    // siblings below this one.
    Fill(surface, parent->FColor.Value);
    const TRect all(0, 0, surface.Width(), surface.Height());
    // The offsets are negative because the control looks at a part of the parent: with FLeft 30,
    // the parent's column 30 lands in column 0 here.
    Blit(*parent->FSurface, ViewOf(surface), -int64_t{G.FLeft}, -int64_t{G.FTop}, all);
    for (TControl* s : parent->FControls) {
      // The siblings from here on lie above this control and are no part of its background.
      if (s == &G) break;
      // The sibling is placed relative to this control: one at 50 beside a control at 30 starts at
      // column 20. Its surface must be up to date, which painting from bottom to top ensures.
      if (!s->FWindowed && s->FVisible && Overlap(s->BoundsRect(), G.BoundsRect()))
        Blit(*s->FSurface, ViewOf(surface), int64_t{s->FLeft} - G.FLeft, int64_t{s->FTop} - G.FTop, all);
    }
  }
  surface.Canvas().ResetClipRect();
  ShowWhenPainted shown(G);
  FlagGuard painting(G.FPainting, G);
  G.Paint();
}

void ControlAccess::PaintGraphicAndAbove(TControl& G) {
  // Read before the paint, since a handler may delete the control.
  TWinControl* parent = G.FParent;
  PaintGraphic(G);
  if (!parent) return;
  // Siblings above that show any repainted area took their background from it.
  std::vector<TRect> changed{G.BoundsRect()};
  auto& list = parent->FControls;
  auto it = std::find(list.begin(), list.end(), &G);
  // The paint took the control out of this parent, so there is no place in the order to go on
  // from.
  if (it == list.end()) return;
  for (size_t i = static_cast<size_t>(it - list.begin()) + 1; i < list.size(); ++i) {
    TControl* s = list[i];
    if (s->FWindowed || !s->FVisible || Loading(*s)) continue;
    const TRect r = s->BoundsRect();
    // The list of areas grows as siblings are repainted, so a change travels upward. With G at
    // 0..10, A at 5..15 and B at 12..20, B does not touch G but is painted because A was.
    if (std::any_of(changed.begin(), changed.end(), [&](const TRect& c) { return Overlap(c, r); })) {
      PaintGraphic(*s);
      changed.push_back(r);
    }
  }
}

// Makes one pass over the waiting controls and tells whether there was work. Done belongs to the
// caller and carries over between passes: a control in it is not painted again, so one that
// invalidates itself in its own paint cannot keep the passes going forever.
QEL_PASSES_FORCED_UNWIND bool ControlAccess::PaintInvalidControls(std::vector<TControl*>& Done) {
  auto& s = detail::State();
  std::vector<TControl*> todo;
  // Works on a separate list, because painting takes entries out of the shared one and may add
  // others.
  for (TControl* c : s.Invalid)
    if (c->FInvalid && !c->FPainting && !Loading(*c) && c->Showing() &&
        std::find(Done.begin(), Done.end(), c) == Done.end())
      todo.push_back(c);
  if (todo.empty()) return false;
  // Parents first: their paint repaints their graphic children.
  std::stable_sort(todo.begin(), todo.end(),
                   [](const TControl* a, const TControl* b) { return Depth(a) < Depth(b); });
  for (TControl* c : todo) {
    // A paint may delete controls: use only those still waiting.
    if (std::find(s.Invalid.begin(), s.Invalid.end(), c) == s.Invalid.end()) continue;
    // Asked again for each control, since an earlier paint in this pass may have painted, hidden
    // or invalidated it along with others.
    if (!c->FInvalid || c->FPainting || Loading(*c) || !c->Showing()) continue;
    // Noted before the paint, so a control whose paint throws is not tried again in a later pass
    // with the same list.
    Done.push_back(c);
    try {
      if (c->FWindowed)
        PaintWindowed(*static_cast<TWinControl*>(c));
      else
        PaintGraphicAndAbove(*c);
    } catch (const abi::__forced_unwind&) {
      // This clause must stand before the catch-all and must rethrow: glibc ends the whole process
      // when a forced unwind is swallowed.
      throw;  // the thread's cancellation, acting in a paint handler
    } catch (...) {
      // A failing paint is reported for its control and the loop goes on with the next one.
      Application().HandleException(c);
    }
  }
  return true;
}

void ControlAccess::PaintPending(TWinControl& W) {
  // Painting the window repaints its visible graphic children too, so there is nothing left to
  // look for. Windowed children are not visited here; UpdateTree does that.
  if (W.FInvalid) {
    PaintWindowed(W);
    return;
  }
  // By index: a paint may change the children.
  for (size_t i = 0; i < W.FControls.size(); ++i) {
    TControl* c = W.FControls[i];
    if (!c->FWindowed && c->FVisible && c->FInvalid && !Loading(*c)) PaintGraphicAndAbove(*c);
  }
}

// Brings the surfaces of C and its visible descendants up to date and makes their handles. C's own
// visibility is not asked, so PaintTo can draw a hidden control, while hidden children are
// skipped.
void ControlAccess::UpdateTree(TControl& C) {
  if (!C.FWindowed) {
    // A parent waiting for its paint repaints what lies beneath first.
    TWinControl* parent = C.FParent;
    if (parent && parent->FInvalid && !Loading(*parent))
      PaintWindowed(*parent);
    else if (C.FInvalid && !Loading(C))
      PaintGraphicAndAbove(C);
    return;
  }
  auto& w = static_cast<TWinControl&>(C);
  w.HandleNeeded();
  TAliveToken alive(&w);
  if (!Loading(w)) PaintPending(w);
  if (!alive) return;
  for (size_t i = 0; i < w.FControls.size(); ++i) {
    TControl* c = w.FControls[i];
    if (c->FWindowed && c->FVisible) UpdateTree(*c);
  }
}

void ControlAccess::Compose(const TControl& C, const TPixelView& Dst, int64_t DX, int64_t DY, TRect Clip) {
  // Draws the control, then its graphic children, then its windowed ones with their own trees.
  // Windowed children thus cover graphic ones whatever their order in FControls, which matches the
  // two passes of ControlAtPos.
  Blit(*C.FSurface, Dst, DX, DY, Clip);
  if (!C.FWindowed) return;
  const auto& w = static_cast<const TWinControl&>(C);
  // Clip is within Dst, so the inner rectangle fits 32 bits.
  const TRect inner(static_cast<int32_t>(std::max<int64_t>(Clip.Left, DX)),
                    static_cast<int32_t>(std::max<int64_t>(Clip.Top, DY)),
                    static_cast<int32_t>(std::min<int64_t>(Clip.Right, DX + C.FWidth)),
                    static_cast<int32_t>(std::min<int64_t>(Clip.Bottom, DY + C.FHeight)));
  // Children are cut to their parent's rectangle. A parent 100 wide at DX 10 under a clip of
  // 0..200 gives 10..110; if nothing remains, the whole branch is skipped.
  if (inner.IsEmpty()) return;
  for (const TControl* c : w.FControls)
    if (!c->FWindowed && c->FVisible) Blit(*c->FSurface, Dst, DX + c->FLeft, DY + c->FTop, inner);
  for (const TControl* c : w.FControls)
    if (c->FWindowed && c->FVisible) Compose(*c, Dst, DX + c->FLeft, DY + c->FTop, inner);
}

// Everything is put together in a separate image first and then drawn in one step, so the target
// canvas has a part only in that last Draw.
void TControl::PaintTo(TCanvas& Canvas, int32_t X, int32_t Y) {
  ControlAccess::UpdateTree(*this);
  TBitmap image(std::min(FWidth, kMaxSurface), std::min(FHeight, kMaxSurface));
  const TRect all(0, 0, image.Width(), image.Height());
  ControlAccess::Compose(*this, ViewOf(image), 0, 0, all);
  // The open popups of controls inside this one show above them, as on a
  // screen (cut to this control).
  const TPoint origin = ClientOrigin();
  const std::vector<TWinControl*> popups = detail::State().Popups;
  for (TWinControl* p : popups) {
    // Takes the visible popups whose owner is this control or lies inside it. The control itself
    // is left out, since it is in the image already.
    if (!p->Visible() || !p->PopupOwner() || !detail::Contains(this, p->PopupOwner()) || p == this) continue;
    ControlAccess::UpdateTree(*p);
    // A popup has screen coordinates, so the origin of this control is taken off: a popup at 150
    // over an origin of 100 starts at column 50 of the image.
    ControlAccess::Compose(*p, ViewOf(image), int64_t{p->Left()} - origin.X, int64_t{p->Top()} - origin.Y, all);
  }
  // The caller's copy mode is replaced for the one Draw and put back on both ways out, after an
  // exception as well.
  const TCopyMode mode = Canvas.CopyMode();
  Canvas.SetCopyMode(cmSrcCopy);
  try {
    Canvas.Draw(X, Y, image);
  } catch (...) {
    Canvas.SetCopyMode(mode);
    throw;
  }
  Canvas.SetCopyMode(mode);
}

void TControl::PaintTo(TBitmap& Bitmap) {
  // The bitmap takes the size of the control, up to the limit of a surface, and its former size is
  // lost.
  Bitmap.SetSize(std::min(FWidth, kMaxSurface), std::min(FHeight, kMaxSurface));
  PaintTo(Bitmap.Canvas(), 0, 0);
}

// ---- TGraphicControl, TCustomControl --------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) {}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) {}

// ---- TWinControl ------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) { FWindowed = true; }

TWinControl::~TWinControl() {
  // Keeps ExposeArea and RemoveControl from marking or realigning children while they are being
  // taken down.
  FComponentState.Include(csDestroying);
  // The parent deletes its children. Each one is unlinked first, so its destructor finds no parent
  // and does not call RemoveControl. The list is tested anew each time because the end of one
  // child may take others with it.
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    FControls.pop_back();
    FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), c), FTabList.end());
    c->FParent = nullptr;
    delete c;
  }
}

TControl* TWinControl::Controls(int32_t Index) const {
  if (Index < 0 || Index >= ControlCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FControls[static_cast<size_t>(Index)];
}

TControl* TWinControl::ControlAtPos(TPoint Pos, bool AllowDisabled) const {
  // Looks through the windowed children first and the graphic ones second, from the top down in
  // both passes, as they appear on screen. With AllowDisabled false a disabled child is passed
  // over and what lies beneath it may be found. Pos is in this control's coordinates, and only
  // direct children are searched.
  for (int pass = 0; pass < 2; ++pass) {
    const bool windowed = pass == 0;
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
      TControl* c = *it;
      if (c->FWindowed == windowed && c->FVisible && (AllowDisabled || c->FEnabled) &&
          c->BoundsRect().Contains(Pos))
        return c;
    }
  }
  return nullptr;
}

void TWinControl::InsertControl(TControl* C) {
  // Just links the two: the child goes on top of its siblings and, if windowed, last in the tab
  // order. Inherited values, layout and painting are left to SetParent.
  C->FParent = this;
  FControls.push_back(C);
  if (C->FWindowed) FTabList.push_back(static_cast<TWinControl*>(C));
}

void TWinControl::RemoveControl(TControl* C) {
  // Must come before the erase, as ExposeArea finds the siblings above by the control's place in
  // the list.
  if (C->FVisible) ControlAccess::ExposeArea(*C, C->BoundsRect());
  if (C->FVisible) detail::HostDamage(*this, C->BoundsRect());
  FControls.erase(std::remove(FControls.begin(), FControls.end(), C), FControls.end());
  FTabList.erase(std::remove(FTabList.begin(), FTabList.end(), C), FTabList.end());
  C->FParent = nullptr;
  // The space of an aligned control goes back to its siblings, unless the parent itself is being
  // destroyed.
  if (C->FAlign != alNone && !FComponentState.Contains(csDestroying)) Realign();
}

void TWinControl::DestroyHandles() {
  // Children lose their handles before their parent, the reverse of HandleNeeded. The descent
  // happens even if this control has none.
  for (TControl* c : FControls)
    if (c->FWindowed) static_cast<TWinControl*>(c)->DestroyHandles();
  if (!FHandleAllocated) return;
  FHandleAllocated = false;
  DestroyWnd();
}

void TWinControl::HandleNeeded() {
  if (FHandleAllocated) return;
  // The parent's handle must exist first. The flag is set before CreateWnd, so a HandleNeeded call
  // made inside it returns at once.
  if (FParent) FParent->HandleNeeded();
  FHandleAllocated = true;
  CreateWnd();
}

void TWinControl::Broadcast(TControlMessage& Message) {
  // By index: a handler may change the children.
  for (size_t i = 0; i < FControls.size(); ++i) {
    FControls[i]->ControlMessage(Message);
    // The first child that answers ends the round. Unlike SendToTree, this stays with the direct
    // children and also reaches hidden ones.
    if (Message.Result != 0) return;
  }
}

// An override shrinks the rectangle to keep the aligned children off a border or a heading.
void TWinControl::AdjustClientRect(TRect&) const {}

// Anchored children are placed first, then the aligned ones take strips off the remaining
// rectangle. In 200 x 100, an alTop child of height 20 leaves 20..100; an alLeft child of width 50
// then gets 50 x 80, and an alClient child gets 150 x 80 at (50, 20).
void TWinControl::Realign() {
  // Placing the children may lead back here through their setters or handlers; the layout under
  // way then carries on alone.
  if (FAligning) return;
  FlagGuard aligning(FAligning, *this);
  LayoutAccess::AnchorChildren(*this);
  TRect r = ClientRect();
  AdjustClientRect(r);
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (size_t i = 0; i < FControls.size(); ++i) {
      TControl* c = FControls[i];
      if (!c->FVisible || c->FAlign != kind) continue;
      // The rectangle may have become negative through AdjustClientRect, and no child is given a
      // negative size.
      const int32_t w = std::max(r.Width(), 0), h = std::max(r.Height(), 0);
      switch (kind) {
        case alTop:
          c->SetBounds(r.Left, r.Top, w, c->FHeight);
          // Reads the height after SetBounds, because constraints or a handler may have changed
          // it. The limit keeps a child taller than the space from pushing Top past Bottom; the
          // other sides work the same way.
          r.Top = std::min(r.Top + c->FHeight, r.Bottom);
          break;
        case alBottom:
          c->SetBounds(r.Left, r.Bottom - c->FHeight, w, c->FHeight);
          r.Bottom = std::max(r.Bottom - c->FHeight, r.Top);
          break;
        case alLeft:
          c->SetBounds(r.Left, r.Top, c->FWidth, h);
          r.Left = std::min(r.Left + c->FWidth, r.Right);
          break;
        case alRight:
          c->SetBounds(r.Right - c->FWidth, r.Top, c->FWidth, h);
          r.Right = std::max(r.Right - c->FWidth, r.Left);
          break;
        default:
          // An alClient child takes nothing off the rectangle, so several of them lie on top of
          // each other in the same space.
          c->SetBounds(r.Left, r.Top, w, h);
          break;
      }
    }
  }
}

void TWinControl::WMSize(int32_t, int32_t) {
  // The children are placed before OnResize runs, so the handler sees the finished layout.
  Realign();
  Resize();
}

// ---- TWinControl: focus and keys ----------------------------------------------------

int32_t TWinControl::TabOrder() const {
  // The result is -1 without a parent; otherwise it is the place among the parent's windowed
  // children.
  if (!FParent) return -1;
  const auto& list = FParent->FTabList;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

void TWinControl::SetTabOrder(int32_t Value) {
  if (!FParent) return;
  auto& list = FParent->FTabList;
  // The control is taken out first, so Value counts in the shortened list: moving A to 1 in A, B,
  // C goes by way of B, C to B, A, C. A negative or too large value means last.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (Value < 0 || static_cast<size_t>(Value) >= list.size())
    list.push_back(this);
  else
    list.insert(list.begin() + Value, this);
}

bool TWinControl::CanFocus() const {
  // Each ancestor must be visible and enabled as well, not just the control.
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const { return detail::State().Focus == this; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  HandleNeeded();
  if (TCustomForm* form = GetParentForm(this)) {
    // The form's active control and the active form are set before ChangeFocus, so that the enter
    // and exit handlers find them up to date. A form does not become its own active control.
    if (form != this) ControlAccess::ActiveControlOf(*form) = this;
    detail::State().ActiveForm = form;
  }
  detail::ChangeFocus(this);
}

void ControlAccess::CollectTabOrder(const TWinControl& W, std::vector<TWinControl*>& List) {
  // A container comes before its own children, which gives the order in which Tab walks through
  // nested controls. Hidden and disabled ones are collected too and sorted out by SelectNext.
  for (TWinControl* c : W.FTabList) {
    List.push_back(c);
    CollectTabOrder(*c, List);
  }
}

bool TWinControl::SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop) {
  std::vector<TWinControl*> list;
  ControlAccess::CollectTabOrder(*this, list);
  const size_t n = list.size();
  if (n == 0) return false;
  auto it = std::find(list.begin(), list.end(), CurControl);
  // Outside the list the first step lands on the first (last) control.
  const size_t start = it != list.end() ? static_cast<size_t>(it - list.begin()) : GoForward ? n - 1 : 0;
  for (size_t k = 1; k <= n; ++k) {
    TWinControl* c = list[GoForward ? (start + k) % n : (start + n - k) % n];
    // Having come full circle, no other control can take the focus, and the result is false.
    if (c == CurControl) break;
    if (c->CanFocus() && (!CheckTabStop || c->FTabStop)) {
      c->SetFocus();
      return true;
    }
  }
  return false;
}

// By default a control claims no keys, so the dialog handling may use them all; overrides return
// the DLGC_ flags they want.
uint32_t TWinControl::WMGetDlgCode() { return 0; }

namespace {
bool SendDialogMessage(TWinControl* Target, uint32_t Msg, uint16_t Key, TShiftState Shift) {
  TWinControl* root = detail::DialogRoot(Target);
  if (!root) return false;
  // Key travels as the first parameter, the shift state as the second and the control as the
  // sender. The result starts at 0, since a non-zero one ends the walk.
  TControlMessage m{Msg, Key, Target, static_cast<int64_t>(Shift.Bits()), 0};
  return detail::SendToTree(*root, m);
}
// Pressing Alt alone arrives as a key with ssAlt set and must not be taken for an accelerator.
bool IsModifierKey(uint16_t Key) { return Key == VK_SHIFT || Key == VK_CONTROL || Key == VK_MENU; }
}  // namespace

// Runs the dialog's use of a key; Result 1 says that it was used up. Returning without it leaves
// the key to the control.
void TWinControl::CNKeyDown(TWMKey& Message) {
  // Each key asks its own flag: DLGC_WANTALLKEYS is about Enter and Escape,
  // DLGC_WANTRETURN about Enter alone, never about Tab or the arrows.
  const uint32_t code = WMGetDlgCode();
  const uint16_t key = Message.CharCode;
  const TShiftState shift = Message.Shift;
  // Accelerators with Alt reach the form even from controls that want every key.
  if (shift.Contains(ssAlt) && !shift.Contains(ssCtrl) && !IsModifierKey(key)) {
    if (SendDialogMessage(this, CM_DIALOGCHAR, key, shift)) Message.Result = 1;
    return;
  }
  if (key == VK_RETURN || key == VK_ESCAPE) {
    const bool wanted = (code & DLGC_WANTALLKEYS) || (key == VK_RETURN && (code & DLGC_WANTRETURN));
    if (wanted || shift.Contains(ssAlt) || shift.Contains(ssCtrl)) return;
    if (SendDialogMessage(this, CM_DIALOGKEY, key, shift)) Message.Result = 1;
    return;
  }
  if (key == VK_TAB) {
    // Tab walks the whole tree from the root and stops only at tab stops, backward with Shift.
    // With Ctrl it stays with the control.
    if ((code & DLGC_WANTTAB) || Message.Shift.Contains(ssCtrl) || Message.Shift.Contains(ssAlt)) return;
    auto* root = static_cast<TWinControl*>(detail::RootOf(this));
    if (root->SelectNext(this, !Message.Shift.Contains(ssShift), true)) Message.Result = 1;
  } else if (key >= VK_LEFT && key <= VK_DOWN) {
    if ((code & DLGC_WANTARROWS) || !FParent) return;
    // Arrows move among the controls under the same parent, without regard to tab stops: right and
    // down go forward, left and up backward.
    if (FParent->SelectNext(this, key == VK_RIGHT || key == VK_DOWN, false)) Message.Result = 1;
  }
}

void TWinControl::CNKeyUp(TWMKey&) {}

void TWinControl::CNChar(TWMChar& Message) {
  const auto c = static_cast<unsigned char>(Message.CharCode);
  // Only the ASCII characters from '!' to '~' can be accelerators; space, control characters and
  // bytes from 0x7F up go on to the control.
  if (c <= ' ' || c >= 0x7F) return;
  if (WMGetDlgCode() & DLGC_WANTCHARS) return;
  // The key code of a letter is its upper case.
  const uint16_t key = c >= 'a' && c <= 'z' ? static_cast<uint16_t>(c - 'a' + 'A') : c;
  if (SendDialogMessage(this, CM_DIALOGCHAR, key, {})) Message.Result = 1;
}

void TWinControl::SetPopupOwner(TControl* Value) {
  auto& popups = detail::State().Popups;
  // Taking the entry out first prevents duplicates and puts a popup that is set again at the end
  // of the list. A null owner just removes it.
  popups.erase(std::remove(popups.begin(), popups.end(), this), popups.end());
  FPopupOwner = Value;
  if (Value) popups.push_back(this);
}

namespace {
// The form that previews the keys of a control, if any.
TWinControl* PreviewForm(TWinControl* C) {
  TCustomForm* form = GetParentForm(C);
  // The form is not its own previewer, or its handler would run twice for one key.
  return form && form != C && form->KeyPreview() ? form : nullptr;
}
}  // namespace

void TWinControl::WMKeyDown(TWMKey& Message) {
  if (TWinControl* form = PreviewForm(this)) {
    TAliveToken alive(this);
    // The form gets the key by reference and may set it to 0 to swallow it; the control's own
    // handler is then skipped. It may also change the key, and the control receives the new one.
    form->KeyDown(Message.CharCode, Message.Shift);
    if (Message.CharCode == 0 || !alive) return;
  }
  KeyDown(Message.CharCode, Message.Shift);
}

void TWinControl::WMKeyUp(TWMKey& Message) {
  if (TWinControl* form = PreviewForm(this)) {
    TAliveToken alive(this);
    form->KeyUp(Message.CharCode, Message.Shift);
    if (Message.CharCode == 0 || !alive) return;
  }
  KeyUp(Message.CharCode, Message.Shift);
}

void TWinControl::WMChar(TWMChar& Message) {
  if (TWinControl* form = PreviewForm(this)) {
    TAliveToken alive(this);
    // The same preview as for key down, here with the character: a form that sets it to 0 keeps it
    // from the control.
    form->KeyPress(Message.CharCode);
    if (Message.CharCode == 0 || !alive) return;
  }
  KeyPress(Message.CharCode);
}

void TWinControl::WMSetFocus() { DoEnter(); }
void TWinControl::WMKillFocus() { DoExit(); }

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

// ---- the dialog manager's walk ---------------------------------------------------------

namespace detail {

// Asks the root, then its visible descendants from the top sibling down, each control before its
// own children. The first non-zero Result ends the walk with true. If a handler deletes the root,
// the walk ends with false.
bool SendToTree(TWinControl& Root, TControlMessage& M) {
  {
    const TAliveToken alive(&Root);
    Root.ControlMessage(M);
    if (M.Result != 0) return true;
    if (!alive) return false;
  }
  struct Walk {
    static bool Children(TWinControl& W, TControlMessage& M) {
      const TAliveToken alive(&W);
      for (int32_t i = W.ControlCount() - 1; i >= 0; --i) {
        if (i >= W.ControlCount()) continue;  // a handler took children away
        TControl* c = W.Controls(i);
        if (!c->Visible()) continue;
        c->ControlMessage(M);
        if (M.Result != 0) return true;
        if (!alive) return false;
        // The pointer is compared with the list before it is used, since the handler may have
        // deleted or moved the child. The next lower index then goes on as usual.
        if (i >= W.ControlCount() || W.Controls(i) != c) continue;  // c may be gone
        if (auto* w = dynamic_cast<TWinControl*>(c))
          if (Children(*w, M)) return true;
        // A handler deeper in the tree may have deleted this level, whose child list must then not
        // be read again.
        if (!alive) return false;
      }
      return false;
    }
  };
  return Walk::Children(Root, M);
}

TWinControl* DialogRoot(TControl* C) {
  // The form around the control is preferred. Without one the topmost control serves if it is
  // windowed; otherwise the result is null, which the callers check.
  if (TCustomForm* form = GetParentForm(C)) return form;
  return dynamic_cast<TWinControl*>(RootOf(C));
}

}  // namespace detail

// ---- styles ------------------------------------------------------------------------

TColor TCustomStyleServices::GetStyleColor(TStyleColor Color) const {
  switch (Color) {
    case scBorder:
      return clWindowFrame;
    case scButtonNormal:
    case scPanel:
      return clBtnFace;
    case scGrid:
      return clBtnShadow;
    case scWindow:
      return clWindow;
  }
  // Reached only by a value outside the enumeration. With no default case, compilers can warn when
  // a new enumerator is not handled above.
  return clWindow;
}

TColor TCustomStyleServices::GetStyleFontColor(TStyleFont Font) const {
  // The disabled texts share one grey, and the normal ones follow the system colour of the surface
  // they stand on.
  switch (Font) {
    case sfButtonTextNormal:
      return clBtnText;
    case sfPanelTextNormal:
    case sfWindowTextNormal:
      return clWindowText;
    case sfButtonTextDisabled:
    case sfPanelTextDisabled:
    case sfWindowTextDisabled:
      return clGrayText;
  }
  return clWindowText;
}

const TCustomStyleServices& StyleServices() {
  // Built on the first call, which C++ guarantees to happen once even with several threads, and
  // shared by reference from then on.
  static const TCustomStyleServices services;
  return services;
}

}  // namespace qel
