// The map control: a raster map image shown scrolled and magnified inside a
// windowed control, and calibrated so that image pixels and geographic
// positions convert into each other.  This header holds the control's core
// (fields, properties, the view, the ring of 16 saved views, panning, the
// mapping between control and image pixels, PositionInMap, ResizeMap), the
// calibration with its six models and the conversions both ways, the fits of
// the point models, the editing of calibration points, the quality measure
// and the calibration XML file; the rendering of the map with its graticules,
// UTM grid, landmarks, highlight and mouse trace, printing and export; the
// landmarks with their symbols and their XML file; the mouse interaction; the
// map-image files and empty maps; and the symbol repository, a numbered list
// of named symbol styles with a backup and its own XML file.
//
// Method and sources:
// - cmParabolicIp: a least-squares parabola per graticule line (TCurveFit);
//   pixel to position interpolates between the two nearest lines of each
//   kind, position to pixel interpolates the coefficients and intersects the
//   two curves by 15 fixed-point steps.
// - cmBiquadraticPn, cmEquiRect, cmUTM: least squares by singular values
//   (SVDSolve) on the variables' deviations from the middle of their range,
//   taken back to the terms of the variables themselves; the minimum-norm
//   solution of the raw terms when points are too few or the terms
//   dependent; one polynomial per direction, so a round trip is exact only
//   as far as the model fits.
// - cmMillerCylindrical: two straight lines (x on longitude in radians, y on
//   ln tan(pi/4 + 0.4 phi)), which is PROJ's +proj=mill up to scale and
//   offset.
// - cmConicConformal: the apex is found by a grid search over 20 passes of
//   5 x 5 candidates with halving steps (1e6 pixels down to 1); for each
//   candidate two straight-line fits give the rest.  The fits of the search
//   are written here (centred sums as TCurveFit's line fit) because the
//   search runs 1000 of them after every edited point.
// - cmUTM: northing and easting are linear in the pixel; positions go through
//   the transverse Mercator of Qel_geobasics in the map's own zone and
//   hemisphere, in both directions.
//
// Accuracy (measured, tests/test_geomap_calib.cpp): maps drawn by PROJ's
// equirectangular, Miller and equidistant conic projections, calibrated from
// noise-free points, convert every pixel to PROJ's position within 1e-9
// pixels (the equirectangular one also through the biquadratic model); a UTM
// map converts within 1e-9 pixels of its own northing and easting and 2
// micrometres of GeographicLib.  Fits of noisy points agree with numpy's
// least squares to 1e-9 degrees.  Pixels in the tens of thousands and
// positions far from 0 beside their spread (UTM metres at 1 mm per pixel,
// degrees at 1e-8 per pixel) give the exact least-squares fit's positions
// within some 20 units in their last place and its pixels (all six models,
// tests/test_geomap_offset.cpp).  Pixels are rounded half to even.
//
// Units: positions in decimal degrees, north and east positive (UTM northing
// and easting in metres on a cmUTM map); pixels of the map image with (0, 0)
// at its top-left corner, y downwards; control pixels likewise from the
// control's top-left corner; Resolution in metres per pixel.
//
// Failures: conversions never raise.  A model that cannot convert reports it
// by valid = false with result 0 (CalcLatitude, CalcLongitude) or false with
// x and y unchanged (CalcPixelCoords; also for a position or result that is
// not a finite number).  Editing operations raise EQELGeoMapError with the
// texts below for a wrong model, return false for full tables and for
// positions that are not finite numbers, and pass on TCurveFit's
// EQELMath2Error when the points cannot determine a Miller fit, or no conic
// apex can be evaluated (the point stays stored, the parameters keep their
// previous values).  The XML readers return false for a missing root element,
// for input that ends before "</geomap>" or inside any element (before its
// text is judged, so a cut file raises no format error) and for more lines,
// points or calibration points than a calibration holds, and raise
// EQELGeoMapError for the two errors of the format; on such a false or an
// error (also one of the map image the file names, or of a fit) the
// calibration and the image are left as they were (root attributes of root
// lines that do not match the id excepted).  Root attributes are read pair
// by pair, so any text written as an id, map name or caption reads back as
// written.  The symbol repository's reader likewise replaces the entries only
// when it found the root element and read the file to its end; its
// out-of-range indices are silent (the default symbol on reading, nothing on
// writing).  Magnifications of zero or below and not-a-number are refused;
// ResizeMap ignores such factors and those that leave no pixel, and raises the
// image-size error for more than 3000000 pixels.
//
// Rendering never raises (a graticule line of fewer than 3 points draws no
// parabola, an automatic graticule spacing of a span that is 0 or not finite
// draws no graticule, and no graticule or grid draws more than 10000 lines).
// Map images: the size in the file's header is checked against the limit
// before anything is decoded, and the decoder is held to the limit too; a
// failing load (unreadable or damaged file, another kind of image than the
// extension says, too many pixels) leaves the map as it was, raising the
// image's EInvalidGraphic or the map's size error.  Landmark files are read
// into a copy that replaces the landmarks only when the file was read to its
// end; a date stamp that is not a possible time reads as 0.  RenameMapImg
// never replaces an existing file and reports a failing rename by false.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread); ParseCalibData,
// WriteRawCalDataToOpenXMLFile and DrawLandMarkSymbolOnCanvas touch only their
// arguments and may run on any thread.  Landmark thinning draws from the
// process-wide run-time random generator.
#pragma once

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/geo/Qel_geobasics.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"

