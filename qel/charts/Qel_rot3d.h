// The rotatable 3-D plot.  TRot3D draws a list of 3-D items - marks, polylines
// built from moves and draws, and single line segments - in parallel
// projection inside an optional shaded box with three half axes; the mouse
// turns the picture about two or three axes, zooms and pans it.
//
// Method: MakeVisible turns the items (user coordinates) into display objects
// once: centred on the mean (AutoOrigin) and scaled so that the data span
// 1000 internal units per axis (AutoScale; IsoMetric takes the smallest
// factor for all three), rounded half to even to integers.  The rotation
// matrix holds its elements times 1000 as integers (Rx(a)Rz(c) for two axes,
// Rz(c)Ry(b)Rx(a) for three; right-handed exchanges columns 1 and 2), and a
// point projects to ((x R11 + y R12 + z R13) div FMagnify + CentX, ...), depth
// row 3 (smaller = nearer).  So rotating, zooming and panning redraw the
// display objects with integer arithmetic only.  Products are formed in 64
// bits and every double is clamped before it becomes an integer; drawn
// pixels are limited to +-30000.
//
// Units: angles in degrees; Magnification = 4000 / FMagnify (0.1..5); pixels
// from the control's top left.  Failures: MakeVisible raises EQELRot3DError
// "insufficient memory" (component message) when its arrays cannot be had,
// leaving items and display objects as they were, or when the repaint that
// ends it cannot have its storage (the display objects are then the new
// ones), and holds the thread's cancellation off for its call (the label
// and render events run with the application's own); bad item indices read an
// item of kind tkNone and ignore writes; the searches give -1 when nothing
// counts, and skip display objects whose item was removed since the last
// MakeVisible.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_view3d.h"
#include "qel/core/Qel_chartmarks.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELRot3DError, EQELError);

// Item kinds.  tkNone means "no item" in results and tkEverything "any kind"
// in the searches; stored items have one of the four others.  (An enum class:
// the 2-D chart's TrcItem has kinds of the same names with other values.)
enum class Tr3Item : uint8_t { tkNone, tkMarkAt, tkLineto, tkLine, tkMoveto, tkEverything };
enum TAxDir : uint8_t { adLeftHanded, adRightHanded };

struct Tr3ChartItem {
  double x = 0, y = 0, z = 0;  // the point (first end of a tkLine)
  TColor color = 0;
  int32_t tag = 0;
  Tr3Item ItemKind = Tr3Item::tkNone;
  double x2 = 0, y2 = 0, z2 = 0;  // second end of a tkLine
  uint8_t marklw = 0;             // mark number (tkMarkAt) or pen width (tkLineto, tkLine)
};

// (Sender, Canvas); the 2-D chart's TRenderEvent carries two more arguments.
using TRot3DRenderEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;
using TLblRequestEvent =
    std::function<void(TObject* Sender, int32_t obj, std::string& LblText, int32_t& dx, int32_t& dy,
                       TAlignment& HAlign, TVerticalAlignment& VAlign, TFont& LblFont)>;

class TRot3D : public T3DView {
 public:
  explicit TRot3D(TComponent* AOwner);
  ~TRot3D() override;
  TRot3D(const TRot3D&) = delete;
  TRot3D& operator=(const TRot3D&) = delete;

