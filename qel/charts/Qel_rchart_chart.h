// The layered 2-D chart itself, TCustomRChart and TRChart; the mapping,
// the painting and the failures are described in Qel_rchart.h.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/charts/Qel_rchart_axes.h"
#include "qel/charts/Qel_rchart_items.h"
#include "qel/core/Qel_chartmarks.h"

namespace qel {

// ---- the chart ----------------------------------------------------------------------

// The data items of a chart with their long texts.  The charts of a
// data-sharing group hold one store together; each chart keeps its own item
// count, per-kind counts and last-shown index, which the chart that changed
// the items copies to the others.  NumAlloc is the group's: a member that
// appends grows the store from it, so no member ever shrinks it below the
// items another member counts.
struct TrcDataStore {
  TrcItemStore Items;  // exactly the items the charts count
  int32_t NumAlloc = 0;  // slots in whole allocation steps, as the lists report them
  TLongTextArray LongTexts;
  int32_t NumLongTexts = 0;
  uint64_t Version = 0;  // counts the changes of the items (the renderer's compact copies follow it)
};

class TCustomRChart : public TCustomControl {
  friend class TContourPlot;
  friend class TSmithChart;
 public:
  explicit TCustomRChart(TComponent* AOwner);
  ~TCustomRChart() override;

  // Every default back (see the block at the top of the class's source);
  // the items, long texts, zoom history and mouse state are gone, and
  // SuppressPaint is left set.
  void ResetComp();
  void Assign(const TPersistent* Source) override;
  // Keeps at least room for the margins, the shadow and an 80 x 20 plot
  // area; re-centres the Y ranges of an isometric chart (each keeping its
  // direction); does not paint.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  // Builds the chart image and the plot image, draws the crosshairs over the
  // chart image and copies it to the control.
  void Paint() override;