namespace qel {

class TMatrix;
class TStream;
class TTextFile;
namespace detail {
struct TGeoMapState;
}

QEL_DECLARE_EXCEPTION(EQELGeoMapError, EQELError);

// ---- calibration types ---------------------------------------------------------------

struct TCoords {
  double Latit = 0;
  double Longit = 0;
};

enum TCorners : uint8_t { gcoTopLeft, gcoBottomLeft, gcoBottomRight, gcoTopRight };
using TCornerArray = std::array<TCoords, 4>;  // indexed by TCorners

enum TGratLineKind : uint8_t { gtlMeridian, gtlParallel };

enum TCalibModel : uint8_t {
  cmParabolicIp, cmBiquadraticPn, cmConicConformal, cmMillerCylindrical, cmEquiRect, cmUTM, cmUndefined
};
// The names in the calibration file, indexed by TCalibModel.
inline constexpr std::array<std::string_view, 7> CalibModelNames = {
    "parabolicip", "biquadraticpn", "conicconformal", "millercylindrical", "equirect", "utm", "undefined"};

// What one calibration holds.
inline constexpr int32_t MaxCalLines = 25;
inline constexpr int32_t MaxCalLinePoints = 10;
inline constexpr int32_t MaxCalQuads = 200;

// One graticule line of cmParabolicIp: the longitude of a meridian or the
// latitude of a parallel, and map-image pixels on it (point k at CalPoints[k - 1]).
struct TCalibLine {
  TGratLineKind LineType = gtlMeridian;
  double LineValue = 0;
  int32_t NumPoints = 0;
  std::array<TPoint, MaxCalLinePoints> CalPoints{};
};

// One calibration point of the other models; on a cmUTM map Latitude holds
// the northing and Longitude the easting (metres).
struct TCalQuad {
  double Latitude = 0;
  double Longitude = 0;
  int32_t MapX = 0;
  int32_t MapY = 0;
};

// The calibration of one map.  Line k is CalLines[k - 1], point k CalQuads[k - 1];
// counts outside 0..capacity are read as the nearest limit.
struct TCalibData {
  std::string MapFName;
  std::string Caption;
  TCornerArray Corners{};
  double Resolution = 0;  // metres per pixel along the horizontal centre line
  int32_t NumCalLines = 0;
  std::array<TCalibLine, MaxCalLines> CalLines{};
  int32_t NumCalQuads = 0;
  std::array<TCalQuad, MaxCalQuads> CalQuads{};
  int32_t UTMZone = 0;  // 1..60 when set, -1 after clearing
  bool UTMSouth = false;
  TGeoEllipsoid Ellipsoid = gelWGS84;
};

// ---- landmarks --------------------------------------------------------------------------

enum TLandMarkElement : uint8_t {
  lmPlus, lmSquare, lmTriangle, lmCircle, lmArrowFrom, lmArrowTo, lmCrossBox, lmSpade, lmCross, lmUserDef
};
// The display names, indexed by TLandMarkElement (also the names in landmark files).
inline constexpr std::array<std::string_view, 10> LMTypeNames = {
    "Plus", "Square", "Triangle", "Circle", "ArrowFrom", "ArrowTo", "CrossBox", "Spade", "Cross", "User-Defined"};

// Identifiers keep at most 15 bytes and caption texts 80 (cut before a
// character that would not fit whole).
inline constexpr size_t LMIdentifierLength = 15;
inline constexpr size_t LMTextLength = 80;
// An alignment that stands for none of the three (such a caption is not drawn).
inline constexpr TAlignment taNoAlignment = static_cast<TAlignment>(255);
inline constexpr TVerticalAlignment vaNoAlignment = static_cast<TVerticalAlignment>(255);

// A landmark's symbol and its caption measure and turn differently:
//
//               symbol (TSymbolProperties)         caption (TLMTextProperties)
//   Size        pixels: half the symbol's width    points of the font
//   Direction   degrees clockwise from the top     degrees counter-clockwise from
//               of the screen (0 up, 90 right)     the plain left-to-right text
//   Colours     FGColor lines, BGColor halo/fill   FGColor text, BGColor its cell

// A landmark's symbol, centred on the landmark's pixel.  Size in pixels is
// half its width (the arms of plus and cross, half a square's side, the
// circle's radius, the distance of a triangle's or spade's corners from the
// centre, the sides of an arrow's head); Direction turns triangles and arrows
// only; Length is the arrow's length in pixels.  Transparent draws the
// outline only, without the fill or halo in BGColor.
struct TSymbolProperties {
  TLandMarkElement Kind = lmPlus;
  int32_t Size = 0;
  TColor FGColor = 0;
  TColor BGColor = 0;
  bool Transparent = false;
  int32_t Direction = 0;
  int32_t Length = 0;
  friend bool operator==(const TSymbolProperties&, const TSymbolProperties&) = default;
};

// A landmark's caption (empty Text: none).  Size in points; Direction in
// degrees counter-clockwise, the text turned about the point it is placed
// by.  dx and dy move the caption's anchor from the landmark's pixel, in
// control pixels (x to the right, y downwards, not turned with the text);
// the text is placed so that the point its alignments name lies on the
// anchor: HAlignment taLeftJustify the start of the text, taCenter its
// middle, taRightJustify its end; VAlignment vaTop the top of its cell,
// vaCenter the middle, vaBottom the bottom (cell: TextWidth x TextHeight,
// halves rounded down, measured along the turned text).  With dx 0, dy 8,
// taCenter and vaTop the caption stands centred below the landmark, its top
// 8 pixels down.  An alignment outside the three draws no caption.  Without
// Transparent, BGColor fills the text's cell.
struct TLMTextProperties {
  std::string Text;
  int32_t Size = 0;
  std::string FontName;
  TFontStyles FontStyles;
  TColor FGColor = 0;
  TColor BGColor = 0;
  bool Transparent = false;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t Direction = 0;
  TAlignment HAlignment = taLeftJustify;
  TVerticalAlignment VAlignment = vaTop;
};

// Latitude and longitude in degrees, altitude in metres; ClassFlag 0..255.
struct TLandMark {
  double Latitude = 0;
  double Longitude = 0;
  double Altitude = 0;
  uint8_t ClassFlag = 0;
  int32_t Tag = 0;
  TSymbolProperties SymbolProps;
  TLMTextProperties Caption;
  std::string Identifier;
  TDateTime Time = 0;
};

enum TLandMarkAction : uint8_t { lmaAdd, lmaRemove };
using TLandMarkActionEvent =
    std::function<void(TObject* Sender, bool& Allowed, TLandMarkAction Action, const TLandMark& LandMarkData)>;
using TDrawLandMarkEvent = std::function<void(TObject* Sender, bool& Handled, TCanvas& Canvas, TPoint APoint,
                                              const TLandMark& LandMarkData)>;
// Draws the application's data on an empty map before it is stored.
using TOnDrawMapDataEvent = std::function<void(TObject* Sender, TCanvas& MapCanvas, double LatLow, double LongLow,
                                               double LatHigh, double LongHigh, int32_t Wid, int32_t Hgt)>;

// Draws one symbol centred on (x, y).  Sets the pen colour, the brush colour
// and, for a transparent circle, the brush style clear, and leaves them so;
// pen width, style and mode are the canvas's.  lmUserDef draws nothing; a
// value beyond lmUserDef draws a small plus.
void DrawLandMarkSymbolOnCanvas(TCanvas& Canvas, int32_t x, int32_t y, TLandMarkElement Kind, TColor ColorFG,
                                TColor ColorBG, int32_t Size, int32_t Direction, int32_t Length, bool Transparent);

// ---- control types ---------------------------------------------------------------------

struct TgmZoomStackEntry {
  int32_t Left = 0;  // map-image pixel shown at the control's top-left corner
  int32_t Top = 0;
  double MagF = 0;  // magnification
};

enum TShowGrat : uint8_t { sgNone, sgPoints, sgLines, sgPointsAndLines, sgUTMGrid, sgPointsAndUTMGrid };

namespace geomap {
using TRenderEvent = std::function<void(TObject* Sender, TCanvas& Canvas)>;
}  // namespace geomap
using TMapImgRequestEvent = std::function<void(TObject* Sender, std::string& FileName)>;

// The tags of the map's XML files (calibration, landmarks, symbols); index 15
// also stands for every other name and for the end of the input.
inline constexpr std::array<std::string_view, 16> GeoMapXMLTags = {
    "geomap",   "/geomap",  "calline",  "corners",  "resolution", "gmlandmarks", "/gmlandmarks", "landmark",
    "calquads", "lmsymbols", "/lmsymbols", "symbol", "utmzone",   "utmsouth",    "ellipsoid",    "invalidtag"};

// True when (Latitude, Longitude), taken as plane coordinates, lies strictly
// inside the quadrilateral of the four corners in TCorners order; a point on
// an edge, a degenerate quadrilateral and NaN give false.
bool PositionInMap(double Latitude, double Longitude, const TCornerArray& Corners);

// Writes the calibration file of CalData (header line only with CreateHeader).
// Texts are written with the XML entities and character references that the
// readers decode.  EInOutError of the file passes on.
void WriteRawCalDataToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID,
                                  const TCalibData& CalData, TCalibModel CalibModel);