  // ---- items (none of these repaints) ----
  // mk: the mark number 0..255, named by TChartMark (mrkCircle, ...).
  void MarkAt(double x, double y, double z, uint8_t mk);
  void Moveto(double x, double y, double z);
  void Drawto(double x, double y, double z);
  void Line(double x1, double y1, double z1, double x2, double y2, double z2);
  void RemoveLastItem();
  void RemoveItem(int32_t Index);
  void RemoveFirstItem() { RemoveItem(0); }
  // Item Index, or an item of kind tkNone outside 0..NumItems-1.
  Tr3ChartItem GetItemParams(int32_t Item) const;
  // Ignored outside the list and for records of kind tkNone or tkEverything.
  void SetItemParams(int32_t Item, const Tr3ChartItem& ItParams);
  Tr3ChartItem DataContainer(int32_t idx) const { return GetItemParams(idx); }
  // Replaces item idx (any kind); ignored outside 0..NumItems-1.
  void SetDataContainer(int32_t idx, const Tr3ChartItem& Item);
  int32_t NumItems() const { return static_cast<int32_t>(FItems.size()); }
  int32_t NumAllocated() const { return FNumAllocated; }
  Tr3Item TypeOfFirstItem() const { return FItems.empty() ? Tr3Item::tkNone : FItems.front().ItemKind; }
  Tr3Item TypeOfLastItem() const { return FItems.empty() ? Tr3Item::tkNone : FItems.back().ItemKind; }
  int32_t AllocSize() const { return FAllocSize; }
  void SetAllocSize(int32_t Value);  // 1..1000000, else ignored
  // Clears the picture to the background and empties the list; the display
  // objects stay until the next MakeVisible.
  void Clear();
  // Items to display objects, then paint.
  void MakeVisible();

  // ---- settings for new items ----
  TColor ColorData() const { return FDataCol; }
  void SetColorData(TColor Value) { FDataCol = Value & 0xFFFFFF; }
  int32_t DataTag() const { return FDataTag; }
  void SetDataTag(int32_t Value) { FDataTag = Value; }
  int32_t LineWidth() const { return FLineWidth; }
  void SetLineWidth(int32_t Value);  // 1..32

  // ---- display objects of the last MakeVisible ----
  int32_t NRotObj() const { return FNRotObj; }
  // Internal coordinates, property word (colour | kind << 24) and item index of
  // object i; zero outside 0..NRotObj-1.
  std::array<int32_t, 3> RotData(int32_t i) const;
  int32_t RotProp(int32_t i) const { return InObj(i) ? FRotProp[size_t(i)] : 0; }
  int32_t BackLink(int32_t i) const { return InObj(i) ? FBackLink[size_t(i)] : 0; }
  int32_t MinCoord(int32_t axis) const { return FMinCoord[Idx3(axis)]; }
  int32_t MaxCoord(int32_t axis) const { return FMaxCoord[Idx3(axis)]; }
  // Projection of an internal point: pixel (64 bits, not limited) and depth.
  void Project(int64_t x, int64_t y, int64_t z, int64_t& px, int64_t& py) const;
  int64_t Depth(int64_t x, int64_t y, int64_t z) const;

  // ---- searches ----
  int32_t FindNearestItemScreen(int32_t mx, int32_t my, Tr3Item ItemID, double& dist) const;
  int32_t FindNearestItemReal(double mx, double my, double mz, Tr3Item ItemID, double& dist) const;

