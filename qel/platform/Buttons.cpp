/*
 * Turns mouse, keyboard and dialog messages into presses and clicks for four kinds of button, and
 * paints them through the look functions. TButtonControl keeps the hover, mouse and space flags,
 * and LookState turns them into the set that the Paint methods of the windowed buttons start from.
 * Those buttons override Click to give it their own meaning; the check box and the radio button
 * reach the inherited Click only once their state has changed. TSpeedButton keeps its own state
 * and settles groups through a message its parent broadcasts. Event handlers may delete a control,
 * so several methods hold a TAliveToken across calls that can run one.
 */
#include "qel/platform/Buttons.h"

#include <algorithm>

namespace qel {

namespace {

// Bits is the shift state a dialog key carries in its LParam. Enter or Escape pressed together
// with Shift, Ctrl or Alt fails this test and clicks nothing.
bool ShiftFree(int64_t Bits) {
  const TShiftState s = TShiftState::FromBits(static_cast<uint64_t>(Bits));
  return !s.Contains(ssShift) && !s.Contains(ssCtrl) && !s.Contains(ssAlt);
}

// The box and the caption of a check box or radio button.
struct TMarkLayout {
  // The upper left corner of the box, whose side is look::CheckSize.
  int32_t BoxX, BoxY;
  TRect Text;
};

TMarkLayout LayOutMark(const TRect& R, TAlignment Alignment) {
  TMarkLayout l;
  l.BoxY = R.Top + (R.Height() - look::CheckSize) / 2;
  if (Alignment == taLeftJustify) {
    l.BoxX = R.Right - look::CheckSize;
    // In a control narrower than the box and its gap, the maximum keeps the caption's right edge
    // from passing its left one; the caption is then empty.
    l.Text = TRect(R.Left, R.Top, std::max(R.Left, l.BoxX - look::CheckGap), R.Bottom);
  } else {
    l.BoxX = R.Left;
    l.Text = TRect(R.Left + look::CheckSize + look::CheckGap, R.Top, R.Right, R.Bottom);
  }
  return l;
}

// The focus rectangle around a check box's or radio button's caption.
TRect CaptionFocus(TCanvas& Canvas, const TRect& Text, const std::string& Caption) {
  // Measured without the accelerator marks, because they add no width to the caption as drawn. The
  // canvas must already hold the control's font, so PrepareCanvas has to run first.
  const int32_t w = Canvas.TextWidth(look::StripAccelerators(Caption));
  const int32_t h = look::LineHeight(Canvas);
  const int32_t top = Text.Top + (Text.Height() - h) / 2;
  // Leaves a pixel around the text, but stays below the control's top and within the caption's
  // right edge. With Text.Left 20, Text.Top 0, a height of 17, w 30 and h 15, top is 1 and the
  // result runs from 19 to 52 and from 0 to 17.
  return TRect(Text.Left - 1, std::max(0, top - 1), std::min(Text.Right, Text.Left + w + 2), top + h + 1);
}

}  // namespace

// ---- TButtonControl ------------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(true);
  SetParentColor(true);
}

TLookState TButtonControl::LookState() const {
  TLookState s;
  // Disabled stands alone: hover or press flags left from before the control was disabled must not
  // show.
  if (!Enabled()) return TLookState{lsDisabled};
  if (Focused()) s.Include(lsFocused);
  if (FHot) s.Include(lsHot);
  if (Pressed()) s.Include(lsPressed);
  return s;
}

void TButtonControl::PrepareCanvas() {
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  c.Brush().SetStyle(bsSolid);
}

void TButtonControl::CMMouseEnter() {
  // The flag and the repaint come before the inherited call, which may run user code; no member is
  // touched after it.
  FHot = true;
  Invalidate();
  TCustomControl::CMMouseEnter();
}

void TButtonControl::CMMouseLeave() {
  FHot = false;
  Invalidate();
  TCustomControl::CMMouseLeave();
}

void TButtonControl::WMSetFocus() {
  Invalidate();
  TCustomControl::WMSetFocus();
}

void TButtonControl::WMKillFocus() {
  // Dropping the held space here means that a release arriving after the focus has gone finds no
  // press and clicks nothing.
  FSpaceHeld = false;
  Invalidate();
  TCustomControl::WMKillFocus();
}

void TButtonControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    const TAliveToken alive(this);
    // Moving the focus can run handlers that delete this button, hence the token. The press is
    // recorded only afterwards, when the object is known to exist.
    if (CanFocus() && !Focused()) SetFocus();
    if (!alive) return;
    FMouseHeld = true;
    FMouseInside = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButtonControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FMouseHeld) {
    // Leaving the button with the mouse held lifts the pressed look without ending the press, and
    // coming back restores it. Only a crossing of the edge repaints.
    const bool inside = ClientRect().Contains(TPoint{X, Y});
    if (inside != FMouseInside) {
      FMouseInside = inside;
      Invalidate();
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButtonControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Ends the pressed look wherever the pointer is. Click is not called here, and the inherited
  // handler runs last because the button may be gone after it.
  if (Button == mbLeft && FMouseHeld) {
    FMouseHeld = false;
    Invalidate();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButtonControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  // The inherited handler goes first because Key is a reference: a handler that changes it to 0
  // keeps the space from pressing the button.
  TCustomControl::KeyDown(Key, Shift);
  if (!alive) return;
  // The FSpaceHeld test ignores the repeated key-downs of a space that stays held.
  if (Key == VK_SPACE && !FSpaceHeld && !Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl)) {
    FSpaceHeld = true;
    Invalidate();
  }
}

void TButtonControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  TCustomControl::KeyUp(Key, Shift);
  if (!alive) return;
  // A space pressed in another control and released here has no FSpaceHeld and does nothing. The
  // flag is cleared before Click, after which the button may no longer exist.
  if (Key == VK_SPACE && FSpaceHeld) {
    FSpaceHeld = false;
    Invalidate();
    Click();
  }
}

// ---- TButton --------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, look::ButtonWidth, look::ButtonHeight);
}

void TButton::SetDefault(bool Value) {
  if (SetField(FDefault, Value)) Invalidate();
}

// With the focus in an edit field, the Default button is active. Once the focus moves to another
// push button of the same form, that one is active and the Default one is not. A focused push
// button on a different form takes nothing away.
bool TButton::Active() const {
  if (Focused()) return true;
  TWinControl* focus = Screen().ActiveControl();
  if (dynamic_cast<TButton*>(focus) && GetParentForm(focus) == GetParentForm(this)) return false;
  return FDefault;
}

// The form gets its result before OnClick runs, so a handler sees it already set and can still
// replace it.
void TButton::Click() {
  if (FModalResult != mrNone)
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  TButtonControl::Click();
}

void TButton::Paint() {
  TButtonControl::Paint();
  PrepareCanvas();
  TCanvas& c = Canvas();
  const TRect r = ClientRect();
  TLookState state = LookState();
  // Active does not look at Enabled, so it is tested here to keep the default border off a
  // disabled button.
  if (Enabled() && Active()) state.Include(lsDefault);
  look::DrawButtonFace(c, r, state);
  look::DrawCaption(c, TRect(r.Left + 4, r.Top + 2, r.Right - 4, r.Bottom - 2), Caption(), taCenter, tlCenter,
                    !Enabled());
  // Draws the focus only when the inset on both sides leaves something between them.
  if (Focused() && r.Width() > 2 * look::FocusInset && r.Height() > 2 * look::FocusInset)
    look::DrawFocus(c, TRect(r.Left + look::FocusInset, r.Top + look::FocusInset, r.Right - look::FocusInset,
                             r.Bottom - look::FocusInset));
}

void TButton::ControlMessage(TControlMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGKEY: {
      const bool enter = Message.WParam == VK_RETURN && Active();
      const bool escape = Message.WParam == VK_ESCAPE && FCancel;
      // A Result of 1 marks the key as used. When the key is not for this button, Result stays as
      // it came, so another button can still answer.
      if ((enter || escape) && ShiftFree(Message.LParam) && CanFocus()) {
        Message.Result = 1;
        Click();
      }
      return;
    }
    case CM_DIALOGCHAR:
      // Unlike a check box or radio button, a push button clicks on its accelerator without taking
      // the focus.
      if (look::IsAccelerator(static_cast<uint16_t>(Message.WParam), Caption()) && CanFocus()) {
        Message.Result = 1;
        Click();
      }
      return;
    case CM_FOCUSCHANGED:
      // The default border follows the focus.
      if (FDefault || Focused() || Message.Sender == this) Invalidate();
      return;
    default: TButtonControl::ControlMessage(Message);
  }
}