  // ---- the stages of painting ----
  // Background, shadow, caption and the four axes into the chart image.
  void ConstructChartBmp(TCanvas& Canvas);
  // The plot background (colour, image or area) into that rectangle of Canvas.
  virtual void InitGraf(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  // Grid (when Grid is 0), items, text labels and frame, every position moved
  // by (OffsetX, OffsetY); Monochrome draws items black on silver and white.
  virtual void ConstructDataBmp(TBitmap& Target, int32_t OffsetX, int32_t OffsetY, bool Monochrome, int32_t Grid);
  virtual void ConstructDataBmpCanvas(TCanvas& Target, int32_t OffsetX, int32_t OffsetY, bool Monochrome,
                                      int32_t Grid);
  void DrawMouseTrace(int32_t OffsetX, int32_t OffsetY, TBitmap& Bitmap);
  void DrawCrossHairs(int32_t OffsetX, int32_t OffsetY, TBitmap& Bitmap);
  // The crosshairs onto Bitmap, then Bitmap onto Canvas at (OffsetX, OffsetY).
  void DrawFinish(int32_t OffsetX, int32_t OffsetY, TBitmap& Bitmap, TCanvas& Canvas);
  // Crosshair 1..4 (others ignored); a shown crosshair is redrawn over the
  // plot image of the last paint, without drawing the items again.
  void CrossHairSetPos(int32_t chnum, double x, double y);
  void CrossHairSetup(int32_t ch, TColor chColor, TCrossHMode Mode, TPenStyle LineType, int32_t LineWidth);
  TCrossHair& CrossHair1() const { return *FCrossHair[0]; }
  TCrossHair& CrossHair2() const { return *FCrossHair[1]; }
  TCrossHair& CrossHair3() const { return *FCrossHair[2]; }
  TCrossHair& CrossHair4() const { return *FCrossHair[3]; }
  // Copies Value's settings into crosshair Index (1..4, others ignored),
  // which stays hooked to this chart; repaints under AutoRedraw.
  void SetCrossHair(int32_t Index, const TCrossHair& Value);
  void SetCrossHair1(const TCrossHair& Value) { SetCrossHair(1, Value); }
  void SetCrossHair2(const TCrossHair& Value) { SetCrossHair(2, Value); }
  void SetCrossHair3(const TCrossHair& Value) { SetCrossHair(3, Value); }
  void SetCrossHair4(const TCrossHair& Value) { SetCrossHair(4, Value); }
  double CrossHairPosX(int32_t chnum) const;
  double CrossHairPosY(int32_t chnum) const;
  void SetCrossHairPosX(int32_t chnum, double Value);
  void SetCrossHairPosY(int32_t chnum, double Value);
  // The axis zone of a control pixel: the layer for a vertical axis, minus
  // the layer for a horizontal one, 0 for none.
  int32_t DetectScale(int32_t CoordX, int32_t CoordY) const;
  TBakGndImg& BackGroundImg() { return *FBackGroundImg; }
  // Copies the settings of Value (the chart's object keeps its handler).
  void SetBackGroundImg(const TBakGndImg& Value);

  // ---- the item renderer ----
  // Draws one item; positions are moved by (OffsetX, OffsetY), the canvas
  // position of the plot area's top left corner.  Index and IsAnnotation
  // only reach OnBeforeRenderText; LongTexts supply texts of slot LWid.
  void DrawContainerItemOnCanvas(TCanvas& Canvas, TrcChartItem Item, int32_t Index, bool IsAnnotation,
                                 const TLongTextArray& LongTexts, bool Monochrome, int32_t OffsetX, int32_t OffsetY);
  // Draws one item of each kind for DrawContainerItemOnCanvas.
  class TItemPainter;
  // Draws the pending polyline (one call) and makes its last point the start of the next.
  void FinishPolyLine(TCanvas& Canvas);
  // Appends a point to the pending polyline (opened at the current position);
  // 200 points are drawn at once, the last one opening the next polyline.
  void EnterPolyline(int32_t x, int32_t y, TCanvas& Canvas);

  bool SuppressPaint() const { return FSuppressPaint; }
  // Clearing it paints at once; setting the stored value does nothing.
  virtual void SetSuppressPaint(bool Value);
  bool AutoRedraw() const { return FAutoRedraw; }
  void SetAutoRedraw(bool Value) { FAutoRedraw = Value; }

  // ---- items: element access (0-based) ----
  int32_t NumItems() const { return FNumChartItems; }
  int32_t NumAnnos() const { return FNumAnnoItems; }
  // Slots allocated (0 while a list holds its single empty slot).
  int32_t NumAllocData() const { return FData->NumAlloc; }
  int32_t NumAllocAnno() const { return FNumAllocAnno; }
  // Reads outside 0..count-1 give a record of kind tkNone; writes there are
  // ignored.  Writing does not update ItemCount.
  TrcChartItem DataContainer(int32_t idx) const;
  void SetDataContainer(int32_t idx, const TrcChartItem& Item);
  TrcChartItem AnnoContainer(int32_t idx) const;
  void SetAnnoContainer(int32_t idx, const TrcChartItem& Item);
  TrcChartItem GetItemParams(int32_t Item) const { return DataContainer(Item); }
  // Ignores records of kind tkNone or tkEverything and bad indices; keeps
  // ItemCount right.
  void SetItemParams(int32_t Item, const TrcChartItem& ItParams);
  // The full text of a text item ('' for other items and bad indices).
  std::string DataLongText(int32_t idx) const;
  void SetDataLongText(int32_t idx, std::string_view Value);
  std::string AnnoLongText(int32_t idx) const;
  void SetAnnoLongText(int32_t idx, std::string_view Value);
  int32_t NumLongTextsData() const { return FData->NumLongTexts; }
  int32_t NumLongTextsAnno() const { return FNumLongTextsAnno; }
  TrcItem TypeOfFirstItem() const;
  TrcItem TypeOfLastItem() const;
  // Data items of a kind (tkNone counts 1 after a reset).
  int32_t ItemCount(TrcItem Kind) const;
  int32_t AllocSize() const { return FAllocSize; }
  // 1..1000000; other values are ignored.
  void SetAllocSize(int32_t Value);

  // ---- item lists: counting, searching, marking ----
  int32_t CountAnnos(int32_t Tag, uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) const;
  int32_t CountAnnoByClass(std::span<const uint8_t> ClList) const;
  // Nearest data item by its main point, in world units (Real) or in pixels
  // of the active layer (Screen); -1 and sqrt(DBL_MAX) when none qualifies.
  int32_t FindNearestItemReal(double mx, double my, TrcItem ItemID, uint8_t ClassNumber, bool VisLayersOnly,
                              double& Dist) const;
  int32_t FindNearestItemReal(double mx, double my, TrcItem ItemID, uint8_t ClassNumber, double& Dist) const;
  int32_t FindNearestItemScreen(double mx, double my, TrcItem ItemID, uint8_t ClassNumber, bool VisLayersOnly,
                                double& Dist) const;
  int32_t FindNearestItemScreen(double mx, double my, TrcItem ItemID, uint8_t ClassNumber, double& Dist) const;
  int32_t FindNearestItemAlongAxis(double pos, TAxis Axis, TrcItem ItemID, uint8_t ClassNumber, bool VisLayersOnly,
                                   double& dist) const;
  int32_t FindNearestItemAlongAxis(double pos, TAxis Axis, TrcItem ItemID, uint8_t ClassNumber, double& dist) const;
  void MarkAllItems(TrcItem ItemID, uint8_t ClassNumber);
  int32_t MarkItemsInWindow(double xLo, double YLo, double XHi, double YHi, TrcItem ItemID, uint8_t ClassNumber);
  // The annotation nearest to the world point (mx, my) by its shape.
  int32_t FindNearestAnnoElem(double mx, double my, TrcItem ItemID, uint8_t ClassNumber, bool VisLayersOnly,
                              double& Dist);
  // Both points of an item in control pixels, by its coordinate mode.
  void ConvertToScreenCoords(const TrcChartItem& Item, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const;
  // Lines of a text with line feeds; width of the widest line, total height
  // and line height (text height + 1) on Canvas.
  static int32_t CalcTextExtents(std::string_view Text, TCanvas& Canvas, int32_t& Width, int32_t& Height,
                                 int32_t& LineHeight);

  // ---- item lists: changing and removing ----
  void ScaleItem(int32_t Item, double kx, double dx, double ky, double dy);
  void ScaleAllItems(double kx, double dx, double ky, double dy);
  void ScaleSelectedItems(double kx, double dx, double ky, double dy, uint8_t ClassNumber);
  void NewColorOfClassItems(TColor Newcol, uint8_t ClassNumber);
  int32_t RemoveItemsByClass(uint8_t ClassNumber);
  int32_t RemoveItemsByLayer(int32_t Layer);
  void RemoveItem(int32_t Index);
  void RemoveFirstItem() { RemoveItem(0); }
  void RemoveLastItem();
  void RemoveAnnoItem(int32_t Index);
  // Empties the data list, its long texts and the mouse trace; no repaint.
  void ClearGraf();
  // Empties the annotation list and its long texts, then paints.
  void ClearAnnotations();

  // ---- item files ----
  // The binary item file: a 104-byte header record ("[DATAFORMAT]" or
  // "[ANNOFORMAT]", LWid -2, Param1 the number of records, Param2 the number
  // of long-text lines), the records as the list holds them, then the list's
  // long texts, one CR LF line each.  Save raises the file stream's errors.
  void SaveData(const std::string& FName) const;
  void SaveAnno(const std::string& FName) const;
  // Replaces (or with AppendIt extends) the list from such a file and paints;
  // the number of records read, -2 for a file of another kind or with counts
  // its size cannot hold, -1 when it cannot be read.  A file that fails
  // leaves the chart as it was.  Text records take the file's line their
  // LWid names, in a free slot of this chart (while one of the 50 is free).
  int32_t LoadData(const std::string& FName, bool AppendIt);
  int32_t LoadAnno(const std::string& FName, bool AppendIt);
  // A readable dump of the data items (ItemDescription with all flags);
  // failures to write are swallowed.
  void SaveDataASC(const std::string& FName) const;
  // Copies the annotations of SrcChart whose class is listed (all for an
  // empty list), with their long texts while slots are free, then paints.
  void CopyAnnoFrom(const TCustomRChart& SrcChart, std::span<const uint8_t> ClassFilter, bool AppendIt);

  // ---- layers, classes and item attributes ----
  int32_t ActiveLayer() const { return FActiveLayer; }
  // 1 or 2; other values are ignored.  Settings described as repainting
  // "under AutoRedraw" paint after storing when AutoRedraw is set or the
  // chart is being designed; DataColor, FillColor, PenStyle, LineWidth,
  // ClassDefault and TextFontStyle only serve later items and never paint.
  void SetActiveLayer(int32_t Value);
  bool LayerVisible(int32_t Layer) const;
  // Repaints only when the value changes (also without AutoRedraw).
  void SetLayerVisible(int32_t Layer, bool Value);
  bool ClassVisible(uint8_t Class) const { return FItClassVisib[Class]; }
  // Both repaint only when the value changes (also without AutoRedraw).
  void SetClassVisible(uint8_t Class, bool Value);
  bool AnnoClassVisible(uint8_t Class) const { return FAnnoClassVisib[Class]; }
  void SetAnnoClassVisible(uint8_t Class, bool Value);
  bool MouseAffectsLayer(int32_t Layer) const;
  void SetMouseAffectsLayer(int32_t Layer, bool Value);
  uint8_t ClassDefault() const { return RcClassDefault; }
  // 255 is ignored (it means "every class" in searches).
  void SetClassDefault(uint8_t Value);
  int32_t DataTag() const { return FDataTag; }
  void SetDataTag(int32_t Value) { FDataTag = Value; }
  TColor DataColor() const { return RcDataCol; }
  void SetDataColor(TColor Value);
  TColor FillColor() const { return RcFillCol; }
  void SetFillColor(TColor Value);
  TColor TextBkColor() const { return RcFillCol; }
  void SetTextBkColor(TColor Value) { SetFillColor(Value); }
  TPenStyle PenStyle() const { return RcPenStyle; }
  void SetPenStyle(TPenStyle Value);
  uint8_t LineWidth() const { return RcLineWid; }
  void SetLineWidth(uint8_t Value);
  bool TransparentItems() const { return FTranspItems; }
  void SetTransparentItems(bool Value) { FTranspItems = Value; }
  TTextBkg TextBkStyle() const { return FTextBkStyle; }
  void SetTextBkStyle(TTextBkg Value) { FTextBkStyle = Value; }
  TAlignment TextAlignment() const { return FTextAlignment; }
  // Repaints under AutoRedraw.
  void SetTextAlignment(TAlignment Value);
  const TFont& TextFont() const { return *FTextFont; }
  void SetTextFont(const TFont& Value);
  TFontStyles TextFontStyle() const { return FTextFont->Style(); }
  void SetTextFontStyle(TFontStyles Value);
  bool AnnoMode() const { return FAnnoMode; }
  void SetAnnoMode(bool Value);
  bool AnnoBelowChart() const { return FAnnoBelowChart; }
  void SetAnnoBelowChart(bool Value);
  bool AnnoTextOnTop() const { return FAnnoTextOnTop; }
  void SetAnnoTextOnTop(bool Value);
  bool AnnosVisible() const { return FAnnosVisible; }
  void SetAnnosVisible(bool Value);
  bool AvoidDuplicateMarks() const { return FAvoidDupMarks; }
  // A changed value repaints.
  void SetAvoidDuplicateMarks(bool Value);
  int32_t MinDupMarkDist() const { return FDupMarksMinD; }
  // 1..3 (clamped); a changed value repaints.
  void SetMinDupMarkDist(int32_t Value);

  // ---- data sharing ----
  // The chart whose data items this chart shows (nullptr: its own).  Joining
  // a group drops the chart's own items; leaving it keeps a private copy of
  // the items shown.  A chart that has users cannot join another group, one
  // that joins a user joins that user's owner, and an owner takes at most 4
  // users; these refusals and sharing with oneself show an information box
  // and change nothing.  A change of the membership repaints conditionally.
  TCustomRChart* UseDataOf() const { return FUseDataOf; }
  void SetUseDataOf(TCustomRChart* Value);
  // The charts using this chart's data, in the order they joined (0-based).
  int32_t DataUsersNum() const { return static_cast<int32_t>(FDataUsers.size()); }
  TCustomRChart* DataUsers(int32_t Index) const;

  // ---- the drawing primitives: each appends one item ----
  // mk: the mark number 0..255, named by TChartMark (mrkCircle, ...).
  void MarkAt(double x, double y, uint8_t mk);
  void MarkAt(int32_t x, int32_t y, uint8_t mk);
  void MarkErrorBar(double x, double y, double dlower, double dupper, TOrientation Dir, uint8_t mk);
  void Text(double x, double y, int32_t size, std::string_view txt);
  void Text(int32_t x, int32_t y, int32_t size, std::string_view txt);
  void Text(int32_t x, double y, int32_t size, std::string_view txt);
  void Text(double x, int32_t y, int32_t size, std::string_view txt);
  void Text(double x, double y, int32_t size, std::string_view txt, int32_t dx, int32_t dy, TAlignment Alignment);
  void MoveTo(double x, double y);
  void MoveTo(int32_t x, int32_t y);
  void MoveTo(int32_t x, double y);
  void MoveTo(double x, int32_t y);
  void MoveToRelPix(int32_t dx, int32_t dy);
  void DrawTo(double x, double y);
  void DrawTo(int32_t x, int32_t y);
  void DrawTo(int32_t x, double y);
  void DrawTo(double x, int32_t y);
  void DrawToRelPix(int32_t dx, int32_t dy);
  void DrawToRelPix(double x, double y, int32_t dx, int32_t dy);
  void CursorVert(double x);
  void CursorVert(int32_t x);
  void CursorHoriz(double y);
  void CursorHoriz(int32_t y);
  void Line(double x1, double y1, double x2, double y2);
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Line(double x1, double y1, int32_t x2, int32_t y2);
  void Line(int32_t x1, int32_t y1, double x2, double y2);
  void LineOffset(double x1, double y1, double x2, double y2, int32_t dx, int32_t dy);
  void Rectangle(double x1, double y1, double x2, double y2);
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Rectangle(double x1, double y1, int32_t x2, int32_t y2);
  void Rectangle(int32_t x1, int32_t y1, double x2, double y2);
  void RectangleRelPix(double centx, double centy, int32_t dx, int32_t dy);
  void RectFrame(double x1, double y1, double x2, double y2, TFrameStyle FrameStyle, TColor ShadowColor,
                 TColor HiLightColor);
  void RectFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TFrameStyle FrameStyle, TColor ShadowColor,
                 TColor HiLightColor);
  void RectFrame(double x1, double y1, int32_t x2, int32_t y2, TFrameStyle FrameStyle, TColor ShadowColor,
                 TColor HiLightColor);
  void RectFrame(int32_t x1, int32_t y1, double x2, double y2, TFrameStyle FrameStyle, TColor ShadowColor,
                 TColor HiLightColor);
  void Arrow(double x1, double y1, double x2, double y2, int32_t HeadSize);
  void Arrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HeadSize);
  void Arrow(double x1, double y1, int32_t x2, int32_t y2, int32_t HeadSize);
  void Arrow(int32_t x1, int32_t y1, double x2, double y2, int32_t HeadSize);
  void Arrow(double x1, int32_t y1, double x2, int32_t y2, int32_t HeadSize);
  void Arrow(int32_t x1, double y1, int32_t x2, double y2, int32_t HeadSize);
  void DoubleArrow(double x1, double y1, double x2, double y2, int32_t HeadSize);
  void DoubleArrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HeadSize);
  void DoubleArrow(double x1, double y1, int32_t x2, int32_t y2, int32_t HeadSize);
  void DoubleArrow(int32_t x1, int32_t y1, double x2, double y2, int32_t HeadSize);
  void DoubleArrow(double x1, int32_t y1, double x2, int32_t y2, int32_t HeadSize);
  void DoubleArrow(int32_t x1, double y1, int32_t x2, double y2, int32_t HeadSize);
  // Angle 0..180 degrees (clamped); Depth in pixels.
  void Bar3D(double llx, double lly, double urx, double ury, int32_t Depth, int32_t Angle);
  void Ellipse(double cx, double cy, double HorizAxLeng, double VertAxLeng);
  // Angles in radians, clamped to -pi..pi (NaN gives pi), stored times 1e8.
  void Arc(double cx, double cy, double HorizAxLeng, double VertAxLeng, double Angle1, double Angle2);