// Reads the calibration of the first root element whose id is DataID (any
// when empty, case ignored) into CalData and CalibModel without touching any
// control.  True when a root element was found and read to its end; graticule
// lines keep whatever number of points they have.  Fields the file does not
// name keep the caller's values (NumCalLines starts at 0).  False for a file
// that cannot be opened, a nil stream, no matching root element, input that
// ends early, and more lines, points or calibration points than a
// calibration holds (the record and model then as they were).
// EQELGeoMapError "ParseCalibData: ..." for the format errors.
bool ParseCalibData(const std::string& FName, std::string_view DataID, TCalibData& CalData,
                    TCalibModel& CalibModel);
bool ParseCalibData(TStream* InStream, std::string_view DataID, TCalibData& CalData, TCalibModel& CalibModel);

// ---- the control -------------------------------------------------------------------------

class TGeoMap : public TCustomControl {
 public:
  // 500 x 400 pixels, magnification 1, no image, model cmUndefined, an empty
  // calibration (UTMZone 0), the view (0, 0, 1.0) in slot 1 of the ring.
  explicit TGeoMap(TComponent* AOwner);
  ~TGeoMap() override;

  // Copies everything but the mouse trace and the event handlers from another
  // TGeoMap, without repainting; other sources go to the base class.
  void Assign(const TPersistent* Source) override;
  // Renders the whole picture onto the control's surface (which serves as the
  // off-screen picture): background, the image (from the cache below
  // CacheMagLimit, else the visible window stretched), OnBeforeRenderData,
  // graticule, grid and calibration markers, landmarks, OnDataRendered, the
  // highlight landmark, the mouse trace and the frame.  Everything from
  // OnBeforeRenderData to the highlight (the handlers' drawing too) is
  // clipped to the pixels that show the image: handlers find that rectangle
  // as the canvas's ClipRect.  Nothing while SuppressPaint is set.
  void Paint() override;

  // -- rendering, printing and export --
  // The picture as last rendered, with a black outline one pixel inside its
  // edge, onto the clipboard.
  void CopyToClipboard();
  // The whole map image at magnification 1 with everything drawn on it (no
  // frame) onto the clipboard; nothing without an image.
  void CopyEntireMapToClipboard();
  // Renders Width x Height pixels of the map, showing map-image pixel TopLeft
  // at the top-left corner with magnification MagFact, into DestBmp at
  // (PosHoriz, PosVert); DestBmp is enlarged to hold it.  No frame.  Nothing
  // for a size or magnification that is not positive; EQELGeoMapError for a
  // picture of more pixels than the image readers accept.
  void CopyToBMP(TBitmap& DestBmp, TPoint TopLeft, double MagFact, int32_t PosHoriz, int32_t PosVert,
                 int32_t Width, int32_t Height);
  // Printing at a map scale of 1 : Scale: the calibration's Resolution
  // (metres per map-image pixel) and the printer's resolution give printer
  // pixels per map-image pixel.  CalcExtentsOfPrint gives the printed size
  // of a window of map-image pixels (0 x 0 without a resolution or for a
  // Scale below 1).  The CopyToOpenPrinter forms draw onto the page of the
  // running job at printer pixel (PosHoriz, PosVert): the window MapWindow,
  // or Width x Height printer pixels from map-image pixel TopLeft on.
  // EPrinter "Printing not in progress" without a running job.
  void CalcExtentsOfPrint(const TRect& MapWindow, int32_t Scale, int32_t& Width, int32_t& Height);
  void CopyToOpenPrinter(const TRect& MapWindow, int32_t Scale, int32_t PosHoriz, int32_t PosVert);
  void CopyToOpenPrinter(TPoint TopLeft, int32_t Scale, int32_t PosHoriz, int32_t PosVert, int32_t Width,
                         int32_t Height);
  // The control's picture ScaleF times its size on screen (96 pixels per
  // inch; not positive counts as 1, above 100 as 100) with its top-left corner
  // at printer pixel (x, y); x and y then name the pixel past its bottom-right
  // corner.
  void CopyToOpenPrinter(int32_t& x, int32_t& y, double ScaleF);
  // One print job of one page with the control's picture at its top-left corner.
  void PrintIt(double ScaleF);

  // -- mouse trace --
  void ClearMouseTrace();
  // Point idx (1-based) with X the longitude and Y the latitude where its
  // pixel converts, else X, Y the map-image pixel and Flag $FFFF; any other
  // idx gives a zero point with Flag $FFFF.
  TColoredPoint MouseTrace(int32_t idx) const;

  // -- mouse --
  // Waits (running the message queue, MouseAction maNone meanwhile) until
  // the user has marked a rectangle with two clicks; true with its corners
  // (control pixels, ordered), false when a right click, MouseBoxAbort, the
  // map's form closing, the map's deletion, the application's end or the end
  // of all input cancelled it, and at once, with the open box left as it is,
  // while another MouseBox of this map waits.
  bool MouseBox(int32_t& xLo, int32_t& yLo, int32_t& xHi, int32_t& yHi);
  // Ends a running MouseBox (false), the zoom window, selection rectangle or
  // rubber band being drawn (erased), and a pan or drag zoom: its view at the
  // press comes back and the held button does nothing until released, as
  // after a right press during it.
  void MouseBoxAbort();
  // Every key while a drag, a figure or a mouse box is under way, so that
  // Escape ends it (KeyDown) instead of reaching the form's cancel button.
  uint32_t WMGetDlgCode() override;

