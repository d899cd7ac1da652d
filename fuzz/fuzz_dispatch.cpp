// The dispatcher under application handlers: presses, double clicks, moves,
// releases, wheel turns and keys, posted or dispatched at once, across a
// form and three controls (a windowed one, a windowed child of it and a
// graphic one) whose handlers delete, hide, show, disable, enable and move
// controls, give up or take the capture, run the queue, throw, start drags
// and show another form.  Checked after every message: a control sees a
// button held in a move or a wheel turn, and gets a release, only while
// that button is its own (it went down on it, or its capture took it); a
// release clicks only a control that shows and is enabled.  At the end,
// once every button is let go with the handlers quiet, every control that
// saw a press has seen its button end (the release or CM_CANCELMODE) and
// nobody holds the capture.  Enters and leaves alternate for each control,
// and after every step the one control entered last without a leave is the
// one the dispatcher has under the pointer.
//
// Input: a flags byte (bit k: slot k without csCaptureMouse; slot 0 the
// form, 1 the windowed control, 2 its child, 3 the graphic control), then
// the handlers: for each slot and each of its six events (press, release,
// move, wheel, key, cancel) an action byte (low four bits the action, see
// Act; the next two the slot it acts on), then steps of an operation byte
// and its parameters (see Step).
#include <array>
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

const int kHeadless = setenv("QEL_HOST", "headless", 1);

constexpr int kSlots = 4;
enum TEvent { evPress, evRelease, evMove, evWheel, evKey, evCancel, evCount };

struct TRecord {
  std::array<bool, 3> Down{};   // a press seen, its end not yet
  std::array<bool, 3> Given{};  // its capture may have taken the button
};

struct TRun {
  std::array<TControl*, kSlots> Slot{};
  std::array<TRecord, kSlots> Record{};
  std::array<bool, kSlots> Entered{};  // an enter seen, its leave not yet
  std::array<uint8_t, kSlots * evCount> Actions{};
  // The buttons held as the dispatcher has had the messages so far, and the
  // presses of each it has had.
  std::array<bool, 3> Held{};
  std::array<uint64_t, 3> Presses{};
  TForm* Other = nullptr;
  int Depth = 0;
};
TRun* Run = nullptr;

constexpr TShiftStateItem kButtonBits[] = {ssLeft, ssRight, ssMiddle};

bool Reachable(const TControl* C) {
  for (; C; C = C->Parent())
    if (!C->Visible() || !C->Enabled()) return false;
  return true;
}

void Act(int Slot, TEvent Event);

// A control of a slot that records what it sees and runs the slot's handlers.
template <class Base>
class TProbe : public Base {
 public:
  TProbe(TComponent* Owner, int Slot) : Base(Owner), FSlot(Slot) {}
  ~TProbe() override {
    Run->Slot[FSlot] = nullptr;
    Run->Record[FSlot] = {};
    Run->Entered[FSlot] = false;
  }
  void CMMouseEnter() override {
    FUZZ_CHECK(!Run->Entered[FSlot]);
    Run->Entered[FSlot] = true;
    Base::CMMouseEnter();
  }
  void CMMouseLeave() override {
    FUZZ_CHECK(Run->Entered[FSlot]);
    Run->Entered[FSlot] = false;
    Base::CMMouseLeave();
  }
  void ControlMessage(TControlMessage& Message) override {
    if (Message.Msg == CM_CANCELMODE) Run->Record[FSlot] = {};
    const TAliveToken alive(this);
    Base::ControlMessage(Message);
    if (alive && Message.Msg == CM_CANCELMODE) Act(FSlot, evCancel);
  }

 protected:
  void MouseDown(TMouseButton Button, TShiftState, int32_t, int32_t) override {
    Run->Record[FSlot].Down[Button] = true;
    Act(FSlot, evPress);
  }
  void MouseUp(TMouseButton Button, TShiftState, int32_t, int32_t) override {
    TRecord& r = Run->Record[FSlot];
    FUZZ_CHECK(r.Down[Button] || r.Given[Button]);
    r.Down[Button] = r.Given[Button] = false;
    Act(FSlot, evRelease);
  }
  void MouseMove(TShiftState Shift, int32_t, int32_t) override {
    Held(Shift);
    Act(FSlot, evMove);
  }
  bool DoMouseWheel(TShiftState Shift, int32_t, TPoint) override {
    Held(Shift);
    Act(FSlot, evWheel);
    return true;  // the parents would see the buttons of this control
  }
  void Click() override { FUZZ_CHECK(Reachable(this)); }
  void KeyDown(uint16_t&, TShiftState) override { Act(FSlot, evKey); }

