// The mouse buttons pressed on a control and held since (a TShiftState the
// control keeps): a drag belongs to the control where its button went down,
// not to one that the pointer reaches with a button held that went down
// elsewhere (beside it, or outside the window).  Shared by the mouse
// handlers of the chart's controls.
#pragma once

#include "qel/platform/Controls.h"

namespace qel::detail {

inline TShiftStateItem ButtonBit(TMouseButton B) { return B == mbLeft ? ssLeft : B == mbRight ? ssRight : ssMiddle; }

inline void PressedHere(TShiftState& Held, TMouseButton B) { Held.Include(ButtonBit(B)); }
inline void ReleasedHere(TShiftState& Held, TMouseButton B) { Held.Exclude(ButtonBit(B)); }

// At a move: the buttons of Shift held since a press on the control (a
// button that Shift no longer holds is forgotten).
inline TShiftState HeldHere(TShiftState& Held, TShiftState Shift) {
  Held = Held * Shift;
  return Held;
}

}  // namespace qel::detail