  // -- landmarks (numbered from 1) --
  int32_t NumLandMarks() const { return FNumLandMarks; }
  // The record AddLandMark copies before it sets the fields it is given.  A
  // new control's: a blue (clBlue) cross of Size 7 on white (clWhite, not
  // transparent), Direction 0, Length 10; a caption without text of 8
  // points in "MS Sans Serif" (drawn as DejaVu Sans), black (clBlack),
  // transparent (BGColor clWhite), no styles, Direction 0, centred 8 pixels
  // below the landmark (dx 0, dy 8, taCenter, vaTop); ClassFlag 0, Tag 0,
  // no identifier, Time 0.
  const TLandMark& LandMarkDefault() const { return FDefaultLM; }
  // Texts longer than their capacity are cut.
  void SetLandMarkDefault(const TLandMark& Value);
  // A copy of landmark i; an all-zero record outside 1..NumLandMarks.
  TLandMark LandMarkData(int32_t i) const;
  // Replaces landmark i and repaints; ignored outside 1..NumLandMarks.
  void SetLandMarkData(int32_t i, const TLandMark& Value);
  void SetLMClassVisible(int32_t LMClass, bool Value);
  int32_t HighLightLandMark() const { return FHighLM; }
  // Values outside 0..NumLandMarks become 0.
  void SetHighLightLandMark(int32_t Value);
  void SetHighLightProperties(TColor ColorFG, TColor ColorBG, bool Transparent);
  // Each asks OnLandMarkAction (lmaAdd) and then repaints; the fields not
  // given come from LandMarkDefault (the caption forms set only the text,
  // its size in points and its colour; the last form sets the whole symbol).  Calls that would change the landmarks
  // from inside OnLandMarkAction or OnDrawLandmark do nothing.
  void AddLandMark(double Lat, double Long, double Altitude);
  void AddLandMark(double Lat, double Long, double Altitude, std::string_view Identifier, TDateTime Time);
  void AddLandMark(double Lat, double Long, double Altitude, std::string_view CaptionText, int32_t CaptionSize,
                   TColor CaptionColor);
  void AddLandMark(double Lat, double Long, double Altitude, std::string_view Identifier, TDateTime Time,
                   std::string_view CaptionText, int32_t CaptionSize, TColor CaptionColor);
  void AddLandMark(double Lat, double Long, double Altitude, TLandMarkElement Element, uint8_t ClassFlag,
                   std::string_view Identifier, TDateTime Time, int32_t Tag, TColor ColorFG, TColor ColorBG,
                   int32_t Size, bool Transparent, int32_t Direction, int32_t Length);
  // Removals ask OnLandMarkAction (lmaRemove) for each landmark.  ClassFlag
  // 0..255 selects one class, anything else all.  Distances are in degrees
  // taken as plane coordinates.  The radius and rectangle forms return the
  // number removed (strictly inside); the nearest-landmark form and the index
  // form return the number of the landmark removed, 0 for none.  Gaps are
  // filled with the last landmarks, so numbers above the first gap change.
  int32_t RemoveLandMark(double Lat, double Long, int32_t ClassFlag, double Radius);
  int32_t RemoveLandMark(const TRectDouble& Rect, int32_t ClassFlag);
  int32_t RemoveLandMark(double Lat, double Long, int32_t ClassFlag);
  int32_t RemoveLandMark(int32_t LmIndex);
  void RemoveLastLandMark();
  // Every landmark of exactly that class (asking); the second form removes
  // all without asking.
  void RemoveAllLandMarks(uint8_t ClassFlag);
  void RemoveAllLandMarks();
  // Storage that cannot be had in the adding, removing and reading routines
  // above (their repaint included) and in Assign raises EQELGeoMapError
  // "...: insufficient memory"; these routines hold the thread's
  // cancellation off for their call and run OnLandMarkAction and the render
  // events with the application's own.
  // The landmark of the class nearest to the position, 0 for none.
  int32_t FindLandMark(double Lat, double Long, int32_t ClassFlag) const;
  // Reads the landmarks of the first root element "gmlandmarks" whose id is
  // DataID (any when empty, case ignored), replacing all landmarks, without
  // asking OnLandMarkAction.  False for a file that cannot be opened or holds
  // no such root (landmarks unchanged).  The file form repaints.
  bool LoadLandMarks(const std::string& FName, std::string_view DataID);
  bool ReadLandMarksFromOpenXMLFile(TTextFile& F, std::string_view DataID);
  // Writes all landmarks as a landmark file the readers read back exactly
  // (times to the second); EInOutError of the file passes on.
  void SaveLandmarks(const std::string& FileName, std::string_view DataID);
  void WriteLandMarksToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID);

  // -- calibration (conversions) --
  // (The polynomial models convert inline: these run for every vertex and
  // landmark drawn.)
  // Latitude (degrees, north positive) of map-image pixel (x, y); valid =
  // false and 0 where the model cannot convert (cmUndefined, a parabolic
  // calibration with fewer than two fitted parallels or meridians, no Miller
  // fit yet).  On a cmUTM map: the pixel's northing and easting through
  // UTMToLatLong in the map's zone.
  double CalcLatitude(int32_t x, int32_t y, bool& valid) const;
  double CalcLatitude(TPoint APoint, bool& valid) const { return CalcLatitude(APoint.X, APoint.Y, valid); }
  // Longitude (degrees, east positive) of map-image pixel (x, y), as CalcLatitude.
  double CalcLongitude(int32_t x, int32_t y, bool& valid) const;
  double CalcLongitude(TPoint APoint, bool& valid) const { return CalcLongitude(APoint.X, APoint.Y, valid); }
  // Map-image pixel (x, y) of latitude Lat and longitude Long (degrees),
  // rounded half to even; false with x and y unchanged where the model cannot
  // convert (cmUndefined; a parabolic calibration without two fitted
  // parallels and meridians, or whose lines do not meet; conic and Miller
  // calibrations without a fit) or a value is not finite.
  bool CalcPixelCoords(double Lat, double Long, int32_t& x, int32_t& y) const;
  // The pixel of a UTM position of the map's zone; x = y = 0 and false
  // unless the model is cmUTM and the pixel is a finite number.
  bool CalcPixelCoordsUTM(double Northing, double Easting, int32_t& x, int32_t& y) const;
  // The row where the line of the northing crosses column x, and the column
  // where the line of the easting crosses row y (cmUTM; 0 when the map's
  // axes give no crossing).
  int32_t CalcUTMyFromNorthingX(double Northing, int32_t x) const;
  int32_t CalcUTMxFromEastingY(double Easting, int32_t y) const;
  // Fits a parabola to every graticule line of 3 or more points.  True with
  // at least two fitted parallels and two fitted meridians; else the matrix
  // becomes 5 x 1 zeros.  Lines with fewer points take no part in the
  // conversions.
  bool RecalcGratMat();
  void CalcExtentsAndResolution();
  void RecalcCalibration();
  void ClearCalibData();
  void Clear();

  // -- calibration (fitting and points) --
  // Each adds a point at map-image pixel (PixPosX, PixPosY), refits the
  // model and repaints; false when the table is full or a value is not
  // finite.  cmParabolicIp: a point of the parallel (LineValue = latitude) or
  // meridian (longitude) in degrees.
  bool AddCalibPoint(TGratLineKind GratLineKind, double LineValue, int32_t PixPosX, int32_t PixPosY);
  // The point models but cmUTM: latitude and longitude in degrees.
  bool AddCalibPoint(double Latit, double Longit, int32_t PixPosX, int32_t PixPosY);
  // cmUTM: northing and easting in metres in the map's zone (1..60) and
  // hemisphere; another zone or hemisphere raises "UTM zone parameter changed".
  bool AddCalibPoint(double Northing, double Easting, int32_t Zone, THemisphere Hemisphere, int32_t PixPosX,
                     int32_t PixPosY);
  bool RemoveCalibPoint(TGratLineKind GratLineKind, double LineValue, int32_t PixPosX, int32_t PixPosY);
  bool RemoveCalibPoint(int32_t PixPosX, int32_t PixPosY);
  // A point removed from a cmUTM map goes back only to a cmUTM map (in its
  // current zone), one from another point model only to another point model.
  void RestoreLastDeletedCalPoint();
  // The standard deviations, in pixels, of the differences between the
  // calibration points' pixels and the pixels the model gives for their
  // positions (x and y); 0 for fewer than 3 points or a line model.
  void CalibQuality(double& QualX, double& QualY) const;
  void CalcBiquadraticCalibration();
  void CalcEquiRectCalibration();
  void CalcMillerCylCalibration();
  void CalcConicCalibration();

  // -- calibration file --
  void WriteCalDataToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID);
  void SaveCalDataAsXML(const std::string& FileName, std::string_view DataID);
  // The stream form: no utmzone, utmsouth and ellipsoid elements; resolution
  // and calquads always.
  void SaveCalDataAsXML(TStream& OutStream, std::string_view DataID);
  // The result is RecalcGratMat's (true only for a parabolic calibration of
  // two parallels and two meridians); lines of fewer than 3 points are
  // dropped; a named map image is loaded; corners and resolution are the
  // file's.  A named image that cannot be loaded (SetMapImgName's errors)
  // and a fit that raises pass their error on with the calibration and the
  // image as they were.
  bool ReadCalDataFromOpenXMLFile(TTextFile& F, std::string_view DataID);
  bool LoadCalDataFromXML(const std::string& FName, std::string_view DataID);
  bool LoadCalDataFromXML(TStream* InStream, std::string_view DataID);

  // -- view --
  void ResizeMap(int32_t LongerEdgeLength);
  void ResizeMap(double Magnification);
  void ZoomHistory(int32_t Index);
  void ClearZoomHistory();
  // The view fills the control: where the image at the current
  // magnification is smaller than the control in a direction, it is centred
  // in that direction (TopLeft there is (image - control / Magnification) / 2
  // rounded, negative); where it is larger, TopLeft is clamped to 0..image -
  // control / Magnification.  PanMapToFillWindow (and so the confined pan and
  // BringMapPixelToCenter), BringLocationToCenter and ZoomFitPage place the
  // view so.  SetMagnification, the zoom window and the drag zoom centre the
  // image where it is smaller and leave TopLeft as it is (or as they computed
  // it) elsewhere.  SetTopLeft, ZoomHistory and loading an image (TopLeft
  // (0, 0)) store the view as they are given it.
  void PanMapToFillWindow();
  void BringMapPixelToCenter(TPoint APoint);
  void BringLocationToCenter(double Latitude, double Longitude);
  void ZoomFitPage();
  TPoint ControlToMapImage(const TPoint& APoint) const;
  TPoint MapImageToControl(const TPoint& APoint) const;
  bool IsPositionWithinMap(double Latit, double Longit) const {
    return PositionInMap(Latit, Longit, FCalibData.Corners);
  }

  // -- map image --
  // The file named, "$unknown$" for a bitmap handed over, empty for none.
  const std::string& MapImgFile() const { return FMapImgName; }
  // Loads a .jpg, .jpeg or .bmp file (the extension in any case selects the
  // decoder; OnMapImageRequest may redirect the name; a name that differs
  // from the file only in letter case finds it), resets TopLeft and repaints.
  // A missing file or another extension leaves the image as it is but no
  // image name and size 0.  EQELGeoMapError for more than 3000000 pixels and
  // the image's errors, the map unchanged.
  void SetMapImgName(const std::string& Value);
  const TBitmap& MapBitmap() const { return *GrafBmp; }
  // Takes a copy; EQELGeoMapError for more than 3000000 pixels, the map unchanged.
  void SetMapBitMap(const TBitmap& Value);
  int32_t MapImgWidth() const { return FMapImgWidth; }
  int32_t MapImgHeight() const { return FMapImgHeight; }
  // Writes the image as FileName without extension + ".jpg" and the
  // calibration beside it (".xml"); MapImgFile becomes the bare image name.
  // The files' errors pass on, MapImgFile then as it was.
  void SaveMap(const std::string& FileName, std::string_view DataID);
  // Renames the image file to Name (reduced to file-name characters, its
  // extension replaced by the image's) in the image's folder.  False, with
  // nothing changed, without an image file, for an empty name, when a file of
  // the new name exists or when the rename fails.
  bool RenameMapImg(std::string_view Name);
  // Draws an empty map of Wid x Hgt pixels (at least 100 each; a frame 30
  // pixels inside, parallels every dLat and meridians every dLong degrees,
  // labelled; a step that is not positive counts as 1; swapped bounds are
  // put in order), lets OnDrawMapData draw on it, writes it as
  // FName without extension + ".bmp" (4 bits per pixel) with the calibration
  // file ".xml" and loads both (model cmBiquadraticPn).  EQELGeoMapError,
  // with nothing written, for bounds that are not finite or span no range and
  // for more than 3000000 pixels.  At most 10000 lines each way are drawn.
  void CreateAndLoadEmptyMap(const std::string& FName, double LatLow, double LongLow, double LatHigh,
                             double LongHigh, double dLat, double dLong, int32_t Wid, int32_t Hgt,
                             const TOnDrawMapDataEvent& OnDrawMapData);
  // The same in memory (24 bits per pixel; frame, lines and labels only with
  // ShowGrid), calibrated with model cmEquiRect; no files.
  void CreateEmptyMapInMemory(double LatLow, double LongLow, double LatHigh, double LongHigh, double dLat,
                              double dLong, int32_t Wid, int32_t Hgt, bool ShowGrid,
                              const TOnDrawMapDataEvent& OnDrawMapData);

  // -- properties --
  bool AllowPan() const { return FMouseAction == maPan; }
  void SetAllowPan(bool Value) { FMouseAction = Value ? maPan : maNone; }
  bool AntiAlias() const { return FAntiAlias; }
  void SetAntiAlias(bool Value);
  double CacheMagLimit() const { return FCacheMagLimit; }
  void SetCacheMagLimit(double Value);
  TCalibModel CalibModel() const { return FCalibModel; }
  void SetCalibModel(TCalibModel Value);
  const TCalibData& CalibData() const { return FCalibData; }
  // Stores the record (counts limited to the capacities); call
  // RecalcCalibration afterwards.
  void SetCalibData(const TCalibData& Value);
  const std::string& CalibDataFile() const { return FCalDatName; }
  // An existing file is loaded (LoadCalDataFromXML, any id) and then named
  // here; when loading raises, the name stays as it was.  Another name
  // leaves the stored name and empties the map image's name and size.
  void SetCalibDataFile(const std::string& Value);
  const std::string& Caption() const { return FCalibData.Caption; }
  void SetCaption(const std::string& Value) { FCalibData.Caption = Value; }
  TColor ColorBackGnd() const { return FColorBakGnd; }
  void SetColorBackGnd(TColor Value);
  TColor ColorGraticule() const { return FColorGratLine; }
  void SetColorGraticule(TColor Value);
  TColor ColorCalibPoints() const { return FColorGratPoints; }
  void SetColorCalibPoints(TColor Value);
  TColor ColorFrame() const { return FFrameColor; }
  void SetColorFrame(TColor Value);
  bool ConfinePanToMapImage() const { return FConfinePan; }
  void SetConfinePanToMapImage(bool Value);
  const std::string& EmptyMsg() const { return FEmptyMsg; }
  void SetEmptyMsg(const std::string& Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle Value);
  double GratLineDist() const { return FGratLineDist; }
  void SetGratLineDist(double Value);
  int32_t UTMGridDist() const { return FUTMGridDist; }
  void SetUTMGridDist(int32_t Value);
  int32_t UTMZone() const { return FCalibData.UTMZone; }
  void SetUTMZone(int32_t Value);
  THemisphere UTMHemisphere() const { return FCalibData.UTMSouth ? hemiSouth : hemiNorth; }
  void SetUTMHemisphere(THemisphere Value) { FCalibData.UTMSouth = Value == hemiSouth; }
  // A pan or drag zoom lasts while the left button, pressed on the map, is
  // held: a right press, MouseBoxAbort or Escape (KeyDown) ends it with the
  // view of its press back, and the held button then does nothing until
  // released.  A view set by others during the drag (the application's wheel
  // zoom) is where the drag goes on from, and what a cancel brings back.  A
  // right press, MouseBoxAbort or Escape also ends the zoom window, the
  // selection rectangle and the rubber band, erased (the band with the
  // segments before its corners), without a zoom, OnSelectRect or
  // OnEndRubberBand.
  TMouseActMode MouseAction() const { return FMouseAction; }
  void SetMouseAction(TMouseActMode Value) { FMouseAction = Value; }
  TColor MouseTraceColor() const { return FColorMTrace; }
  void SetMouseTraceColor(TColor Value) { FColorMTrace = Value; }
  bool MouseTraceInvert() const { return FMTraceInvert; }
  void SetMouseTraceInvert(bool Value) { FMTraceInvert = Value; }
  TShowGrat ShowGraticule() const { return FShowGrat; }
  void SetShowGraticule(TShowGrat Value);
  double Magnification() const { return FMagnify; }
  // Values that are not finite and greater than 0 are ignored.
  void SetMagnification(double Value);
  TPoint TopLeft() const { return FTopLeft; }
  void SetTopLeft(TPoint Value);
  bool SuppressPaint() const { return FSuppressPaint; }
  void SetSuppressPaint(bool Value);
  TZoomState ZoomState() const { return FZoomState; }
  // StackIx 0 is the view pushed last, -15 the oldest; all zero outside.
  TgmZoomStackEntry ZoomStack(int32_t StackIx) const { return GetZoomStackEntry(StackIx); }
  int32_t LastClickPosX() const { return FLastMClickPosX; }
  int32_t LastClickPosY() const { return FLastMClickPosY; }
  int32_t LastMousePosX() const { return FLastMMousePosX; }
  int32_t LastMousePosY() const { return FLastMMousePosY; }
  double LastClickLatitude() const;
  double LastClickLongitude() const;
  int32_t LMRandomDisplayThreshold() const { return FLMRandSampleLimit; }
  void SetLMRandomDisplayThreshold(int32_t Value);
  bool LMClassVisible(int32_t LMClass) const {
    return LMClass >= 0 && LMClass <= 255 && FLMClassVisible[static_cast<size_t>(LMClass)];
  }
  int32_t NumMTracePoints() const { return FNumMTrace; }

  // The graticule matrix: one row per graticule line (a single zero row
  // without a usable graticule); columns kind (1 parallel, 0 meridian),
  // value, k0, k1, k2.
  const TMatrix& GratMat() const { return *FGratMat; }

  // -- events --
  TLandMarkActionEvent OnLandMarkAction;
  TDrawLandMarkEvent OnDrawLandmark;
  // Progress while an image file loads or saves.
  TProgressEvent OnDataLoading;
  TZoomPanEvent OnZoomPan;
  TSelectRectEvent OnSelectRect;
  TOnRubberBandActionEvent OnBeginRubberBand;
  TOnRubberBandActionEvent OnContinueRubberBand;
  TOnRubberBandActionEvent OnEndRubberBand;
  TMapImgRequestEvent OnMapImageRequest;
  geomap::TRenderEvent OnBeforeRenderData;
  geomap::TRenderEvent OnDataRendered;

 protected:
  void AssignTo(TPersistent* Dest) const override;
  // The press is handled before OnMouseDown and the move before OnMouseMove;
  // OnMouseUp fires before the release is handled.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  // After OnKeyDown: Escape (Key still VK_ESCAPE) while a pan, drag zoom,
  // zoom window, selection rectangle, rubber band or mouse box is under way
  // ends it as MouseBoxAbort does, and Key becomes 0.
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void ZoomStateOnStack();
  TgmZoomStackEntry GetZoomStackEntry(int32_t StackIx) const;
  void DoZoomPanEvent();
  void DoSelectRectEvent(int32_t Layer, double LoX, double LoY, double HiX, double HiY);

 private:
  friend struct detail::TGeoMapState;
  // What a render shows: Width x Height pixels from map-image pixel T on at
  // magnification M.  Screen renders use the image cache and draw the frame.
  struct TRenderView {
    int32_t W = 0, H = 0;
    double M = 1;
    TPoint T{0, 0};
    bool Screen = true;
  };
  void ConstructInternalMapImg(TCanvas& C, const TRenderView& V);
  // Returns the rectangle of the picture's pixels that show the image.
  TRect DrawMapImage(TCanvas& C, const TRenderView& V);
  void DrawGraticule(TCanvas& C, const TRenderView& V);
  void DrawUTMGrid(TCanvas& C, const TRenderView& V);
  void DrawLandMarks(TCanvas& C, const TRenderView& V);
  void DrawHighLight(TCanvas& C, const TRenderView& V);
  void DrawMouseTrace(TCanvas& C, const TRenderView& V);
  // Renders a view into Bitmap (sized to it) with the control's view set to
  // it meanwhile, so that handlers convert pixels as drawn.
  void RenderInto(TBitmap& Bitmap, const TRenderView& V);
  // Northing and easting of a position in the map's zone and hemisphere.
  void ProjectUTM(double Lat, double Long, double& Northing, double& Easting) const;
  // Adds a built landmark after asking; repaints.
  void AppendLandMark(const TLandMark& LM);
  bool AskLandMark(TLandMarkAction Action, const TLandMark& LM);
  // Storage back to 1000 records when no landmark is left, then paint.
  void FinishRemoval();
  // Removes the marked landmarks (0-based), filling gaps with the last ones.
  int32_t CompactLandMarks(std::vector<bool>& Marked);
  int32_t NearestLandMark(double Lat, double Long, int32_t ClassFlag) const;
  // Draws an empty map into Bmp (normalised bounds) and returns nothing.
  void DrawEmptyMap(TBitmap& Bmp, double LatLow, double LongLow, double LatHigh, double LongHigh, double dLat,
                    double dLong, bool Grid, const TOnDrawMapDataEvent& OnDrawMapData);
  // Runs the fit of the current model.
  void FitModel();
  // SetMapImgName, handing over the bitmap a loaded image replaces (else
  // Replaced stays as it is).
  void LoadMapImage(const std::string& Value, std::unique_ptr<TBitmap>& Replaced);
  // The reader behind the file and stream forms.
  template <class Input>
  bool ReadCalData(Input& In, std::string_view DataID);
  // The parabolic conversions.
  double ParabolicValue(bool Parallels, double x, double y, bool& valid) const;
  bool ParabolicPixel(double Lat, double Long, int32_t& x, int32_t& y) const;
  // The conversions of the other models.
  double ModelLatitude(int32_t x, int32_t y, bool& valid) const;
  double ModelLongitude(int32_t x, int32_t y, bool& valid) const;
  bool ProjectionPixel(double Lat, double Long, int32_t& x, int32_t& y) const;
  // Stores the rounded pixel (halves to even, clamped to the integers);
  // false, with x and y untouched, for a pixel that is not a finite number.
  static bool StorePixel(double px, double py, int32_t& x, int32_t& y) {
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    const auto round = [](double v) {
      const double r = std::nearbyint(v);
      return r <= -2147483648.0 ? INT32_MIN : r >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(r);
    };
    x = round(px);
    y = round(py);
    return true;
  }
  // One conic apex: the four other parameters and the squared error; false,
  // with the line fit's error text, when its fits fail.
  bool EvaluateConicApex(double C1, double C2, std::array<double, 6>& Pars, double& Err, const char*& Fault) const;
  // What every editing operation ends with: graticule matrix, the model's
  // fit, corners and resolution, paint.
  void FinishEdit();

  // The image scaled once to FCacheMag.
  std::unique_ptr<TBitmap> FImgCache;
  double FCacheMag = 0;
  bool FCacheAA = true;
  double FCacheMagLimit = 2.0 / 3.0;
  TColor FColorBakGnd = 0xC0C0C0;
  TFrameStyle FFrameStyle = fsSimple;
  TColor FFrameColor = 0;
  TColor FColorGratLine = 0xFF0000;
  TColor FColorGratPoints = 0x0000FF;
  TColor FColBlackLine = 0, FColGrayLine = 0x808080, FColWhiteLine = 0xFFFFFF;
  std::string FEmptyMsg = "GeoMap: empty";
  int32_t FNumLandMarks = 0;
  // Landmark k at [k - 1]; the size is a multiple of 1000 records, at least 1000.
  std::vector<TLandMark> FLandMarks;
  TLandMark FDefaultLM;
  // Handlers that see landmarks run (OnLandMarkAction, OnDrawLandmark): the
  // landmarks must not change meanwhile.
  int32_t FLMLocks = 0;
  bool FLButtonWasDown = false;
  std::array<bool, 256> FLMClassVisible;
  int32_t FLMRandSampleLimit = 20000;
  std::string FMapImgName;
  int32_t FMapImgWidth = 0, FMapImgHeight = 0;
  double FMagnify = 1.0;
  TZoomState FZoomState = zsNormal;
  TModalMouseBox FMouseBox{*this};
  std::vector<TColoredPoint> FMTrace;
  int32_t FNumMTrace = 0;
  TColor FColorMTrace = 0xFFFFFF;
  bool FMTraceInvert = true;
  int32_t FWindOldCornerX = 0, FWindOldCornerY = 0, FWindAnchorX = 0, FWindAnchorY = 0;
  TShowGrat FShowGrat = sgNone;
  TPoint FTopLeft{0, 0};
  TCalibModel FCalibModel = cmUndefined;
  TCalQuad FBiQuadOops{};
  TCalibLine FParaIpOops{};
  bool FRestoreBiQuadOK = false, FRestoreParaIpOK = false;
  // FBiQuadOops holds a northing and easting (removed from a cmUTM map).
  bool FOopsUTM = false;
  bool FSuppressPaint = false;
  bool FConfinePan = true;
  TMouseActMode FMouseAction = maPan;
  bool FRubberBandOn = false, FSelectRectOn = false;
  bool FBandCorners = false;  // segments of the band left drawn at its corners
  int32_t FRubberBAnchorX = 0, FRubberBAnchorY = 0, FRubberBandOldX = 0, FRubberBandOldY = 0;
  // The zoom window or selection rectangle, and the rubber band, on the surface.
  TRubberFigure FWindFigure{*this}, FBandFigure{*this};
  bool FAntiAlias = true;
  double FGratLineDist = 0;
  int32_t FUTMGridDist = 0;
  TCalibData FCalibData;
  std::unique_ptr<TMatrix> FGratMat;
  // Whether row r + 1 of the graticule matrix holds a fitted parabola.
  std::array<bool, MaxCalLines> FGratFitted{};
  std::array<double, 6> FEquRectSPPL{}, FEquRectPLSP{};
  std::array<double, 12> FCalParsPLSP{}, FCalParsSPPL{};
  std::array<double, 4> FMillercylPar{};
  std::array<double, 6> FConicPars{};
  int32_t FHighLM = 0;
  TColor FHighLMColFG = 0xFF0000, FHighLMColBG = 0x00FFFF;
  bool FHighLMTrans = false;
  int32_t FTopLeftXAnchor = 0, FTopLeftYAnchor = 0;
  std::array<TgmZoomStackEntry, 16> FZoomStack{};
  int32_t FZStackPoi = 1;
  std::string FCalDatName;
  int32_t MouseAnchorX = 0, MouseAnchorY = 0;
  double FMagAnchor = 1;
  // Centres the view in each direction where an image of ImgW x ImgH pixels
  // is smaller than the control.
  void CentreWhereSmaller(int32_t ImgW, int32_t ImgH);
  // A pan or drag zoom from (X, Y) and the view now.
  void AnchorDrag(int32_t X, int32_t Y);
  void NoteDragView(int32_t X, int32_t Y);
  void CancelDrag();
  // A pan or drag zoom not cancelled yet, a figure or a mouse box.
  bool MouseWorkUnderWay() const;
  bool FDragCancelled = false;  // until the left button is released
  // The view a drag left at its last step and the pointer there.
  int32_t FDragAtX = 0, FDragAtY = 0;
  TPoint FDragTopLeft;
  double FDragMag = 1;
  int32_t FLastMClickPosX = 0, FLastMClickPosY = 0;
  int32_t FLastMMousePosX = 0, FLastMMousePosY = 0;
  std::unique_ptr<TBitmap> GrafBmp;
};