  // ---- coordinate mapping ----
  virtual void AdjustScaling();
  // World to control pixels; layers below 1 count as 1, above 2 as 2.
  void R2M(int32_t Layer, double xin, double yin, int32_t& xout, int32_t& yout) const;
  // Control pixels to world; the centre of the range on an axis without room.
  void M2R(int32_t Layer, int32_t xin, int32_t yin, double& xout, double& yout) const;
  void GetTransformParams(int32_t Layer, double& kx, double& dx, double& ky, double& dy) const;

  // ---- axes ----
  TScalePropsHoriz& Scale1X() { return *FScalePropsX[0]; }
  TScalePropsVert& Scale1Y() { return *FScalePropsY[0]; }
  TScalePropsHoriz& Scale2X() { return *FScalePropsX[1]; }
  TScalePropsVert& Scale2Y() { return *FScalePropsY[1]; }
  // Copies Value into the chart's own settings object.
  void SetScale1X(const TScalePropsHoriz& Value) { FScalePropsX[0]->Assign(&Value); }
  void SetScale1Y(const TScalePropsVert& Value) { FScalePropsY[0]->Assign(&Value); }
  void SetScale2X(const TScalePropsHoriz& Value) { FScalePropsX[1]->Assign(&Value); }
  void SetScale2Y(const TScalePropsVert& Value) { FScalePropsY[1]->Assign(&Value); }
  // Index 1 or 2; any other index reads layer 1 and writes nothing.
  TScalePropsHoriz& ScalePropsX(int32_t sclix);
  TScalePropsVert& ScalePropsY(int32_t sclix);
  void SetScalePropsX(int32_t sclix, const TScalePropsHoriz& Value);
  void SetScalePropsY(int32_t sclix, const TScalePropsVert& Value);
  TJointLayers& JointLayers() { return *FJointLayers; }
  // Copies the two tables of Value (the chart's object keeps its owner and
  // handler); repaints under AutoRedraw.
  void SetJointLayers(const TJointLayers& Value);
  // The helper axis of a layer (1 or 2; other values: layer 1).
  TScale& HelperScaleX(int32_t Layer) const;
  TScale& HelperScaleY(int32_t Layer) const;
  // Tick ix (1..count) of the active layer's helper axis, counted from the
  // range's low end also on a reversed axis; 0 outside.
  double TickPosX(int32_t ix) const;
  double TickPosY(int32_t ix) const;
  int32_t TickNumX() const;
  int32_t TickNumY() const;
  // Field Index of a '|'-separated text; the inscription around a label.
  static std::string ExtractUserText(std::string_view Text, int32_t Index);
  static std::string AddScaleInscription(std::string_view Text, std::string_view Inscript);

