// A drag that went down elsewhere, as a control sees it: the left button
// pressed outside the control's form, moves with the button held over the
// control (the points in its client coordinates), the release over the last
// one; and the same moves after a press on the control.
#pragma once

#include <vector>

#include "qel/platform/Forms.h"

namespace presstest {

inline void DragFromElsewhere(qel::TControl* C, const std::vector<qel::TPoint>& Over) {
  qel::TApplication& app = qel::Application();
  app.Post(qel::TMessage::MouseDown(C, qel::mbLeft, {}, -100000, -100000));  // reaches no control
  for (const qel::TPoint& p : Over) app.Post(qel::TMessage::MouseMove(C, {qel::ssLeft}, p.X, p.Y));
  app.Post(qel::TMessage::MouseUp(C, qel::mbLeft, {}, Over.back().X, Over.back().Y));
  app.ProcessMessages();
}

inline void DragOn(qel::TControl* C, const std::vector<qel::TPoint>& Over) {
  qel::TApplication& app = qel::Application();
  app.Post(qel::TMessage::MouseDown(C, qel::mbLeft, {}, Over.front().X, Over.front().Y));
  for (const qel::TPoint& p : Over) app.Post(qel::TMessage::MouseMove(C, {qel::ssLeft}, p.X, p.Y));
  app.Post(qel::TMessage::MouseUp(C, qel::mbLeft, {}, Over.back().X, Over.back().Y));
  app.ProcessMessages();
}

}  // namespace presstest