// ---- TCheckBox ----------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 97, 17); }

void TCheckBox::SetState(TCheckBoxState Value) {
  // A value beyond the last state counts as unchecked.
  if (Value > cbGrayed) Value = cbUnchecked;
  if (!SetField(FState, Value)) return;
  Invalidate();
  // This must be the inherited Click. The class's own Click calls Toggle, which would come back
  // here and change the state again without end. It stands last because OnClick may delete the
  // box.
  TButtonControl::Click();
}

void TCheckBox::SetAlignment(TAlignment Value) {
  if (SetField(FAlignment, Value)) Invalidate();
}

// With FAllowGrayed the order is unchecked, grayed, checked, unchecked; without it, unchecked and
// checked alternate. A box that a program set to grayed goes to checked in either case.
void TCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TCheckBox::Click() { Toggle(); }

void TCheckBox::Paint() {
  TButtonControl::Paint();
  PrepareCanvas();
  TCanvas& c = Canvas();
  const TMarkLayout l = LayOutMark(ClientRect(), FAlignment);
  TLookState state = LookState();
  // The focus shows around the caption; on the box when there is none.
  if (!Caption().empty()) state.Exclude(lsFocused);
  look::DrawCheckBox(c, l.BoxX, l.BoxY, FState, state);
  look::DrawCaption(c, l.Text, Caption(), taLeftJustify, tlCenter, !Enabled());
  if (Focused() && !Caption().empty()) look::DrawFocus(c, CaptionFocus(c, l.Text, Caption()));
}

void TCheckBox::ControlMessage(TControlMessage& Message) {
  if (Message.Msg != CM_DIALOGCHAR) {
    TButtonControl::ControlMessage(Message);
    return;
  }
  if (!look::IsAccelerator(static_cast<uint16_t>(Message.WParam), Caption()) || !CanFocus()) return;
  Message.Result = 1;
  const TAliveToken alive(this);
  SetFocus();
  // Handlers run by the focus change may delete the box or send the focus elsewhere; the state
  // changes only if the focus did arrive.
  if (alive && Focused()) Toggle();
}

// ---- TRadioButton ---------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool Value) {
  // Clicking a button that is already checked ends here, so OnClick does not fire again.
  if (!SetField(FChecked, Value)) return;
  Invalidate();
  if (!Value) {
    SetTabStop(false);
    return;
  }
  SetTabStop(true);
  if (TWinControl* p = Parent())
    for (int32_t i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r && r != this) {
        // Each sibling loses its tab stop, checked or not, so Tab stops at the group once. If A is
        // checked among A, B and C, checking B leaves B as the tab stop, unchecks A and fires
        // OnClick for B alone, after the group is settled. Only direct children of the same parent
        // belong to the group.
        r->SetTabStop(false);
        if (r->FChecked) {
          r->FChecked = false;
          r->Invalidate();
        }
      }
  TButtonControl::Click();
}

void TRadioButton::SetAlignment(TAlignment Value) {
  if (SetField(FAlignment, Value)) Invalidate();
}

void TRadioButton::Click() { SetChecked(true); }

void TRadioButton::Paint() {
  TButtonControl::Paint();
  PrepareCanvas();
  TCanvas& c = Canvas();
  const TMarkLayout l = LayOutMark(ClientRect(), FAlignment);
  TLookState state = LookState();
  if (!Caption().empty()) state.Exclude(lsFocused);
  look::DrawRadio(c, l.BoxX, l.BoxY, FChecked, state);
  look::DrawCaption(c, l.Text, Caption(), taLeftJustify, tlCenter, !Enabled());
  if (Focused() && !Caption().empty()) look::DrawFocus(c, CaptionFocus(c, l.Text, Caption()));
}