inline double TGeoMap::CalcLatitude(int32_t x, int32_t y, bool& valid) const {
  const double X = x, Y = y;
  if (FCalibModel == cmBiquadraticPn) {
    const auto& q = FCalParsPLSP;
    valid = true;
    return q[0] + q[1] * X + q[2] * Y + q[3] * X * X + q[4] * X * Y + q[5] * Y * Y;
  }
  if (FCalibModel == cmEquiRect) {
    valid = true;
    return FEquRectPLSP[0] + FEquRectPLSP[1] * X + FEquRectPLSP[2] * Y;
  }
  return ModelLatitude(x, y, valid);
}

inline double TGeoMap::CalcLongitude(int32_t x, int32_t y, bool& valid) const {
  const double X = x, Y = y;
  if (FCalibModel == cmBiquadraticPn) {
    const auto& q = FCalParsPLSP;
    valid = true;
    return q[6] + q[7] * X + q[8] * Y + q[9] * X * X + q[10] * X * Y + q[11] * Y * Y;
  }
  if (FCalibModel == cmEquiRect) {
    valid = true;
    return FEquRectPLSP[3] + FEquRectPLSP[4] * X + FEquRectPLSP[5] * Y;
  }
  return ModelLongitude(x, y, valid);
}

inline bool TGeoMap::CalcPixelCoords(double Lat, double Long, int32_t& x, int32_t& y) const {
  if (!std::isfinite(Lat) || !std::isfinite(Long)) return false;
  if (FCalibModel == cmBiquadraticPn) {
    const auto& r = FCalParsSPPL;
    const double a = Lat, b = Long, aa = a * a, ab = a * b, bb = b * b;
    return StorePixel(r[0] + r[1] * a + r[2] * b + r[3] * aa + r[4] * ab + r[5] * bb,
                      r[6] + r[7] * a + r[8] * b + r[9] * aa + r[10] * ab + r[11] * bb, x, y);
  }
  if (FCalibModel == cmEquiRect) {
    const auto& s = FEquRectSPPL;
    return StorePixel(s[0] + s[1] * Lat + s[2] * Long, s[3] + s[4] * Lat + s[5] * Long, x, y);
  }
  return ProjectionPixel(Lat, Long, x, y);
}

