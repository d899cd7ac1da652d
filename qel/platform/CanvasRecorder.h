// A log of what is drawn on a canvas: every drawing call with its points and
// the pen, brush and font it drew with, and every change of pen, brush or font
// attributes in between.  The canvas still draws; the recorder only listens.
// Tests use it to check how a renderer batches its calls and how often it
// touches the attributes, without depending on pixels.
//
// Attribute changes are seen through the OnChange events of the canvas's pen,
// brush and font (handlers set there before are kept and still called); one
// setter call that changes one value gives one record.
// Threads: one owner at a time, like the canvas.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Graphics.h"

namespace qel {

enum class TCanvasRecordKind : uint8_t {
  Call,        // a drawing call: Op, Points, Text and the attributes below
  PenColor,    // Value = the new colour
  PenStyle,    // Value = the new TPenStyle
  PenWidth,    // Value = the new width
  PenMode,     // Value = the new TPenMode
  BrushColor,  // Value = the new colour
  BrushStyle,  // Value = the new TBrushStyle
  FontColor,   // Value = the new colour
  FontOther    // name, size, style ... of the font
};

struct TCanvasRecord {
  TCanvasRecordKind Kind = TCanvasRecordKind::Call;
  TCanvasOp Op = TCanvasOp::MoveTo;
  std::vector<TPoint> Points;
  std::string Text;
  uint32_t Value = 0;
  // The canvas attributes when the call was made.
  TColor PenColor = 0;
  TPenStyle PenStyle = psSolid;
  int32_t PenWidth = 1;
  TPenMode PenMode = pmCopy;
  TColor BrushColor = 0;
  TBrushStyle BrushStyle = bsSolid;
  TColor FontColor = 0;
};

class TCanvasRecorder : public TCanvasObserver {
 public:
  // Starts listening to Canvas, which must outlive the recorder.
  explicit TCanvasRecorder(TCanvas& Canvas);
  ~TCanvasRecorder() override;
  TCanvasRecorder(const TCanvasRecorder&) = delete;
  TCanvasRecorder& operator=(const TCanvasRecorder&) = delete;

  const std::vector<TCanvasRecord>& Records() const { return FRecords; }
  void Clear() { FRecords.clear(); }
  // The drawing calls of one kind, in order.
  std::vector<const TCanvasRecord*> Calls(TCanvasOp Op) const;
  // All drawing calls, in order.
  std::vector<const TCanvasRecord*> Calls() const;
  // Number of attribute-change records of one kind.
  int32_t Changes(TCanvasRecordKind Kind) const;

  void CanvasCall(TCanvas& Canvas, TCanvasOp Op, std::span<const TPoint> Points, std::string_view Text) override;

 private:
  void Snapshot(TCanvasRecord& R) const;
  void AttributesChanged();
  TCanvas& FCanvas;
  TCanvasObserver* FPrevious;
  TNotifyEvent FPenHandler, FBrushHandler, FFontHandler;
  std::vector<TCanvasRecord> FRecords;
  TCanvasRecord FLast;  // attributes as last seen
};

}  // namespace qel