void TRadioButton::ControlMessage(TControlMessage& Message) {
  if (Message.Msg != CM_DIALOGCHAR) {
    TButtonControl::ControlMessage(Message);
    return;
  }
  if (!look::IsAccelerator(static_cast<uint16_t>(Message.WParam), Caption()) || !CanFocus()) return;
  Message.Result = 1;
  const TAliveToken alive(this);
  SetFocus();
  // Checks rather than toggles, so the accelerator of a checked button merely moves the focus to
  // it.
  if (alive && Focused()) SetChecked(true);
}

void TRadioButton::KeyDown(uint16_t& Key, TShiftState Shift) {
  const TAliveToken alive(this);
  TButtonControl::KeyDown(Key, Shift);
  // The range test works because the key codes of left, up, right and down follow one another. A
  // handler that set Key to 0 also stops the move here.
  if (!alive || Key < VK_LEFT || Key > VK_DOWN || !Parent()) return;
  // The radio buttons of the group in tab order; the next one that can take
  // the focus gets it, checked.
  std::vector<TRadioButton*> group;
  TWinControl* p = Parent();
  for (int32_t i = 0; i < p->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i))) group.push_back(r);
  // A stable sort keeps buttons with equal tab orders in the parent's child order.
  std::stable_sort(group.begin(), group.end(),
                   [](const TRadioButton* a, const TRadioButton* b) { return a->TabOrder() < b->TabOrder(); });
  const auto it = std::find(group.begin(), group.end(), this);
  if (it == group.end()) return;
  const size_t n = group.size(), at = static_cast<size_t>(it - group.begin());
  const bool forward = Key == VK_RIGHT || Key == VK_DOWN;
  // The arrow key counts as used even if no other button of the group can take the focus.
  Key = 0;
  for (size_t k = 1; k < n; ++k) {
    // Wraps around at both ends. With n 4 and at 0, going back gives (0 + 4 - 1) % 4 = 3; adding n
    // first keeps the unsigned value from dropping below zero. As k stops at n - 1, the search
    // never returns to this button.
    TRadioButton* r = group[forward ? (at + k) % n : (at + n - k) % n];
    if (!r->CanFocus()) continue;
    const TAliveToken next(r);
    r->SetFocus();
    if (next && r->Focused()) r->SetChecked(true);
    return;
  }
}

// ---- TSpeedButton -----------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  // Click comes from MouseUp, after Down has changed.
  SetControlStyle({csCaptureMouse, csDoubleClicks});
  SetParentColor(true);
  SetBounds(0, 0, 23, 22);
  // The bitmap's callback holds a bare pointer to this button, so it must not outlive it; the
  // destructor clears it.
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

TSpeedButton::~TSpeedButton() { FGlyph->OnChange = nullptr; }

void TSpeedButton::SetGroupIndex(int32_t Value) {
  if (!SetField(FGroupIndex, Value)) return;
  // A button outside any group may not be down, so leaving the group releases it.
  if (FGroupIndex == 0 && FDown) {
    FDown = false;
    FState = bsUp;
    Invalidate();
  }
  // Joining a group while down puts the group's other down button up. Even a button that is up
  // broadcasts here, and thereby hands its FAllowAllUp to the group.
  UpdateExclusive();
}

void TSpeedButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // Past the check above, a button that is down can only be asked to go up. Without FAllowAllUp
  // that is refused, so the group keeps its choice until another button goes down.
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? bsExclusive : bsUp;
  Invalidate();
  if (Value) UpdateExclusive();
}

void TSpeedButton::SetAllowAllUp(bool Value) {
  if (!SetField(FAllowAllUp, Value)) return;
  UpdateExclusive();
}

void TSpeedButton::SetFlat(bool Value) {
  if (SetField(FFlat, Value)) Invalidate();
}

void TSpeedButton::SetNumGlyphs(int32_t Value) {
  if (SetField(FNumGlyphs, std::clamp(Value, 1, 4))) Invalidate();
}

void TSpeedButton::SetLayout(TButtonLayout Value) {
  if (SetField(FLayout, Value)) Invalidate();
}

void TSpeedButton::SetMargin(int32_t Value) {
  if (SetField(FMargin, std::clamp(Value, -1, 4096))) Invalidate();
}

void TSpeedButton::SetSpacing(int32_t Value) {
  if (SetField(FSpacing, std::clamp(Value, -1, 4096))) Invalidate();
}