// ---- symbol repository ----------------------------------------------------------------------

// A named symbol style.  Names keep at most SymbolNameLength bytes.
struct TSymbol {
  TSymbolProperties Properties;
  std::string Name;
  int32_t Category = 0;
  friend bool operator==(const TSymbol&, const TSymbol&) = default;
};
inline constexpr size_t SymbolNameLength = 40;

// A black cross of size 8 on red, direction 90, length 40, no name, category 0.
TSymbol DefaultSymbolRecord();

// A numbered list (1-based) of symbol styles with one backup, stored in and
// loaded from an XML file of its own.  It draws nothing and serves no map
// control; applications edit symbols with it.  Values that do not fit the
// file's attributes (quotes, ampersands, line breaks in names) are written as
// XML entities and read back as they were.
class TSymbolRepository : public TComponent {
 public:
  explicit TSymbolRepository(TComponent* AOwner);

  // Copies the entries and the backup from another repository.
  void Assign(const TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) const override;

  int32_t NumEntries() const { return static_cast<int32_t>(FSymbols.size()); }
  // Negative values are ignored; new entries are zero-filled (not default
  // symbols).  EQELGeoMapError "...: insufficient memory" when the list
  // cannot be had.
  void SetNumEntries(int32_t Value);
  // The entry, or the default symbol outside 1..NumEntries.
  TSymbol Symbols(int32_t ix) const;
  // Ignored outside 1..NumEntries; the name is cut to SymbolNameLength.
  void SetSymbols(int32_t ix, const TSymbol& Value);

  void Backup() { FSymbolsBak = FSymbols; }
  void Restore() { FSymbols = FSymbolsBak; }
  // Every entry becomes the default symbol; NumEntries stays.
  void Clear();

  // Writes the symbol file (created or overwritten); input/output errors
  // raise the platform's EInOutError.
  void StoreOnFile(const std::string& FName, std::string_view DataID) const;
  // Reads the entries from the first root element "<lmsymbols ...>" of the
  // signature "Qelvantor" whose id is DataID (any id when DataID is empty;
  // case and blanks at either end of both ids are ignored, as the landmark
  // reader compares them).  False, and the entries unchanged, without such a root.
  bool ReadFromOpenXMLFile(TTextFile& F, std::string_view DataID);
  // Opens, reads and closes FName; false when it cannot be opened.
  bool LoadFromFile(const std::string& FName, std::string_view DataID);

 private:
  std::vector<TSymbol> FSymbols;
  std::vector<TSymbol> FSymbolsBak;
};

}  // namespace qel