 private:
  void Held(TShiftState Shift) const {
    const TRecord& r = Run->Record[FSlot];
    for (int b = 0; b < 3; ++b)
      if (Shift.Contains(kButtonBits[b])) FUZZ_CHECK(Run->Held[b] && (r.Down[b] || r.Given[b]));
  }
  int FSlot;
};

// TGraphicControl has no keys: the key handler stays unused there.
class TGraphicBase : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  virtual void KeyDown(uint16_t&, TShiftState) {}
};

TControl* Make(int Slot, uint8_t Flags) {
  TRun& r = *Run;
  TControl* c = nullptr;
  auto* form = static_cast<TWinControl*>(r.Slot[0]);
  switch (Slot) {
    case 0: {
      auto* f = new TProbe<TForm>(nullptr, 0);
      f->SetBounds(100, 50, 200, 150);
      c = f;
      break;
    }
    case 1: c = new TProbe<TCustomControl>(form, 1); break;
    case 2: c = new TProbe<TCustomControl>(form, 2); break;
    default: c = new TProbe<TGraphicBase>(form, 3); break;
  }
  r.Slot[Slot] = c;
  if (Flags & (1 << Slot)) c->SetControlStyle(c->ControlStyle() - TControlStyle{csCaptureMouse});
  if (Slot == 0) return c;
  auto* parent = Slot == 2 && r.Slot[1] ? static_cast<TWinControl*>(r.Slot[1]) : form;
  c->SetParent(parent);
  static const TRect bounds[] = {{}, {10, 10, 90, 90}, {10, 10, 40, 40}, {110, 10, 180, 90}};
  c->SetBoundsRect(bounds[Slot]);
  return c;
}

// The handler of a slot's event: 0 nothing, 1 deletes itself, 2 deletes the
// other, 3 hides itself, 4 hides the other, 5 shows the other, 6 disables
// itself, 7 disables the other, 8 enables the other, 9 gives up its
// capture, 10 the other takes the capture, 11 runs the queue, 12 throws,
// 13 moves the other to another parent, 14 starts a drag of itself, 15
// shows and hides another form.
void Act(int Slot, TEvent Event) {
  TRun& r = *Run;
  if (r.Depth >= 4) return;
  const uint8_t a = r.Actions[Slot * evCount + Event];
  TControl* self = r.Slot[Slot];
  TControl* other = r.Slot[(a >> 4) & 3];
  struct Nest {
    int& Depth;
    explicit Nest(int& D) : Depth(D) { ++Depth; }
    ~Nest() { --Depth; }
  } nest(r.Depth);
  switch (a & 15) {
    case 0: break;
    case 1: delete self; break;
    case 2: delete other; break;
    case 3: self->Hide(); break;
    case 4:
      if (other) other->Hide();
      break;
    case 5:
      if (other) other->Show();
      break;
    case 6: self->SetEnabled(false); break;
    case 7:
      if (other) other->SetEnabled(false);
      break;
    case 8:
      if (other) other->SetEnabled(true);
      break;
    case 9: self->SetMouseCapture(false); break;
    case 10:
      if (other) {
        r.Record[(a >> 4) & 3].Given = {true, true, true};
        other->SetMouseCapture(true);
      }
      break;
    case 11: Application().ProcessMessages(); break;
    case 12: throw Exception("a handler fails");
    case 13:
      if (other && other != r.Slot[0]) {
        auto* form = static_cast<TWinControl*>(r.Slot[0]);
        auto* w1 = static_cast<TWinControl*>(r.Slot[1]);
        // SetParent refuses to put a control inside itself (an exception).
        other->SetParent(other->Parent() == form && w1 ? w1 : form);
      }
      break;
    case 14: self->BeginDrag(a & 64, 3); break;
    default:
      if (!r.Other) {
        r.Other = new TForm(nullptr);
        r.Other->SetBounds(600, 500, 60, 40);
      }
      r.Other->Show();
      r.Other->Hide();
      break;
  }
}

TControl* Target(qelfuzz::TInput& In) {
  const uint8_t s = In.Byte() % (kSlots + 1);
  return s < kSlots ? Run->Slot[s] : nullptr;
}

TMouseButton Button(qelfuzz::TInput& In) { return static_cast<TMouseButton>(In.Byte() % 3); }

// A button goes down or up as the dispatcher has it: once it is up, every
// control that saw it go down has seen it end.
void Track(TMouseButton B, bool Down) {
  Run->Held[B] = Down;
  Run->Presses[B] += Down;
  if (!Down)
    for (const TRecord& r : Run->Record) FUZZ_CHECK(!r.Down[B]);
}