// Disabled is laid over FState, not stored in it, so enabling the button brings back its former
// look.
TButtonState TSpeedButton::State() const { return Enabled() ? FState : bsDisabled; }

void TSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !Parent()) return;
  TControlMessage m{CM_BUTTONPRESSED, FGroupIndex, this, 0, 0};
  Parent()->Broadcast(m);
}

void TSpeedButton::ControlMessage(TControlMessage& Message) {
  if (Message.Msg == CM_BUTTONPRESSED) {
    auto* sender = dynamic_cast<TSpeedButton*>(Message.Sender);
    if (!sender || sender == this || Message.WParam != FGroupIndex || FGroupIndex == 0) return;
    // Writes the fields directly instead of calling SetDown, which would refuse to release the
    // button while FAllowAllUp is false. Nothing is broadcast in return, so buttons do not answer
    // one another endlessly.
    if (sender->FDown && FDown) {
      FDown = false;
      FState = bsUp;
      Invalidate();
    }
    // Taken over even when the sender is up; this is how SetAllowAllUp reaches the whole group.
    FAllowAllUp = sender->FAllowAllUp;
    return;
  }
  if (Message.Msg == CM_DIALOGCHAR) {
    if (!look::IsAccelerator(static_cast<uint16_t>(Message.WParam), Caption()) || !Enabled() || !Parent() ||
        !Parent()->Showing())
      return;
    Message.Result = 1;
    // SetDown may refuse to release the button, but Click follows all the same.
    if (FGroupIndex != 0) SetDown(!FDown);
    Click();
    return;
  }
  TGraphicControl::ControlMessage(Message);
}

void TSpeedButton::Click() { TGraphicControl::Click(); }

void TSpeedButton::CMMouseEnter() {
  FMouseInControl = true;
  if (Enabled()) Invalidate();
  TGraphicControl::CMMouseEnter();
}

void TSpeedButton::CMMouseLeave() {
  FMouseInControl = false;
  if (Enabled()) Invalidate();
  TGraphicControl::CMMouseLeave();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft && Enabled()) {
    // A button that is already down keeps its down look while the mouse presses it.
    if (!FDown) {
      FState = bsDown;
      Invalidate();
    }
    FDragging = true;
  }
  TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FDragging) {
    const bool inside = ClientRect().Contains(TPoint{X, Y});
    const TButtonState state = inside ? (FDown ? bsExclusive : bsDown) : (FDown ? bsExclusive : bsUp);
    if (state != FState) {
      FState = state;
      Invalidate();
    }
  }
  TGraphicControl::MouseMove(Shift, X, Y);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const TAliveToken alive(this);
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (!alive || Button != mbLeft || !FDragging) return;
  FDragging = false;
  const bool click = ClientRect().Contains(TPoint{X, Y});
  if (FGroupIndex == 0) {
    FState = bsUp;
  } else if (click) {
    SetDown(!FDown);
    // SetDown may have returned without touching FState, so the look is derived again from FDown,
    // whichever way that ended.
    FState = FDown ? bsExclusive : bsUp;
  } else {
    // Released outside: the press is undone, and neither FDown nor the group changes.
    FState = FDown ? bsExclusive : bsUp;
  }
  Invalidate();
  if (click) Click();
}