  // ---- ranges and zoom history ----
  // Applies a range to the layer and to the layers joined to it, then
  // restores SuppressPaint through its setter (so a chart that paints, paints).
  void ForceRange(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi, bool PushHistory,
                  bool Confine);
  // Applies a range to exactly this layer; no paint.
  void ForceRngIntern(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi, bool PushHistory,
                      bool Confine);
  // Snapshot of both layers' ranges into the 16-entry ring.
  void ZoomStateOnStack();
  void ClearZoomHistory();
  // Entry StackIx (-15..0, 0 the newest) of a layer; an empty rectangle outside.
  TRectDouble ZoomStack(int32_t Layer, int32_t StackIx) const;
  // The limits of ForceRange's confinement (all 0: none); not checked or
  // reordered, no current range changes.
  virtual void ConfineZoomRange(double xLo, double yLo, double xHi, double yHi);
  // Ranges of one layer (Layer 0: both, same values); an equal pair is
  // widened (log: /1.1 and *1.1, linear: by MinRange), an isometric chart
  // derives Y's span from X (Y keeps the direction asked for); takes a
  // snapshot when anything was written; paints under AutoRedraw.  Layers
  // other than 0..2 are ignored.
  virtual void SetRange(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi);
  void SetRangeIntern(int32_t Layer, Extended xLo, Extended yLo, Extended xHi, Extended yHi, bool PushHistory,
                      bool Confine);
  // Fit the ranges to the data items (Margin and MinRange in percent);
  // Layer 0 fits both layers, joined axes to their master's union.
  void AutoRange(int32_t Layer, double Margin) { AutoRange(Layer, Margin, 0); }
  void AutoRange(int32_t Layer, double Margin, double MinRange);
  void AutoRangeXOnly(int32_t Layer, double Margin) { AutoRangeXOnly(Layer, Margin, 0); }
  void AutoRangeXOnly(int32_t Layer, double Margin, double MinRange);
  void AutoRangeYOnly(int32_t Layer, double Margin) { AutoRangeYOnly(Layer, Margin, 0); }
  void AutoRangeYOnly(int32_t Layer, double Margin, double MinRange);
  // Layers is a set of layer numbers: bit 1 layer 1, bit 2 layer 2
  // (LayerSet(1, 2)).  Each listed layer gets the union of the ranges.
  static constexpr uint32_t LayerSet(int32_t a) { return a >= 1 && a <= 2 ? 1u << a : 0u; }
  static constexpr uint32_t LayerSet(int32_t a, int32_t b) { return LayerSet(a) | LayerSet(b); }
  void SetEqualRange(uint32_t Layers);
  void SetEqualRangeXOnly(uint32_t Layers);
  void SetEqualRangeYOnly(uint32_t Layers);
  // Restores both layers from entry Index (-15..0, 0 the newest; others
  // ignored); empty slots are skipped, the ring stays as it is; paints.
  void ZoomHistory(int32_t Index);
  // Fires OnZoomPan when it is assigned.
  void DoZoomPanEvent();