// One step: 0 press, 1 release, 2 move, 3 wheel, 4 double click (each: a
// route byte, bit 0 dispatched at once, then the target slot (4: nobody),
// the button where there is one, X and Y one byte each, minus 20), 5 a key
// (target slot, key), 6 runs the queue, 7 sets a handler (index, action),
// 8 brings a slot back (made again, shown, enabled), 9 clears the queue.
void Step(qelfuzz::TInput& In, uint8_t Flags) {
  TApplication& a = Application();
  const uint8_t op = In.Byte() % 10;
  if (op <= 4) {
    const bool now = In.Byte() & 1;
    TControl* target = Target(In);
    const TMouseButton button = op == 2 || op == 3 ? mbLeft : Button(In);
    const int32_t x = In.Byte() - 20, y = In.Byte() - 20;
    TMessage m;
    switch (op) {
      case 0: m = TMessage::MouseDown(target, button, {}, x, y); break;
      case 1: m = TMessage::MouseUp(target, button, {}, x, y); break;
      case 2: m = TMessage::MouseMove(target, {ssLeft}, x, y); break;
      case 3: m = TMessage::MouseWheel(target, {}, x & 1 ? 120 : -120, x, y); break;
      default: m = TMessage::MouseDblClick(target, button, {}, x, y); break;
    }
    const bool press = op == 0 || op == 4, release = op == 1;
    if (!now) {
      a.Post(m);
      if (press || release) a.Post(TMessage::Invoke([button, press] { Track(button, press); }));
      return;
    }
    // Held from the start of a press: its handlers may run the queue.
    // Where the handlers of a release ran the queue through a later press of
    // its button, that press holds it.
    if (press) Track(button, true);
    if (release) Run->Held[button] = false;
    const uint64_t presses = Run->Presses[button];
    try {
      a.Dispatch(m);
    } catch (const std::exception&) {
    }
    if (release && Run->Presses[button] == presses) Track(button, false);
    return;
  }
  switch (op) {
    case 5: {
      auto* target = dynamic_cast<TWinControl*>(Target(In));
      static const uint16_t keys[] = {VK_ESCAPE, VK_TAB, VK_RETURN, 'A', VK_APPS, VK_SPACE};
      a.PostKey(target, keys[In.Byte() % 6], {}, 0);
      break;
    }
    case 6: a.ProcessMessages(); break;
    case 7: {
      const uint8_t index = In.Byte() % (kSlots * evCount);
      Run->Actions[index] = In.Byte();
      break;
    }
    case 8: {
      const int slot = 1 + In.Byte() % (kSlots - 1);
      if (TControl* c = Run->Slot[slot]) {
        c->Show();
        c->SetEnabled(true);
      } else {
        Make(slot, Flags);
      }
      break;
    }
    default:
      Run->Held = {};
      try {
        a.ClearMessages();
      } catch (const std::exception&) {
        break;  // a cancel handler threw: the others get theirs later
      }
      for (TMouseButton b : {mbLeft, mbRight, mbMiddle}) Track(b, false);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kHeadless;
  qelfuzz::TInput in(Data, Size);
  TAppGuard app;
  TApplication& a = Application();
  a.OnException = [](TObject*, const std::exception&) {};
  TRun run;
  Run = &run;
  const uint8_t flags = in.Byte();
  for (uint8_t& action : run.Actions) action = in.Byte();
  for (int slot = 0; slot < kSlots; ++slot) Make(slot, flags);
  run.Slot[0]->Show();
  a.ProcessMessages();
  for (int steps = 0; in.Left() > 0 && steps < 300 && run.Slot[0]; ++steps) {
    Step(in, flags);
    for (int slot = 0; slot < kSlots; ++slot)
      if (TControl* c = run.Slot[slot]) FUZZ_CHECK(run.Entered[slot] == (detail::State().MouseControl == c));
  }
  // Every button let go with the handlers quiet.
  run.Actions = {};
  a.ProcessMessages();
  for (TMouseButton b : {mbLeft, mbRight, mbMiddle}) {
    a.Post(TMessage::MouseUp(run.Slot[0], b, {}, 300, 300));
    a.Post(TMessage::Invoke([b] { Track(b, false); }));
  }
  a.ProcessMessages();
  for (int slot = 0; slot < kSlots; ++slot)
    if (TControl* c = run.Slot[slot]) {
      for (bool down : run.Record[slot].Down) FUZZ_CHECK(!down);
      FUZZ_CHECK(!c->MouseCapture());
    }
  delete run.Slot[0];
  for (TControl* c : run.Slot) delete c;  // a control taken off the form
  delete run.Other;
  Run = nullptr;
  return 0;
}
