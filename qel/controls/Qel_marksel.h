// The mark selector: the 52 chart marks 0..51 (DrawMarkOnCanvas) laid out in
// a grid of NrOfColumns x NrOfRows cells; the mark nearest to the mouse shows
// in hover colours, and a left release or double click selects the nearest
// mark and reports it.  Mark 0 may show as a cross.
//
// Layout: cell width DH = (Width - 4) div NrOfColumns, height DV = (Height -
// 4) div NrOfRows; the k-th visible mark (k from 0, in mark order) sits at
// (DH div 2 + DH (k mod columns), DV div 2 + DV (k div columns)) and is drawn
// 2 pixels right and down of it.  Marks beyond the grid's cells are not
// drawn and never chosen: the nearest mark is searched among the visible
// marks that have a cell (squared distance, the lower number on ties).
// Before the first drawing every mark lies at (0, 0), so mark 0 is chosen.
//
// Units: pixels.  Failures: none; out-of-range settings are ignored
// (NrOfColumns and NrOfRows outside 1..51, Selected outside -1..51,
// MarkVisible writes outside 1..51; reads outside 0..51 read mark 0).
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

using TMarkClickEvent = std::function<void(TObject* Sender, int32_t X, int32_t Y, int32_t Mark)>;

class TMarkSel : public TGraphicControl {
 public:
  static constexpr int32_t MarkCount = 52;
  // 236 x 178 pixels, 8 x 6 cells, all marks visible, none selected.
  explicit TMarkSel(TComponent* AOwner);

  void Paint() override;
  void SetEnabled(bool Value) override;
  void WMMouseUp(TWMMouse& Message) override;
  void WMMouseDblClick(TWMMouse& Message) override;

  int32_t NrOfColumns() const { return FNrCols; }
  void SetNrOfColumns(int32_t Value);
  int32_t NrOfRows() const { return FNrRows; }
  void SetNrOfRows(int32_t Value);
  int32_t Selected() const { return FSelected; }
  void SetSelected(int32_t Value);
  bool MarkVisible(int32_t Ix) const;
  void SetMarkVisible(int32_t Ix, bool Value);
  void ShowAllMarks();
  void HideAllMarks();
  bool ShowZeroAsCross() const { return FZeroAsCross; }
  void SetShowZeroAsCross(bool Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TColor ColorBackGnd() const { return FColorBG; }
  void SetColorBackGnd(TColor Value) { StoreColor(FColorBG, Value); }
  TColor ColorMarks() const { return FColorFG; }
  void SetColorMarks(TColor Value) { StoreColor(FColorFG, Value); }
  TColor ColorHiLiteBG() const { return FColorHiLite; }
  void SetColorHiLiteBG(TColor Value) { StoreColor(FColorHiLite, Value); }
  TColor ColorHiLiteSymbol() const { return FColorHiSymb; }
  void SetColorHiLiteSymbol(TColor Value) { StoreColor(FColorHiSymb, Value); }
  TColor ColorSelBG() const { return FColorSelBG; }
  void SetColorSelBG(TColor Value) { StoreColor(FColorSelBG, Value); }
  TColor ColorSelFG() const { return FColorSelFG; }
  void SetColorSelFG(TColor Value) { StoreColor(FColorSelFG, Value); }

  // Where mark Ix was laid out at the last drawing (before the drawing its
  // symbol is drawn 2 pixels right and down).
  TPoint MarkPosition(int32_t Ix) const { return FMarkCoords[Ix < 0 || Ix >= MarkCount ? 0 : Ix]; }
  // The mark nearest to a point, as a click would choose it.
  int32_t NearestMark(int32_t X, int32_t Y) const;
  // The mark shown in hover colours.
  int32_t HiLite() const { return FLastHiLite; }

  TMarkClickEvent OnMarkClick;
  TMarkClickEvent OnMarkDblClick;
  TNotifyEvent OnPaint;

 protected:
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  void StoreColor(TColor& Field, TColor Value);
  void DrawSymbol(TCanvas& c, int32_t Ix);
  void RestoreMark(int32_t Ix);
  void HiLiteMark(int32_t Ix);
  void MarkClicked(const TWMMouse& Message, const TMarkClickEvent& Event);

  std::array<bool, MarkCount> FMarkVis;
  std::array<TPoint, MarkCount> FMarkCoords{};
  std::array<bool, MarkCount> FMarkInCell;  // laid out inside the grid's cells
  TColor FColorBG = clBtnFace, FColorFG = clBlack;
  TColor FColorSelFG = clNavy, FColorSelBG = clWhite;
  int32_t FSelected = -1;
  TFrameStyle FFrameStyle = fsEngraved;
  int32_t FLastHiLite = 0;
  TColor FColorHiLite = clRed, FColorHiSymb = clWhite;
  int32_t FNrCols = 8, FNrRows = 6;
  bool FZeroAsCross = true;
  int32_t FMarkMarginHorz = 0, FMarkMarginVert = 0;
  int32_t FMarkDistHorz = 0, FMarkDistVert = 0;
};

}  // namespace qel
