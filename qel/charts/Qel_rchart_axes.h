// The parts of the layered 2-D chart (Qel_rchart.h) that hold settings: an
// axis (TScaleProps and its horizontal and vertical forms), the joint layers,
// the background image and the text labels.  Failures: the joint-layer
// setters raise EQELRChartError; other setters clamp or ignore bad values.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "qel/charts/Qel_rchart_items.h"
#include "qel/charts/Qel_scale.h"

namespace qel {

// ---- axis settings -----------------------------------------------------------------

namespace detail {

// The settings of a chart axis that TScaleProps::Assign copies with '=';
// the font and the date format (each keeps its change handler) and the
// mouse action are copied apart or not at all.
struct TAxisSettings {
  std::string FCaption;
  int32_t FCaptionPosX = 0, FCaptionPosY = 0;
  TAlignment FCaptAlign = taCenter;
  TScaleUnitAnchor FCaptAnchor = uaSclTopLft;
  TColor FColorScale = 0;
  int32_t FDecPlaces = -2;
  bool FLogAx = false;
  TFigType FLabelType = ftNum;
  int32_t FMinTicks = 3;
  bool FNotYetLoaded = true;
  double FRangeLow = 0, FRangeHigh = 1;
  bool FShortTicks = true;
  std::string FScaleInscript;
  TScaleType FScaleType = sctXT;
  int32_t FScalePosX = 0, FScalePosY = 0;
  double FMinRngDiff = 1e-10;
  std::string FUserTickText;
  bool FVisible = false;
};

}  // namespace detail

// The persistent settings of one chart axis.  Every setter stores its value
// and fires OnChange (the chart pushes the settings into its helper scale),
// except where a comment says otherwise.  Assign copies every setting and the
// OnChange handler but not MouseAction nor the location, and fires nothing.
class TScaleProps : public TPersistent, private detail::TAxisSettings {
 public:
  TScaleProps();
  ~TScaleProps() override;
  TScaleProps(const TScaleProps&) = delete;
  TScaleProps& operator=(const TScaleProps&) = delete;

  // Every value back to its default; OnChange cleared.
  virtual void ResetComp();
  void Changed();
  void Assign(const TPersistent* Source) override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  int32_t CaptionPosX() const { return FCaptionPosX; }
  void SetCaptionPosX(int32_t Value);
  int32_t CaptionPosY() const { return FCaptionPosY; }
  void SetCaptionPosY(int32_t Value);
  TAlignment CaptionAlignment() const { return FCaptAlign; }
  void SetCaptionAlignment(TAlignment Value);
  TScaleUnitAnchor CaptionAnchor() const { return FCaptAnchor; }
  void SetCaptionAnchor(TScaleUnitAnchor Value);
  TColor ColorScale() const { return FColorScale; }
  void SetColorScale(TColor Value);
  // The owned date format; the setter copies the seven format values.
  TDTLabel& DateFormat() { return *FDTFormat; }
  const TDTLabel& DateFormat() const { return *FDTFormat; }
  void SetDateFormat(const TDTLabel& Value);
  // -3..12 (clamped).
  int32_t DecPlaces() const { return FDecPlaces; }
  void SetDecPlaces(int32_t Value);
  // True is refused after loading unless both ends are at least 1e-100 and
  // LabelType is not ftDateTime; OnChange fires either way.
  bool Logarithmic() const { return FLogAx; }
  void SetLogarithmic(bool Value);
  // ftDateTime switches Logarithmic off; ftTime sets DecPlaces to 4.
  TFigType LabelType() const { return FLabelType; }
  void SetLabelType(TFigType Value);
  const TFont& Font() const { return *FFont; }
  TFont& Font() { return *FFont; }
  void SetFont(const TFont& Value);
  int32_t MinTicks() const { return FMinTicks; }
  void SetMinTicks(int32_t Value);
  // An end closer than MinRange to the other moves the other to
  // value +- MinRange; on a logarithmic axis an end below 1e-100 is not
  // stored.  The ends are not ordered: a reversed range is kept.
  double RangeLow() const { return FRangeLow; }
  void SetRangeLow(double Value);
  double RangeHigh() const { return FRangeHigh; }
  void SetRangeHigh(double Value);
  double Center() const { return FRangeLow / 2 + FRangeHigh / 2; }  // no overflow at far ends
  bool ShortTicks() const { return FShortTicks; }
  void SetShortTicks(bool Value);
  const std::string& ScaleInscript() const { return FScaleInscript; }
  void SetScaleInscript(const std::string& Value);
  TScaleType ScaleType() const { return FScaleType; }
  void SetScaleType(TScaleType Value);
  // Pixels by which the axis moves outward from the plot area: the Y position
  // of horizontal axes, the X position of vertical ones.
  int32_t ScalePos() const;
  void SetScalePos(int32_t Value);
  int32_t ScalePosX() const { return FScalePosX; }
  int32_t ScalePosY() const { return FScalePosY; }
  // Values at or below 1e-100 are ignored (no event); a wider minimum widens
  // a narrower range about its centre and fires OnChange, otherwise nothing fires.
  double MinRange() const { return FMinRngDiff; }
  void SetMinRange(double Value);
  // Read by the chart's mouse handling; no event.
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }
  const std::string& UserTickText() const { return FUserTickText; }
  void SetUserTickText(const std::string& Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  // Whether the "while loading" rules apply (Logarithmic on any range).  A
  // settings object of a chart follows the chart: only a chart being loaded
  // (BeginLoad .. EndLoad) is loading, so one created in code never is.  A
  // stand-alone object keeps its own flag, true from creation or reset.
  bool NotYetLoaded() const;
  void SetNotYetLoaded(bool Value) { FNotYetLoaded = Value; }
  // The chart whose loading state counts (nullptr: the object's own flag).
  void SetHost(const TComponent* Host) { FHost = Host; }

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  std::unique_ptr<TDTLabel> FDTFormat;
  std::unique_ptr<TFont> FFont;
  friend class TCustomRChart;  // range operations write the ends without the setters' rules
  TMouseActMode FMouseAction = maNone;
  const TComponent* FHost = nullptr;
};

class TScalePropsHoriz : public TScaleProps {
 public:
  TScalePropsHoriz();
  void ResetComp() override;
  // slTop makes ScaleType sctXB, slBottom sctXT.
  TScaleLocationHoriz ScaleLocation() const { return FScaleLoc; }
  void SetScaleLoc(TScaleLocationHoriz Value);