void TSpeedButton::Paint() {
  TGraphicControl::Paint();
  TCanvas& c = Canvas();
  c.Font().Assign(&Font());
  const TRect r = ClientRect();
  const TButtonState state = State();
  TLookState look;
  if (state == bsDisabled) look.Include(lsDisabled);
  if (state == bsDown) look.Include(lsPressed);
  // State reports bsDisabled in place of bsExclusive, so FDown is asked as well to keep a disabled
  // button looking down.
  if (state == bsExclusive || (state == bsDisabled && FDown)) look.Include(lsChecked);
  if (FMouseInControl && Enabled()) look.Include(lsHot);
  // A flat button at rest lets its parent show.
  const bool face = !FFlat || look.Contains(lsHot) || look.Contains(lsPressed) || look.Contains(lsChecked);
  if (face) look::DrawButtonFace(c, r, look, FFlat);

  // The glyph's image for the state; missing images fall back to the up one.
  const int32_t n = FNumGlyphs;
  // The images share the bitmap's width equally: 48 pixels with 3 images gives 16 each.
  const int32_t gw = FGlyph->Empty() ? 0 : FGlyph->Width() / n, gh = FGlyph->Empty() ? 0 : FGlyph->Height();
  int32_t index = state;
  // The state's enum value is the image number. With two images, disabled uses image 1 as it is,
  // while pressed (2) and down (3) use image 0. With one image, disabled uses image 0 and is
  // greyed.
  if (index >= n) index = 0;
  const bool greyed = state == bsDisabled && index == 0;

  const std::string text = look::StripAccelerators(Caption());
  const bool hasText = !text.empty();
  const TSize ts = hasText ? c.TextExtent(text) : TSize{0, 0};
  const bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  const bool hasGlyph = gw > 0 && gh > 0;
  int32_t spacing = hasGlyph && hasText ? FSpacing : 0;
  // Glyph and caption along the layout's axis.
  const int32_t extent = horizontal ? r.Width() : r.Height();
  const int32_t glyphLen = horizontal ? gw : gh, textLen = horizontal ? ts.cx : ts.cy;
  int32_t margin = FMargin;
  if (margin < 0 && spacing < 0) {
    // Both free: the spare room is split into three equal parts. An extent of 100 with a glyph of
    // 16 and a text of 36 gives (100 - 52) / 3 = 16 for margin and spacing alike. Content that
    // does not fit gives 0, not a negative offset.
    margin = spacing = std::max(0, (extent - glyphLen - textLen) / 3);
  } else if (margin < 0) {
    // Only the margin is free: glyph, spacing and text are centred as one block. The same sizes
    // with a spacing of 4 give (100 - 56) / 2 = 22.
    margin = std::max(0, (extent - glyphLen - textLen - spacing) / 2);
  } else if (spacing < 0) {
    // Only the spacing is free: the text is centred in what the margin and glyph leave. With a
    // margin of 10 that is (100 - 10 - 52) / 2 = 19.
    spacing = std::max(0, (extent - margin - glyphLen - textLen) / 2);
  }
  if (!hasGlyph || !hasText) spacing = 0;
  // Pressed or down, glyph and caption move one pixel right and down together.
  const int32_t shift = state == bsDown || state == bsExclusive ? 1 : 0;
  int32_t gx = 0, gy = 0;
  TRect tr;
  const int32_t cy = (r.Height() - gh) / 2, ty = (r.Height() - ts.cy) / 2;
  const int32_t cx = (r.Width() - gw) / 2, tx = (r.Width() - ts.cx) / 2;
  switch (FLayout) {
    case blGlyphLeft:
      gx = margin, gy = cy;
      tr = TRect(margin + glyphLen + spacing, ty, r.Right, ty + ts.cy);
      break;
    case blGlyphRight:
      gx = r.Width() - margin - gw, gy = cy;
      tr = TRect(std::max(0, gx - spacing - ts.cx), ty, gx - spacing, ty + ts.cy);
      break;
    case blGlyphTop:
      gx = cx, gy = margin;
      tr = TRect(tx, margin + glyphLen + spacing, tx + ts.cx, margin + glyphLen + spacing + ts.cy);
      break;
    case blGlyphBottom:
      gx = cx, gy = r.Height() - margin - gh;
      tr = TRect(tx, gy - spacing - ts.cy, tx + ts.cx, gy - spacing);
      break;
  }
  if (hasGlyph) {
    // The transparent colour is read once, at the bottom left of the whole strip, and so comes
    // from the first image whichever image is drawn.
    const TColor key = FGlyph->GetPixel(0, FGlyph->Height() - 1);
    look::DrawGlyph(c, gx + shift, gy + shift, *FGlyph, TRect(index * gw, 0, index * gw + gw, gh), key, greyed);
  }
  if (hasText) {
    // Without a glyph the layout and margin have no effect: the caption is centred in the whole
    // button, two pixels in from each side.
    if (!hasGlyph) tr = TRect(2, 0, r.Width() - 2, r.Height());
    tr = TRect(tr.Left + shift, tr.Top + shift, tr.Right + shift, tr.Bottom + shift);
    look::DrawCaption(c, tr, Caption(), hasGlyph ? taLeftJustify : taCenter, tlCenter, state == bsDisabled);
  }
}

}  // namespace qel
