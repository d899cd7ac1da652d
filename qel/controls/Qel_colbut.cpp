/*
 * Lightens a panel while the mouse is over it and lets a click choose its colour through an
 * attached dialog. Entering saves the resting colour and leaving restores it. A click in between
 * works on the saved colour too, so the choice outlasts the hover.
 */
#include "qel/controls/Qel_colbut.h"

#include <algorithm>

#include "qel/core/Qel_qelcolors.h"

namespace qel {

TColorButton::TColorButton(TComponent* AOwner) : TCustomPanel(AOwner) { SetParentBackground(false); }

TColorButton::~TColorButton() = default;

void TColorButton::SetColorDialog(TColorDialog* Value) {
  FColorDialog = Value;
  FDialogAlive = TAliveToken(Value);
}

void TColorButton::CMMouseEnter() {
  TCustomPanel::CMMouseEnter();
  if (FHovered) return;  // lightened once
  FBakColor = Color();
  FHovered = true;
  double h, s, l;
  ColorToHSL(ColorToRGB(FBakColor), h, s, l);
  // Lightness 0.5 rises to 0.75, but a dark 0.1 only to 0.3, where halving the distance to white
  // would give 0.55.
  l = std::min(1.0, l > 0.3 ? (l + 1) / 2 : l + 0.2);
  SetColor(HSLtoColor(h, s, l));
}

void TColorButton::CMMouseLeave() {
  TCustomPanel::CMMouseLeave();
  if (FHovered) SetColor(FBakColor);
  FHovered = false;
}

void TColorButton::Click() {
  TAliveToken alive(this);
  TCustomPanel::Click();
  // The inherited click may destroy the button, so no member is touched before this check; the
  // same holds after the dialog closes.
  if (!alive) return;
  TColorDialog* dialog = ColorDialog();
  if (!dialog) return;
  // The dialog shows the button's own colour, not the hover lightening.
  dialog->SetColor(FHovered ? FBakColor : Color());
  if (!dialog->Execute() || !alive) return;
  const TColor picked = dialog->Color();
  SetColor(picked);
  if (FHovered) FBakColor = picked;  // the leave that follows keeps the pick
  if (ParentBackground())
    Font().SetColor(clWindowText);
  else
    Font().SetColor(ColorToGray(ColorToRGB(picked)) <= 96 ? clWhite : clBlack);
  if (OnChange) OnChange(this);
}

}  // namespace qel
