// What the examples with a window check of their least size, without a
// desktop: shrunk as far as it goes, the form shows every control whole
// inside its parent, and every label's and panel's caption within it.
#pragma once

#include <cstdint>
#include <string>

#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"

// The shown controls under Parent that are cut, a line each ("" when none).
inline std::string CutControls(const qel::TWinControl& Parent) {
  std::string out;
  for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
    const qel::TControl& c = *Parent.Controls(i);
    if (!c.Visible()) continue;
    const qel::TRect r = c.BoundsRect();
    const std::string name = c.ClassName() + " \"" + c.Caption() + "\"";
    if (r.Left < 0 || r.Top < 0 || r.Right > Parent.ClientWidth() || r.Bottom > Parent.ClientHeight())
      out += name + " leaves its parent\n";
    if (dynamic_cast<const qel::TCustomLabel*>(&c) || dynamic_cast<const qel::TCustomPanel*>(&c)) {
      qel::TBitmap b(1, 1);
      b.Canvas().Font().Assign(&c.Font());
      if (b.Canvas().TextWidth(c.Caption()) > c.Width()) out += name + " is wider than its control\n";
    }
    if (const auto* w = dynamic_cast<const qel::TWinControl*>(&c)) out += CutControls(*w);
  }
  return out;
}

// Shrinks Form as far as it goes and says what is cut there; the form then
// gets its size back.
inline std::string LeastSize(qel::TCustomForm& Form) {
  const qel::TRect was = Form.BoundsRect();
  Form.SetBounds(was.Left, was.Top, 0, 0);
  qel::Application().ProcessMessages();
  const std::string cut = CutControls(Form);
  const std::string s = "least size " + std::to_string(Form.Width()) + " x " + std::to_string(Form.Height()) + ": " +
                        (cut.empty() ? std::string("nothing cut") : "cut:\n" + cut);
  Form.SetBounds(was.Left, was.Top, was.Width(), was.Height());
  qel::Application().ProcessMessages();
  return s;
}
