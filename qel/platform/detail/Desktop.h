// The framework's side of the host seam (Host.cpp): choosing and loading the
// host, the windows of shown top-level forms, what was painted and must be
// shown, and the host's events turned into messages.  Controls.cpp,
// Forms.cpp, Forms_application.cpp and Clipbrd.cpp call these hooks; on the
// headless host each costs one test of DesktopOpen.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Host.h"

namespace qel::detail {

// True while the desktop host is open.
extern bool DesktopOpen;

// The host in use; chooses it on the first call (see SelectHost).
THost& Host();

// Forms: shown (a window appears), hidden, deleted or given a parent.
void HostFormShown(TCustomForm& F);
void HostFormHidden(TCustomForm& F);
void HostFormGone(const TControl& F);
// A popup (TWinControl::PopupOwner) was shown or hidden: a window without
// frame above the others.
void HostPopupVisibleSlow(TWinControl& P);
inline void HostPopupVisible(TWinControl& P) {
  if (DesktopOpen) HostPopupVisibleSlow(P);
}
// A top-level control's bounds or caption changed.
void HostTopLevelChangedSlow(TControl& C);
inline void HostTopLevelChanged(TControl& C) {
  if (DesktopOpen) HostTopLevelChangedSlow(C);
}
// Area (C's client coordinates) shows something else now.
void HostDamageSlow(const TControl& C, const TRect& Area);
inline void HostDamage(const TControl& C, const TRect& Area) {
  if (DesktopOpen) HostDamageSlow(C, Area);
}

// The message loop.  HostPoll posts the events that arrived, HostWait waits
// for some first (TimeoutMs -1: until one comes); both raise EHostError when
// the display went away.  HostFlush shows what was painted and sets the
// cursors.  HostWindowsShowing: input can arrive.
void HostPoll();
void HostWait(int64_t TimeoutMs);
void HostFlush();
bool HostWindowsShowing();
void HostBeep();

// The top-level control whose window is top-most at a screen point among
// the shown forms and popups, leaving out those in Skip; nullptr when none is
// there or another program's window lies above.  False when the desktop is
// not open: the framework then decides alone.
bool HostTopLevelAt(TPoint Screen, const std::vector<const TControl*>& Skip, TControl*& Found);

// The built-in cursor of that name ("crCross"); crDefault for others.
TCursor BuiltInCursorOf(std::string_view Name);

// A message box on the desktop (Forms_msgbox.cpp).
TModalResult DesktopMessageBox(std::string_view Text, std::string_view Caption, TMsgDlgType DlgType,
                               TMsgDlgButtons Buttons);

// For tests: the host's window of a form (0: none), the pixels presented so
// far, and the cursor last set on a form's window.
THostWindow HostWindowOf(const TControl& F);
uint64_t HostPresentedPixels();
int16_t HostCursorOf(const TControl& F);

}  // namespace qel::detail