  // ---- view ----
  double ViewAngleX() const { return FViewAngle[0]; }
  double ViewAngleY() const { return FViewAngle[1]; }
  double ViewAngleZ() const { return FViewAngle[2]; }
  void SetViewAngleX(double Value) { SetViewAngle(0, Value); }
  void SetViewAngleY(double Value) { SetViewAngle(1, Value); }
  void SetViewAngleZ(double Value) { SetViewAngle(2, Value); }
  void SetViewAngles(double vax, double vay, double vaz);
  // FRotMat element (ix, iy in 1..3) divided by 1000; 0 otherwise.
  double RotMat(int32_t ix, int32_t iy) const;
  int32_t RotMatInt(int32_t ix, int32_t iy) const;
  bool MouseRot3Axes() const { return FRotMat3D; }
  void SetMouseRot3Axes(bool Value);
  TAxDir AxDir() const { return FAxDir; }
  void SetAxDir(TAxDir Value);
  double Magnification() const { return 4000.0 / FMagnify; }
  void SetMagnification(double Value);
  int32_t MagnifyDivisor() const { return FMagnify; }
  int32_t CentX() const { return FCentX; }
  int32_t CentY() const { return FCentY; }
  void SetCentX(int32_t Value);  // clamped to 0..Width; paint
  void SetCentY(int32_t Value);
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }

  // ---- scaling (act at the next MakeVisible) ----
  bool IsoMetric() const { return FIsoMetric; }
  bool AutoOrigin() const { return FAutoOrigin; }
  bool AutoScale() const { return FAutoScale; }
  void SetIsoMetric(bool Value);
  void SetAutoOrigin(bool Value);
  void SetAutoScale(bool Value);
  double OriginX() const { return FOrigin[0]; }
  double OriginY() const { return FOrigin[1]; }
  double OriginZ() const { return FOrigin[2]; }
  void SetOriginX(double Value) { SetOrigin1(0, Value); }
  void SetOriginY(double Value) { SetOrigin1(1, Value); }
  void SetOriginZ(double Value) { SetOrigin1(2, Value); }
  void SetOrigins(double vax, double vay, double vaz);
  double ScaleFactX() const { return FScaleFact[0]; }
  double ScaleFactY() const { return FScaleFact[1]; }
  double ScaleFactZ() const { return FScaleFact[2]; }
  void SetScaleFactX(double Value) { SetScale1(0, Value); }
  void SetScaleFactY(double Value) { SetScale1(1, Value); }
  void SetScaleFactZ(double Value) { SetScale1(2, Value); }
  void SetScaleFactors(double sfx, double sfy, double sfz);

  // ---- appearance ----
  int32_t BoundBoxSize() const { return 2 * FBBSize; }
  void SetBoundBoxSize(int32_t Value);
  TBoundingBox BoundBoxStyle() const { return FBoundBox; }
  void SetBoundBoxStyle(TBoundingBox Value);
  int32_t AxSize() const { return FAxSize; }
  void SetAxSize(int32_t Value);
  bool ShowAxes() const { return FShowAxes; }
  void SetShowAxes(bool Value);
  const std::string& AxNameX() const { return FAxName[0]; }
  const std::string& AxNameY() const { return FAxName[1]; }
  const std::string& AxNameZ() const { return FAxName[2]; }
  void SetAxNameX(const std::string& Value) { SetAxName(0, Value); }
  void SetAxNameY(const std::string& Value) { SetAxName(1, Value); }
  void SetAxNameZ(const std::string& Value) { SetAxName(2, Value); }
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  TColorScheme ColorScheme() const { return FColorScheme; }
  void SetColorScheme(TColorScheme Value);
  // Colours: stored and painted, also when unchanged.
  TColor ColorFrame() const { return FFrameCol; }
  void SetColorFrame(TColor Value) { SetColorPaint(FFrameCol, Value); }
  TColor ColorChart() const { return FChartCol; }
  void SetColorChart(TColor Value) { SetColorPaint(FChartCol, Value); }
  TColor ColorCubeFrame() const { return FColorCubeFrame; }
  void SetColorCubeFrame(TColor Value) { SetColorPaint(FColorCubeFrame, Value); }
  TColor ColorCubeHidLin() const { return FColorCubeHidLin; }
  void SetColorCubeHidLin(TColor Value) { SetColorPaint(FColorCubeHidLin, Value); }
  TColor ColorCubeFaceLow() const { return FColorCubeFaceLo; }
  void SetColorCubeFaceLow(TColor Value) { SetColorPaint(FColorCubeFaceLo, Value); }
  TColor ColorCubeFaceHigh() const { return FColorCubeFaceHi; }
  void SetColorCubeFaceHigh(TColor Value) { SetColorPaint(FColorCubeFaceHi, Value); }
  TFontStyles TextFontStyle() const { return FTextFontStyle; }
  void SetTextFontStyle(TFontStyles Value);
  uint8_t TextMarkSize() const { return FTextMarkSize; }
  void SetTextMarkSize(uint8_t Value);

  // ---- drawing ----
  void Paint() override;
  // Renders the picture (black-and-white when asked) into Bitmap, sized to
  // the control.
  void RenderTo(TBitmap& Bitmap, bool BlkWhite);

  TRot3DRenderEvent OnBeforeRenderData;
  TRot3DRenderEvent OnDataRendered;
  TLblRequestEvent OnLblRequest;

 protected:
  virtual void CalcRotMatrix_2Ax();
  virtual void CalcRotMatrix_3Ax();
  void CalcRotMatrix();
  void SetCubeCorners();
  void InitGraf(TBitmap& Bmp, bool WhiteBkg, int32_t Enlarge);
  void ConstructDataBmp(TCanvas& Canvas, bool BlkWhite);
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  static size_t Idx3(int32_t i) { return static_cast<size_t>(i < 0 ? 0 : (i > 2 ? 2 : i)); }
  bool InObj(int32_t i) const { return i >= 0 && i < FNRotObj; }
  void Append(const Tr3ChartItem& it);
  void SetViewAngle(int i, double Value);
  void SetOrigin1(int i, double Value);
  void SetScale1(int i, double Value);
  void SetAxName(int i, const std::string& Value);
  void SetColorPaint(TColor& Field, TColor Value);
  TPoint ProjectClamped(int64_t x, int64_t y, int64_t z) const;
  void DrawMark(TCanvas& Canvas, int32_t obj, uint8_t mk, int32_t px, int32_t py, TColor g);

  std::array<std::array<int32_t, 3>, 8> CubeCorners{};
  std::array<double, 3> FViewAngle{110, 150, 210};
  TMouseActMode FMouseAction = maRotate;
  TColor FDataCol = clBlack;
  int32_t FLineWidth = 1;
  TAxDir FAxDir = adLeftHanded;
  int32_t FDataTag = 0;
  TColor FFrameCol = clBlack;
  TColor FChartCol = 0xFFFFFF;
  TColor FColBlackLine = clBlack, FColGrayLine = 0x808080, FColWhiteLine = 0xFFFFFF;
  TColorScheme FColorScheme = csSystem;
  TColor FColorCubeFrame = 0x404040;
  TColor FColorCubeHidLin = 0xB0B0B0;
  TColor FColorCubeFaceHi = 0xEEEEEE, FColorCubeFaceLo = 0xC0C0C0;
  TBoundingBox FBoundBox = bbFaces;
  int32_t FBBSize = 400;
  int32_t FAxSize = 700;
  bool FShowAxes = true;
  TFrameStyle FFrameStyle = fsLowered;
  bool FIsoMetric = false, FAutoOrigin = true, FAutoScale = true;
  std::array<double, 3> FOrigin{0, 0, 0};
  std::array<std::string, 3> FAxName{"X", "Y", "Z"};
  int32_t FMagnify = 5000;
  double FMagAnchor = 0.8;
  std::array<int32_t, 3> FMinCoord{}, FMaxCoord{};
  std::array<double, 3> FAngleAnchor{110, 150, 210};
  std::array<double, 3> FScaleFact{1, 1, 1};
  int32_t FCentX = 225, FCentY = 150;
  int32_t FCentXAnchor = 0, FCentYAnchor = 0;
  std::array<std::array<int32_t, 3>, 3> FRotMat{};
  int32_t FNRotObj = 0;
  std::vector<int32_t> FRotDataX{0}, FRotDataY{0}, FRotDataZ{0}, FBackLink{0}, FRotProp{0};
  std::vector<uint8_t> FRotMark{0}, FLineWid{0};
  bool FRotMat3D = false;
  TFontStyles FTextFontStyle{};
  uint8_t FTextMarkSize = 8;
  int32_t MouseAnchorX = 0, MouseAnchorY = 0;
  int32_t FNumAllocated = 0;
  int32_t FAllocSize = 1000;
  std::vector<Tr3ChartItem> FItems;
};

}  // namespace qel