  // ---- frame, margins, caption and colours ----
  int32_t MarginLeft() const { return RcLRim; }
  void SetMarginLeft(int32_t Value);
  int32_t MarginRight() const { return RcRRim; }
  void SetMarginRight(int32_t Value);
  int32_t MarginTop() const { return RcTRim; }
  void SetMarginTop(int32_t Value);
  int32_t MarginBottom() const { return RcBRim; }
  void SetMarginBottom(int32_t Value);
  // The margins under their short names.
  int32_t LRim() const { return RcLRim; }
  void SetLRim(int32_t Value) { SetMarginLeft(Value); }
  int32_t RRim() const { return RcRRim; }
  void SetRRim(int32_t Value) { SetMarginRight(Value); }
  int32_t TRim() const { return RcTRim; }
  void SetTRim(int32_t Value) { SetMarginTop(Value); }
  int32_t BRim() const { return RcBRim; }
  void SetBRim(int32_t Value) { SetMarginBottom(Value); }
  int32_t ShadowWidth() const { return F3DRim; }
  // 0..32 (clamped).
  void SetShadowWidth(int32_t Value);
  TShadowStyle ShadowStyle() const { return RcShadowStyle; }
  void SetShadowStyle(TShadowStyle Value);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value);
  TColor ShadowBakColor() const { return RcShadowBakCol; }
  void SetShadowBakColor(TColor Value);
  TrcLayout StandardLayout() const { return FStdLayout; }
  // Margins, caption placement and the four axes' locations and visibility.
  void SetStandardLayout(TrcLayout Value);
  // The chart's caption (not the control's own caption text).
  const std::string& Caption() const { return FChartCaption; }
  void SetCaption(const std::string& Value);
  // The same caption under the name the box plot uses.
  const std::string& ChartCaption() const { return FChartCaption; }
  void SetChartCaption(const std::string& Value) { SetCaption(Value); }
  int32_t CaptionPosX() const { return FCaptPosX; }
  void SetCaptionPosX(int32_t Value);
  int32_t CaptionPosY() const { return FCaptPosY; }
  void SetCaptionPosY(int32_t Value);
  TAlignment CaptionAlignment() const { return FCaptAlignment; }
  void SetCaptionAlignment(TAlignment Value);
  TCaptionAnchorHoriz CaptionAnchorHoriz() const { return FCaptAnchorX; }
  void SetCaptionAnchorHoriz(TCaptionAnchorHoriz Value);
  TCaptionAnchorVert CaptionAnchorVert() const { return FCaptAnchorY; }
  void SetCaptionAnchorVert(TCaptionAnchorVert Value);
  int32_t CaptionTrim() const { return FCaptTrim; }
  // 0 is kept (no trimming); other values are clamped to 5..100 (percent).
  void SetCaptionTrim(int32_t Value);
  TColor ChartFrameColor() const { return FChartFrameCol; }
  void SetChartFrameColor(TColor Value);
  TColor ChartColor() const { return RcChartCol; }
  void SetChartColor(TColor Value);
  TColor WindColor() const { return RcWindCol; }
  void SetWindColor(TColor Value);
  // For monochrome output: saves the window, frame, plot, font and shadow
  // colours and the four axes' scale and font colours, then makes them black
  // on white (shadow $C0C0C0).  ReloadBackupColors puts the saved values back
  // (black after creation when nothing was saved).  Neither repaints.
  void BackupColorsAndMakeBW();
  void ReloadBackupColors();
  GridStyleType GridStyle() const { return RcGridStyle; }
  void SetGridStyle(GridStyleType Value);
  TColor GridColor() const { return RcGridCol; }
  void SetGridColor(TColor Value);
  double GridDx() const { return RcGridDx; }
  void SetGridDx(double Value);
  double GridDy() const { return RcGridDy; }
  void SetGridDy(double Value);
  bool Isometric() const { return FIsometric; }
  void SetIsometric(bool Value);
  TFigType XLabelType() const { return RcXLabelType; }
  TFigType YLabelType() const { return RcYLabelType; }
  TMouseActMode MouseAction() const { return RcMouseAction; }
  void SetMouseAction(TMouseActMode Value) { RcMouseAction = Value; }
  bool MouseCursorFixed() const { return FMCurFixed; }
  void SetMouseCursorFixed(bool Value) { FMCurFixed = Value; }
  TColor MouseTraceColor() const { return FColorMTrace; }
  void SetMouseTraceColor(TColor Value) { FColorMTrace = Value; }
  bool MouseTraceInvert() const { return FMTraceInvert; }
  void SetMouseTraceInvert(bool Value) { FMTraceInvert = Value; }
  double PanGridDx() const { return FPanGridDx; }
  double PanGridDy() const { return FPanGridDy; }
  double PanGridOffsX() const { return FPanGridOffsX; }
  double PanGridOffsY() const { return FPanGridOffsY; }
  void SetPanGridDx(double Value) { FPanGridDx = Value; }
  void SetPanGridDy(double Value) { FPanGridDy = Value; }
  void SetPanGridOffsX(double Value) { FPanGridOffsX = Value; }
  void SetPanGridOffsY(double Value) { FPanGridOffsY = Value; }
  int32_t NumMTracePoints() const { return FNumMTrace; }
  // Point n (1..NumMTracePoints); a point whose Flag is $FFFF outside.
  TColoredPoint MouseTrace(int32_t n) const;
  // Empties the mouse trace and paints.
  void ClearMouseTrace();

  // ---- mouse ----
  // A pan, drag zoom, axis drag, crosshair or label drag lasts while the left
  // button is held: a right press, MouseBoxAbort or Escape (KeyDown) ends it
  // with the view, the crosshair or the label of its press back (their events
  // fire), and the held button then does nothing until released.  A view set
  // by others during the drag (the application's wheel zoom) is where the
  // drag goes on from, and what a cancel brings back.  The zoom windows
  // and the mouse box are anchored at the data point pressed: a new picture
  // of the chart (a paint, a crosshair moved, a resize) shows them again at
  // once, from where that point lies now.  A crosshair held follows the
  // pointer outside the plot along the plot's edge, so that a fast drag past
  // an end puts it at that end.  Pointer positions may be any integers.
  // Modal: lets the user draw a rectangle (press, drag, release) while the
  // message queue keeps running; the corners in data coordinates of the
  // active layer, ordered, one of them the data point pressed.  False when
  // cancelled (right button, MouseBoxAbort, Escape), when the chart's form
  // closes, the chart is deleted or the application terminates, or when no
  // input can arrive any more, and at once, with the open box left as it is, while
  // another MouseBox of this chart waits.
  bool MouseBox(double& xLo, double& yLo, double& xHi, double& yHi);
  // Ends a running MouseBox (false) and any figure being drawn, both erased,
  // and a drag as a right press does.
  void MouseBoxAbort();
  double MousePosX() const { return FMousePosX; }
  double MousePosY() const { return FMousePosY; }
  TMouseBoxState MouseBoxStatus() const { return FMouseBox.State(); }
  TZoomState ZoomState() const { return FZoomState; }

  // ---- owned helpers ----
  TCrossHair& CrossHair(int32_t Index) const;  // 1..4 (clamped)
  // Label 1..30; other indices raise EQELRChartError.
  TTextLabel& TextLabels(int32_t Index) const;
  // Copies Value's settings into label Index, which stays hooked to this
  // chart, and repaints under AutoRedraw; other indices raise EQELRChartError.
  void SetTextLabels(int32_t Index, const TTextLabel& Value);
  // Fills the free label (Mode tlOff) with the lowest index and returns its
  // index; 0 when all 30 are in use.  PropertyTemplate 1..30 names the
  // label whose settings the new one takes; other values mean none.
  int32_t AddTextLabel(double PosX, double PosY, TColor TxtColor, const std::string& Txt, int32_t PropertyTemplate);
  // Fills label Idx (1..30, in use or not; others ignored) as AddTextLabel does.
  void SetTextLabel(int32_t Idx, double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                    int32_t PropertyTemplate);
  // Hide every label (they stay in use) / free every label; one repaint.
  void HideAllTextLabels();
  void ClearAllTextLabels();

  // ---- showing and searching ----
  // Redraws the plot image from all items (background and grid included),
  // then repaints the other charts of its sharing group conditionally.
  void ShowGraf();
  // Draws the items again over the plot image as it stands: no background,
  // grid only when nothing was shown before; removed items stay visible.
  void ShowGrafNewOnly();
  // Index of the first item at or after StartIx whose tag matches Tag under
  // TagMask (0: any), whose kind is ItemKind (tkEverything: any) and whose
  // class is ItemClass (255: any); -1 when none or StartIx is negative.
  int32_t SearchDataItem(int32_t StartIx, int32_t Tag, uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) const;
  int32_t SearchAnnoItem(int32_t StartIx, int32_t Tag, uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) const;
  // The layers holding data items, as a LayerSet.
  uint32_t FindUsedLayers() const;
  // Extents of the data items of Layer (0: all) strictly inside the window.
  void FindMinMax(int32_t Layer, double RangeLoX, double RangeLoY, double RangeHiX, double RangeHiY, double& MinX,
                  double& MinY, double& MaxX, double& MaxY) const {
    LLCalcMinMax(Layer, RangeLoX, RangeLoY, RangeHiX, RangeHiY, MinX, MinY, MaxX, MaxY);
  }

  // The chart image (the whole control) and the plot image, as last painted.
  const TBitmap& ChartBitmap() const { return *ChartBmp; }
  const TBitmap& PlotBitmap() const { return *GrafBmp; }

  // ---- copies, printing and export ----
  // The whole chart, or its plot area only (DAOnly), drawn afresh into
  // ABitmap (resized to it), also while painting is suppressed; BlkWhite
  // draws the items as Monochrome does.  The crosshairs are drawn unless
  // IncludeCrossHairs is false.  The images of the last paint stay as they were.
  void CopyToBitmap(TBitmap& ABitmap, bool BlkWhite) { CopyToBitmap(ABitmap, BlkWhite, true); }
  void CopyToBitmap(TBitmap& ABitmap, bool BlkWhite, bool IncludeCrossHairs);
  void CopyToBitmapDAOnly(TBitmap& ABitmap, bool BlkWhite) { CopyToBitmapDAOnly(ABitmap, BlkWhite, true); }
  void CopyToBitmapDAOnly(TBitmap& ABitmap, bool BlkWhite, bool IncludeCrossHairs);
  // The whole chart as a BMP file, whatever the name's extension; raises the
  // file stream's errors.
  void CopyToBMP(const std::string& FName, bool BlkWhite);
  // The same pictures onto the clipboard.
  void CopyToClipboard(bool BlkWhite) { CopyToClipboard(BlkWhite, true); }
  void CopyToClipboard(bool BlkWhite, bool IncludeCrossHairs);
  void CopyToClipboardDAOnly(bool BlkWhite) { CopyToClipboardDAOnly(BlkWhite, true); }
  void CopyToClipboardDAOnly(bool BlkWhite, bool IncludeCrossHairs);
  // No metafiles are made here: both raise EQELRChartError "Metafiles are
  // not supported" and write nothing.
  void CopyToClipboardWMF(bool BlkWhite);
  void CopyToWMF(const std::string& FName, bool BlkWhite);
  // Draws the whole chart onto the page of the running print job, its top
  // left corner at printer pixel (x, y), ScaleF times its size on screen
  // (96 pixels per inch; a ScaleF that is not positive counts as 1, one above
  // 100 as 100); x and y then name the pixel just past its bottom right
  // corner.  EPrinter "Printing not in progress" without a running job.
  void CopyToOpenPrinter(int32_t& x, int32_t& y, double ScaleF, bool BlkWhite);
  // One print job of one page with the chart at its top left corner.
  void PrintIt(double ScaleF, bool BlkWhite);

  TMouseMoveInChartEvent OnMouseMoveInChart;
  TZoomPanEvent OnZoomPan;
  TSelectRectEvent OnSelectRect;
  TSelectRectEvent OnRubberBand;
  TScaleTickDrawnEvent OnScaleTickDrawn;
  TBeforeTickLabelEvent OnBeforeTickLabel;
  TRenderEvent OnDataRendered;
  TRenderEvent OnBeforeRenderData;
  TRenderEvent OnScalesRendered;
  TBeforeCrossHMoveEvent OnBeforeCrossHairMove;
  TBeforeRenderCItemEvent OnBeforeRenderChartItem;
  TCrossHairMoveEvent OnCrossHairMove;
  TTextLabelMoveEvent OnTextLabelMove;
  TBeforeRenderTextEvent OnBeforeRenderText;

  // Arrows and tab; every key while a drag, a figure or a mouse box is under
  // way, so that Escape ends it (KeyDown) instead of reaching the form's
  // cancel button.
  uint32_t WMGetDlgCode() override;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  void Loaded() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  // After OnKeyDown: Escape (Key still VK_ESCAPE) while a drag of the left
  // button, a zoom window, rubber band or selection rectangle, or a mouse box
  // is under way ends it as MouseBoxAbort does, and Key becomes 0.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void WMMouseMove(TWMMouse& Message) override;
  void DoSelectRectEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY);
  void DoRubberBandEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY);
  void DoCrossHMoveEvent(TCrossHair* WhichCrossHair);
  void DoTxtLblMoveEvent(TTextLabel* WhichTextLabel);
  void MouseMoveInChart(bool InChart, TShiftState Shift, double rMousePosX, double rMousePosY);
  // Every path that changes the data items ends here: the change is counted
  // in the store, and this chart's item storage, item count, last-shown index
  // and per-kind counts go to the other charts of its sharing group; no repaint.
  void AdjustCanInfoOfSharedCharts() {
    ++FData->Version;
    if (FUseDataOf || !FDataUsers.empty()) ShareDataState();
  }
  // Renderer state of one pass (reset by ConstructDataBmpCanvas).
  static constexpr int32_t kPolyPoints = 200;
  TColor FLastPenCol = 0;
  TPenStyle FLastPenStyle = psSolid;
  TColor FLastBrushCol = 0;
  TColor FLastFontCol = 0;
  int32_t FLastLWidth = 1;
  std::array<TPoint, kPolyPoints> FPPa{};
  int32_t FNumPPa = 0;
  int32_t FLastMoveToX = 0, FLastMoveToY = 0;
  std::vector<int32_t> FPixMap;  // FPixMapW columns by FPixMapH rows
  int32_t FPixMapW = 0, FPixMapH = 0;
  // Texts kept apart (the contour plot's level labels): while set, a text
  // item that would cover the letters of one drawn before it in the pass, or
  // whose letters reach beyond Area, is left out.
  struct TTextPlacement {
    TRect Area;
    std::vector<TRect> Taken;  // the letters drawn
  };
  TTextPlacement* FTextPlacement = nullptr;
  // Compact copies of the points of long runs of alike line items or world
  // marks of the data list, taken on the second paint of unchanged items,
  // with their canvas positions under the last mapping (Qel_rchart_render.cpp).
  struct TPointRuns {
    struct TRun {
      int32_t Begin, End;   // items Begin..End-1
      size_t Offset;        // of item Begin in X, Y and Mark
      bool Marks;           // tkMarkAt items, else tkLineto
      int32_t Layer;
      double Lo[2], Hi[2];  // bounds of x and y (NaN with a value not finite)
      bool Mapped = false;  // P holds the positions under Map and Off
      std::array<Extended, 4> Map{};
      std::array<int32_t, 2> Off{};
      size_t PAt = 0;  // of item Begin in P
      // A run the store keeps as points: those of items Begin+1.. (not copied).
      const double* SrcX = nullptr;
      const double* SrcY = nullptr;
    };
    std::vector<TRun> Runs;
    std::vector<double> X, Y;
    std::vector<TPoint> P;
    std::vector<uint8_t> Mark;  // mark numbers (Param3) of mark runs
    std::weak_ptr<const TrcDataStore> Store;  // the store and its Version the copies are of
    uint64_t Version = 0;
    uint64_t SeenVersion = ~uint64_t{0};
    const TrcChartItem* Items = nullptr;  // the store's records
    const double* Points = nullptr;       // and its points
    int32_t Count = -1;
  };
  TPointRuns FPointRuns;
  TPointRuns* CurrentPointRuns();
  // The canvas positions of points From..From+N-1 of a run, into its part of P.
  void MapRunPoints(TPointRuns& Runs, TPointRuns::TRun& Run, int32_t OffsetX, int32_t OffsetY, size_t From,
                    size_t N);
  void AppendRunPoints(TCanvas& Canvas, TPointRuns& Runs, TPointRuns::TRun& Run, int32_t OffsetX, int32_t OffsetY);
  // Joins N world points of Layer to the pending polyline, as that many
  // line items in the pen already set would.
  void AppendLinePoints(TCanvas& Canvas, int32_t Layer, const double* X, const double* Y, size_t N, int32_t OffsetX,
                        int32_t OffsetY);
  void DrawRunMarks(TCanvas& Canvas, TPointRuns& Runs, TPointRuns::TRun& Run, TColor Pen, TPenStyle Style,
                    int32_t OffsetX, int32_t OffsetY);
  // Pushes one settings object into its helper scale.
  void SetScaleProps(TScale& Scale, const TScaleProps& Props);
  // The handler of the axis settings' and helper scales' change events.
  void ScalePropsChanged(TObject* Sender);
  // The handler of the crosshairs', labels' and joint layers' change events.
  void StyleChanged(TObject* Sender);
  // Repaints when AutoRedraw is set or the form designer is active.
  void ConditionalRepaint();
  // The range ends of the layer's X (Y) axis as the mapping reads them.
  const TScaleProps& AxisX(int32_t Layer) const { return *FScalePropsX[Clamp12(Layer) - 1]; }
  const TScaleProps& AxisY(int32_t Layer) const { return *FScalePropsY[Clamp12(Layer) - 1]; }
  static int32_t Clamp12(int32_t Layer) { return Layer < 1 ? 1 : Layer > 2 ? 2 : Layer; }

  // Range of the data items of a layer with a margin (percent) and a
  // minimum span (percent of the middle).
  void LLCalcExtents(int32_t Layer, double Margin, double MinRange, double& MinX, double& MinY, double& MaxX,
                     double& MaxY) const;
  // Range of the data items (of Layer; 0 = all) strictly inside a window.
  void LLCalcMinMax(int32_t Layer, double RangeLoX, double RangeLoY, double RangeHiX, double RangeHiY,
                    double& MinX, double& MinY, double& MaxX, double& MaxY) const;

  // The data items and their long texts; shared by the charts of a sharing group.
  std::shared_ptr<TrcDataStore> FData = std::make_shared<TrcDataStore>();
  std::vector<TrcChartItem> FAnnoContainer;
  std::array<int32_t, kNumItemKinds> FItemCount{};
  int32_t FLastElemOnShow = 0;
  bool FSuppressPaint = true;
  // Isometric ranges hold a square whole rather than take Y from X: the X
  // span set (or the shorter span, on a resize) shows in both directions,
  // the longer side of the plot area widening its axis about its centre.
  bool FIsoHoldsSquare = false;

 private:
  void SaveItems(const std::string& FName, bool Anno) const;
  int32_t LoadItems(const std::string& FName, bool Anno, bool AppendIt);
  // A new item of Kind in the current drawing settings.
  TrcChartItem NewItem(TrcItem Kind, TCoordMode AnnoCoordMode, double x, double y, double x2, double y2) const;
  // Counts an item just stored in the data list.
  void CountDataItem(TrcItem Kind);
  // Stores a new item as a record of its own and returns it for filling in.
  TrcChartItem& Append(TrcItem Kind, TCoordMode AnnoCoordMode, double x, double y, double x2, double y2);
  void TextIntern(double x, double y, int32_t size, std::string_view txt, int32_t dx, int32_t dy,
                  TAlignment Alignment, TCoordMode CoordMode);
  void MoveToIntern(double x, double y, TCoordMode CoordMode);
  void DrawToIntern(double x, double y, TCoordMode CoordMode);
  void LineIntern(double x1, double y1, double x2, double y2, TCoordMode CoordMode);
  void RectangleIntern(double x1, double y1, double x2, double y2, TCoordMode CoordMode);
  void RectFrameIntern(double x1, double y1, double x2, double y2, TFrameStyle FrameStyle, TColor ShadowColor,
                       TColor HiLightColor, TCoordMode CoordMode);
  void ArrowIntern(TrcItem Kind, double x1, double y1, double x2, double y2, int32_t HeadSize, TCoordMode CoordMode);
  void EmptyDataList();
  void EmptyAnnoList();
  void SizeBitmaps();
  // The steps of ResetComp, in order.
  void ResetItemStore();
  void ResetLook();
  void ResetCaption();
  void ResetCrossHairs(const TNotifyEvent& Style);
  void ResetTextLabels(const TNotifyEvent& Style);
  void ResetDrawingDefaults(const TNotifyEvent& Style);
  void ResetAxes();
  void ResetLayoutAndZoom();
  void ResetMouseState();
  // The steps of Assign, in order: plain settings, item lists, axes, the
  // parts (cross-hairs, labels, background) and the event handlers.
  void AssignSettings(const TCustomRChart& Src);
  void AssignItems(const TCustomRChart& Src);
  void AssignAxes(const TCustomRChart& Src);
  void AssignParts(const TCustomRChart& Src);
  void AssignHandlers(const TCustomRChart& Src);
  // The paint guard: painting not suppressed, not loading, visible or
  // designed.  A paint that may not draw leaves the mouse's figures standing.
  bool MayPaint();
  // The plot image sized to the plot area (margins and shadow off the control).
  void SizePlotImage();
  // The chart image and the plot image as a paint builds them.
  void BuildImages(bool Monochrome, bool MouseTrace);
  void DrawGrid(TCanvas& Canvas, int32_t OffsetX, int32_t OffsetY);
  // The visible items of one list (Which: 0 all, 1 all but texts, 2 texts
  // only), then the pending polyline.
  void DrawItemList(TCanvas& Canvas, bool Anno, int Which, bool Monochrome, int32_t OffsetX, int32_t OffsetY);
  // With DataLayer > 0 labels tied to data are mapped on that layer whatever
  // their own, and the renderer remembers each label's brush colour.
  void DrawTextLabels(TCanvas& Canvas, int32_t OffsetX, int32_t OffsetY, int32_t DataLayer = 0);
  void RefreshCrossHairs();
  TPoint ItemWorldPos(int32_t Layer, double wx, double wy, int32_t OffsetX, int32_t OffsetY) const;
  void SetLineAttr(TCanvas& Canvas, TColor Pen, TPenStyle Style);
  void SetShapeAttr(TCanvas& Canvas, TColor Pen, TPenStyle Style, TColor Fill, bool Clear);
  void SyncRendererState(TCanvas& Canvas);
  void PushAxesIntoScales(int32_t Layer);
  void MarginChanged();
  // Resized: the plot area changed (with FIsoHoldsSquare the shorter span
  // is kept rather than X's).
  void FitIsometricY(int32_t Layer, bool Resized = false);
  // The Y range (yLo, yHi in, the new ends out) of layer Y that is
  // isometric with the X ends given; false when the plot area or the
  // numbers hold none.  With FIsoHoldsSquare a plot area wider than tall
  // widens the X ends instead, Y spanning the X span given.
  bool IsometricY(const TScaleProps& X, const TScaleProps& Y, Extended& xLo, Extended& xHi, Extended& yLo,
                  Extended& yHi) const;
  void FillTextLabel(TTextLabel& Label, double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                     int32_t PropertyTemplate);
  void ShowPlotImage();
  void AutoRangeImpl(int32_t Layer, double Margin, double MinRange, bool FitX, bool FitY);
  double ItemDistance(const TrcChartItem& It, double px, double py, bool Screen) const;
  // Renders as Paint does, without showing, and copies the result.
  void RenderCopy(TBitmap& Target, bool DataAreaOnly, bool Monochrome, bool CrossHairs);
  void ShareDataState();
  void TakeDataStateOf(const TCustomRChart& Src);
  // Leaves the sharing group: out of the owner's list, users released with
  // private copies of the items they show.  KeepCopy gives this chart a
  // private copy too (else it keeps its storage pointer for the caller).
  void LeaveDataSharing(bool KeepCopy);
  void RemoveDataUser(TCustomRChart* User);
  TCustomRChart* FUseDataOf = nullptr;
  std::vector<TCustomRChart*> FDataUsers;  // at most 4

  int32_t FNumChartItems = 0, FNumAnnoItems = 0;
  int32_t FNumAllocAnno = 0;
  int32_t FAllocSize = 1000;
  TLongTextArray FLongTextsAnno;
  int32_t FNumLongTextsAnno = 0;
  bool FAnnoMode = false, FAnnoBelowChart = false, FAnnoTextOnTop = true, FAnnosVisible = true;
  std::array<bool, 256> FItClassVisib{}, FAnnoClassVisib{};
  std::array<bool, 2> FLayerVisib{true, true};
  std::array<bool, 2> FMouseAffLayer{true, false};
  uint8_t RcClassDefault = 0;
  int32_t FDataTag = 0;
  bool FTranspItems = false;

  int32_t FActiveLayer = 1;
  std::array<TScale*, 2> FScalesX{}, FScalesY{};
  std::array<std::unique_ptr<TScalePropsHoriz>, 2> FScalePropsX;
  std::array<std::unique_ptr<TScalePropsVert>, 2> FScalePropsY;
  std::array<Extended, 2> Cpkx{}, Cpdx{}, Cpky{}, Cpdy{};
  bool FIsometric = false;
  int32_t Fxasp = 1, Fyasp = 1;
  std::unique_ptr<TJointLayers> FJointLayers;
  TFigType RcXLabelType = ftNum, RcYLabelType = ftNum;

  int32_t RcLRim = 50, RcRRim = 20, RcTRim = 20, RcBRim = 40;
  int32_t F3DRim = 0;
  TShadowStyle RcShadowStyle = ssFlying;
  TColor FShadowColor = 0xFF000011, RcShadowBakCol = 0xFF00000F;
  TrcLayout FStdLayout = rcl_X1Bottom_Y1Left;
  std::string FChartCaption;
  int32_t FCaptPosX = 0, FCaptPosY = -16;
  TAlignment FCaptAlignment = taRightJustify;
  TCaptionAnchorHoriz FCaptAnchorX = cahChartRight;
  TCaptionAnchorVert FCaptAnchorY = cavChartTop;
  int32_t FCaptTrim = 100;

  TColor RcDataCol = 0, FChartFrameCol = 0, RcFillCol = 0xC0C0C0, RcChartCol = 0xFFFFFF, RcWindCol = 0xFF00000F;
  TColor ColBakWindow = 0, ColBakChart = 0, ColBakFrame = 0, ColBakFont = 0, ColBakShadow = 0, ColBakShadowBgnd = 0;
  std::array<TColor, 2> ColBakScalesX{}, ColBakScalesY{}, ColBakSclFontX{}, ColBakSclFontY{};
  TPenStyle RcPenStyle{};
  uint8_t RcLineWid = 1;
  GridStyleType RcGridStyle = gsNone;
  TColor RcGridCol = 0;
  double RcGridDx = 0, RcGridDy = 0;
  std::unique_ptr<TFont> FTextFont;
  TTextBkg FTextBkStyle = tbClear;
  TAlignment FTextAlignment = taCenter;

  std::unique_ptr<TBitmap> ChartBmp, GrafBmp, AuxBmp;
  std::unique_ptr<TBakGndImg> FBackGroundImg;
  bool FInvalidDataBmp = false;
  bool FAvoidDupMarks = false;
  int32_t FDupMarksMinD = 1;
  bool FAutoRedraw = true;

  std::array<std::unique_ptr<TCrossHair>, 4> FCrossHair;
  std::array<std::unique_ptr<TTextLabel>, 30> FTextLabels;
  std::vector<TColoredPoint> FMTrace;
  int32_t FNumMTrace = 0;
  TColor FColorMTrace = 0xFFFFFF;
  bool FMTraceInvert = true;

  TMouseActMode RcMouseAction = maNone;
  bool FMCurFixed = true;
  double FPanGridDx = 1, FPanGridDy = 1, FPanGridOffsX = 0, FPanGridOffsY = 0;
  TZoomState FZoomState = zsNormal;
  TModalMouseBox FMouseBox{*this};
  std::array<std::array<TRectDouble, 16>, 2> FZoomStack{};
  int32_t FZStackPoi = 1;
  std::array<Extended, 4> FZoomRange{};

  // Mouse interaction state.
  bool InPlot(int32_t X, int32_t Y) const;
  void ClampToPlot(int32_t& X, int32_t& Y) const;
  void StoreAnchors(int32_t X, int32_t Y);
  void DragAxes(int32_t X, int32_t Y);
  void PanOrZoomDrag(int32_t X, int32_t Y);
  void DragCrossHair(int32_t X, int32_t Y);
  void DragLabel(int32_t X, int32_t Y);
  void RecordTrace(int32_t X, int32_t Y);
  void MoveFigure(int32_t X, int32_t Y);
  void FinishFigure(TMouseButton Button);
  void CancelDrag();
  // A drag of the left button not cancelled yet, a figure or a mouse box.
  bool MouseWorkUnderWay() const;
  void NoteDragView(int32_t X, int32_t Y);
  void FollowOutsideView();
  void RenewFigures();
  void PlaceWindAnchor();
  int32_t LastMouseX = 0, LastMouseY = 0;
  bool LButtonWasDown = false;
  bool FDragCancelled = false;  // until the left button is released
  bool FLeftHeld = false;       // the left button went down on this chart and is held
  // The data points (active layer) where the zoom window and the mouse box began.
  double FWindAnchorRX = 0, FWindAnchorRY = 0, FBoxAnchorRX = 0, FBoxAnchorRY = 0;
  std::array<int32_t, 2> FMAnchorScrX{}, FMAnchorScrY{};
  std::array<double, 2> FMAnchorRcLoX{}, FMAnchorRcHiX{}, FMAnchorRcLoY{}, FMAnchorRcHiY{};
  // The view a drag left at its last step (per layer X low, X high, Y low,
  // Y high) and the pointer there; the crosshair's or label's place where
  // its drag began.
  std::array<std::array<double, 4>, 2> FDragView{};
  int32_t FDragAtX = 0, FDragAtY = 0;
  double FDragFromX = 0, FDragFromY = 0;
  TMouseActMode FDragItem = maNone;  // maDragCrossH, maDragLabel: chosen what it drags
  int32_t WindAnchorX = 0, WindAnchorY = 0, WindOldCornerX = 0, WindOldCornerY = 0;
  TRubberFigure FFigure{*this};  // the zoom window, rubber band or selection being drawn
  int32_t CHNext = 1, TLNext = 1;
  bool FWasDblClk = false;
  bool MouseMoveActive = false;
  double FMousePosX = 0, FMousePosY = 0;
};

// The chart component applications place on forms.  It adds no data and no
// operation to TCustomRChart: every operation of the chart is public there.
// A TRChart is created with painting suppressed, and its window's creation
// (CreateWnd) enables painting without painting: the next paint draws it.
// Anchors, Constraints, hints and the look properties come from the control
// framework (Controls.h); properties of the form designer's control base that
// the platform does not have (drag and drop) are not offered; storing forms
// is not built, so stored defaults do not apply.
class TRChart : public TCustomRChart {
 public:
  using TCustomRChart::TCustomRChart;

 protected:
  void CreateWnd() override;
};

}  // namespace qel
