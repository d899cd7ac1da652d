// The colour button: a panel that shows a colour, lightens itself while the
// mouse is over it and, when clicked, lets the user pick a new colour in a
// linked colour dialog.
//
// Hovering: the colour's HSL lightness L becomes (L + 1) / 2 when L > 0.3,
// else L + 0.2 (at most 1); leaving restores the colour.  The dialog opens
// with the colour the button has when the mouse is away (not the lightened
// one), and a confirmed colour stays after the mouse leaves.  After a pick
// the caption turns white on colours whose grey level (ColorToGray) is at
// most 96 and black above (clWindowText with ParentBackground).
//
// Units: pixels.  Failures: nothing raises; a linked dialog that is deleted
// is forgotten.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include "qel/platform/Dialogs.h"
#include "qel/platform/ExtCtrls.h"

namespace qel {

class TColorButton : public TCustomPanel {
 public:
  // A panel without ParentBackground.
  explicit TColorButton(TComponent* AOwner);
  ~TColorButton() override;

  // Linked, not owned.
  TColorDialog* ColorDialog() const { return FDialogAlive ? FColorDialog : nullptr; }
  void SetColorDialog(TColorDialog* Value);

  TNotifyEvent OnChange;

  void CMMouseEnter() override;
  void CMMouseLeave() override;

 protected:
  void Click() override;

 private:
  TColor FBakColor = clBtnFace;
  bool FHovered = false;
  TColorDialog* FColorDialog = nullptr;
  TAliveToken FDialogAlive;
};

}  // namespace qel