 private:
  TScaleLocationHoriz FScaleLoc = slBottom;
};

class TScalePropsVert : public TScaleProps {
 public:
  TScalePropsVert();
  void ResetComp() override;
  // slLeft makes ScaleType sctYR, slRight sctYL.
  TScaleLocationVert ScaleLocation() const { return FScaleLoc; }
  void SetScaleLoc(TScaleLocationVert Value);

 private:
  TScaleLocationVert FScaleLoc = slLeft;
};

class TCustomRChart;

// Which layer's X and Y ranges control each layer.  A layer that controls
// another is controlled only by itself, so chains never form.
class TJointLayers : public TPersistent {
 public:
  explicit TJointLayers(TCustomRChart* AOwner);
  // Every layer controls itself.
  void ResetComp();
  int32_t L01xControlledBy() const { return FMasterLayerX[0]; }
  int32_t L02xControlledBy() const { return FMasterLayerX[1]; }
  int32_t L01yControlledBy() const { return FMasterLayerY[0]; }
  int32_t L02yControlledBy() const { return FMasterLayerY[1]; }
  // Index = the controlled layer, Value = its master.  Joining copies the
  // master's range of that axis into the layer and fires OnChange; Value =
  // Index unjoins without any other change.
  void SetControlledLayerX(int32_t Index, int32_t Value);
  void SetControlledLayerY(int32_t Index, int32_t Value);
  void SetL01xControlledBy(int32_t Value) { SetControlledLayerX(1, Value); }
  void SetL02xControlledBy(int32_t Value) { SetControlledLayerX(2, Value); }
  void SetL01yControlledBy(int32_t Value) { SetControlledLayerY(1, Value); }
  void SetL02yControlledBy(int32_t Value) { SetControlledLayerY(2, Value); }
  // The master of layer 1 or 2 (other layers: the layer itself).
  int32_t MasterX(int32_t Layer) const;
  int32_t MasterY(int32_t Layer) const;
  TCustomRChart* Owner() const { return FOwner; }

  void Changed();
  void Assign(const TPersistent* Source) override;
  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  friend class TCustomRChart;
  void SetControlled(bool X, int32_t Index, int32_t Value);
  std::array<int32_t, 2> FMasterLayerX{1, 2};
  std::array<int32_t, 2> FMasterLayerY{1, 2};
  TCustomRChart* FOwner;
};

// The plot area's background: an image file (Name; drawn by FillMode) or,
// without one, a region bounded by world values of the active layer painted
// in AreaColor.  Every setter stores its value and fires OnChange.
class TBakGndImg : public TPersistent {
 public:
  TBakGndImg() = default;
  void ResetComp();
  // With IncludePath the name is stored as given, otherwise only its file-name part.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  bool IncludePath() const { return FIncldPath; }
  void SetIncludePath(bool Value);
  TBkgFill FillMode() const { return FFillMode; }
  void SetFillMode(TBkgFill Value);
  TBGAreaMode AreaMode() const { return FBGAreaMode; }
  void SetAreaMode(TBGAreaMode Value);
  TColor AreaColor() const { return FBGAreaColor; }
  void SetAreaColor(TColor Value);
  double AreaLeft() const { return FBGAreaLeft; }
  void SetAreaLeft(double Value);
  double AreaRight() const { return FBGAreaRight; }
  void SetAreaRight(double Value);
  double AreaTop() const { return FBGAreaTop; }
  void SetAreaTop(double Value);
  double AreaBottom() const { return FBGAreaBottom; }
  void SetAreaBottom(double Value);
  void Changed();
  // Copies every field and the handler; fires nothing.
  void Assign(const TPersistent* Source) override;
  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  friend class TCustomRChart;
  std::string FName;
  bool FIncldPath = false;
  TBkgFill FFillMode = bfStretch;
  TBGAreaMode FBGAreaMode = bamNone;
  TColor FBGAreaColor = 0xDDDDDD;
  double FBGAreaLeft = -1, FBGAreaRight = 1, FBGAreaTop = 1, FBGAreaBottom = -1;
};

// A text label of the chart (labels 1..30).
class TTextLabel : public TCustomTextLabel {
 public:
  using TCustomTextLabel::TCustomTextLabel;
};

}  // namespace qel
