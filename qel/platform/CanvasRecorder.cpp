/*
 * Logs canvas activity by hooking in as the canvas observer and as the OnChange handler of its
 * pen, brush and font. CanvasCall appends a record for a drawing call, while AttributesChanged
 * compares the present attributes with FLast and appends what differs. Both kinds share FRecords,
 * so their relative order is kept. What was installed before is still called and is put back on
 * destruction.
 */
#include "qel/platform/CanvasRecorder.h"

namespace qel {

// The baseline in FLast is taken before the handlers go in, so the first notification is compared
// with the attributes as they stood at construction.
TCanvasRecorder::TCanvasRecorder(TCanvas& Canvas) : FCanvas(Canvas), FPrevious(Canvas.Observer()) {
  Snapshot(FLast);
  FPenHandler = FCanvas.Pen().OnChange;
  FBrushHandler = FCanvas.Brush().OnChange;
  FFontHandler = FCanvas.Font().OnChange;
  FCanvas.Pen().OnChange = [this](TObject* s) {
    // Recording comes before the saved handler, so anything that handler draws or changes is
    // logged after the change that triggered it.
    AttributesChanged();
    if (FPenHandler) FPenHandler(s);
  };
  FCanvas.Brush().OnChange = [this](TObject* s) {
    AttributesChanged();
    if (FBrushHandler) FBrushHandler(s);
  };
  FCanvas.Font().OnChange = [this](TObject* s) {
    AttributesChanged();
    if (FFontHandler) FFontHandler(s);
  };
  FCanvas.SetObserver(this);
}

// Puts back what the constructor saved, whatever is installed by now. Recorders stacked on one
// canvas must therefore be destroyed in reverse order of creation.
TCanvasRecorder::~TCanvasRecorder() {
  FCanvas.SetObserver(FPrevious);
  FCanvas.Pen().OnChange = FPenHandler;
  FCanvas.Brush().OnChange = FBrushHandler;
  FCanvas.Font().OnChange = FFontHandler;
}

void TCanvasRecorder::Snapshot(TCanvasRecord& R) const {
  R.PenColor = FCanvas.Pen().Color();
  R.PenStyle = FCanvas.Pen().Style();
  R.PenWidth = FCanvas.Pen().Width();
  R.PenMode = FCanvas.Pen().Mode();
  R.BrushColor = FCanvas.Brush().Color();
  R.BrushStyle = FCanvas.Brush().Style();
  R.FontColor = FCanvas.Font().Color();
}

void TCanvasRecorder::AttributesChanged() {
  TCanvasRecord now;
  Snapshot(now);
  // Each record starts as a copy of now, so it carries the full attribute state besides Kind and
  // Value. Changing the width from 1 to 3 appends one PenWidth record with Value 3.
  auto note = [&](TCanvasRecordKind k, uint32_t v) {
    TCanvasRecord r = now;
    r.Kind = k;
    r.Value = v;
    FRecords.push_back(std::move(r));
  };
  bool any = false;
  if (now.PenColor != FLast.PenColor) note(TCanvasRecordKind::PenColor, now.PenColor), any = true;
  if (now.PenStyle != FLast.PenStyle) note(TCanvasRecordKind::PenStyle, now.PenStyle), any = true;
  if (now.PenWidth != FLast.PenWidth) note(TCanvasRecordKind::PenWidth, static_cast<uint32_t>(now.PenWidth)), any = true;
  if (now.PenMode != FLast.PenMode) note(TCanvasRecordKind::PenMode, now.PenMode), any = true;
  if (now.BrushColor != FLast.BrushColor) note(TCanvasRecordKind::BrushColor, now.BrushColor), any = true;
  if (now.BrushStyle != FLast.BrushStyle) note(TCanvasRecordKind::BrushStyle, now.BrushStyle), any = true;
  if (now.FontColor != FLast.FontColor) note(TCanvasRecordKind::FontColor, now.FontColor), any = true;
  // None of the compared values moved, so the notification is logged as FontOther with Value 0.
  if (!any) note(TCanvasRecordKind::FontOther, 0);
  FLast = now;
}

void TCanvasRecorder::CanvasCall(TCanvas& Canvas, TCanvasOp Op, std::span<const TPoint> Points,
                                 std::string_view Text) {
  TCanvasRecord r;
  Snapshot(r);
  r.Kind = TCanvasRecordKind::Call;
  r.Op = Op;
  // Points and Text are borrowed views, so the record takes its own copies to outlive the call.
  r.Points.assign(Points.begin(), Points.end());
  r.Text = std::string(Text);
  FRecords.push_back(std::move(r));
  if (FPrevious) FPrevious->CanvasCall(Canvas, Op, Points, Text);
}

// The pointers refer to elements of FRecords: another recorded call or change, or Clear, can
// invalidate them.
std::vector<const TCanvasRecord*> TCanvasRecorder::Calls(TCanvasOp Op) const {
  std::vector<const TCanvasRecord*> out;
  for (const auto& r : FRecords)
    if (r.Kind == TCanvasRecordKind::Call && r.Op == Op) out.push_back(&r);
  return out;
}

std::vector<const TCanvasRecord*> TCanvasRecorder::Calls() const {
  std::vector<const TCanvasRecord*> out;
  for (const auto& r : FRecords)
    if (r.Kind == TCanvasRecordKind::Call) out.push_back(&r);
  return out;
}

int32_t TCanvasRecorder::Changes(TCanvasRecordKind Kind) const {
  int32_t n = 0;
  for (const auto& r : FRecords) n += r.Kind == Kind;
  return n;
}

}  // namespace qel
