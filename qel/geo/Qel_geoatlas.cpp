// The atlas: the registry of maps, selection, zooming between maps and the
// outlines of the other maps.
#include "qel/geo/Qel_geoatlas.h"

#include <cmath>

#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/detail/Resources.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

constexpr TCursor ZoomCursor = 1000, HandCursor = 1001;

// The calibration file as it lies on disk (letter case aside).
std::string OnDisk(const std::string& Name) {
  // When nothing is found the name goes through unchanged, so the reader that gets it deals with
  // the missing file.
  const std::string found = geomap::FindFileIgnoringCase(Name);
  return found.empty() ? Name : found;
}

}  // namespace

TGeoAtlas::TGeoAtlas(TComponent* AOwner) : TCustomControl(AOwner) {
  TControlStyle style = ControlStyle();
  style.Include(csOpaque);
  SetControlStyle(style);
  SetBounds(100, 50, 480, 320);

  FCPanel = new TPanel(this);
  FCPanel->SetParent(this);
  FCPanel->SetHeight(33);
  FCPanel->SetAlign(alTop);

  const HINST lib = terra::HInstance();
  // Both buttons share one non-zero group index, so pressing one releases the other. NumGlyphs of
  // 2 means each bitmap holds two button images side by side.
  const auto button = [&](const char* Glyph, int32_t Left) {
    auto* b = new TSpeedButton(this);
    b->SetParent(FCPanel);
    b->SetBounds(Left, 3, 26, 26);
    b->SetFlat(true);
    b->SetGroupIndex(999);
    TBitmap glyph;
    glyph.LoadFromResourceName(lib, Glyph);
    b->SetGlyph(&glyph);
    b->SetNumGlyphs(2);
    return b;
  };
  FSBPoint = button("POINTR", 3);
  FSBPoint->SetDown(true);
  FSBPoint->OnClick = [this](TObject*) { ButtonClick(false); };
  // Positions chain from the button before: the zoom button starts at 3 + 26 + 3 = 32 and the
  // selector at 32 + 26 + 10 = 68.
  FSBZoom = button("ZOOMIN", FSBPoint->Left() + FSBPoint->Width() + 3);
  FSBZoom->OnClick = [this](TObject*) { ButtonClick(true); };

  FCboxMaps = new TComboBox(this);
  FCboxMaps->SetParent(FCPanel);
  FCboxMaps->SetStyle(csDropDownList);
  FCboxMaps->SetBounds(FSBZoom->Left() + FSBZoom->Width() + 10, 5, 300, FCboxMaps->Height());
  FCboxMaps->OnChange = [this](TObject*) { SelectorChange(); };

  FGeoMap = new TGeoMap(this);
  FGeoMap->SetParent(this);
  FGeoMap->SetAlign(alClient);
  // The map covers the client area below the panel, so its mouse events are passed on as the
  // atlas's own. Position and resolution are read before zooming, since that loads another map
  // with its own calibration.
  FGeoMap->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    MouseDown(Button, Shift, X, Y);
    if (!FSBZoom->Down()) return;
    const double lat = FGeoMap->LastClickLatitude(), lon = FGeoMap->LastClickLongitude();
    const double res = FGeoMap->CalibData().Resolution;
    if (Button == mbLeft)
      ZoomIn(lat, lon, res);
    else
      ZoomOut(lat, lon, res);
  };
  FGeoMap->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    MouseUp(Button, Shift, X, Y);
  };
  FGeoMap->OnMouseMove = [this](TObject*, TShiftState Shift, int32_t X, int32_t Y) { MouseMove(Shift, X, Y); };
  FGeoMap->OnClick = [this](TObject*) { Click(); };
  FGeoMap->OnDblClick = [this](TObject*) { DblClick(); };
  FGeoMap->OnDataRendered = [this](TObject*, TCanvas& Canvas) { DrawOutlines(Canvas); };
  // Map images lie beside their calibration files.
  FGeoMap->OnMapImageRequest = [this](TObject*, std::string& FileName) {
    // LoadEntry sets the index before it starts loading, so this finds the folder of the map being
    // loaded. For an entry "/maps/a.xml", an image named "/old/a.png" becomes "/maps/a.png".
    if (FCurrentMapIdx < 1 || FCurrentMapIdx > FNumRegMaps) return;
    FileName = ExtractFilePath(FRegMaps[static_cast<size_t>(FCurrentMapIdx - 1)].MapFName) + ExtractFileName(FileName);
  };

  Screen().SetCursors(ZoomCursor, LoadCursor(lib, "CURGEOZOOM"));
  Screen().SetCursors(HandCursor, LoadCursor(lib, "CURGEOHAND"));
}

// The children go first, while the handlers they hold still find the atlas whole.
TGeoAtlas::~TGeoAtlas() {
  // The buttons and the selector are deleted before the panel, which is their parent.
  delete FGeoMap;
  delete FSBZoom;
  delete FCboxMaps;
  delete FSBPoint;
  delete FCPanel;
}

void TGeoAtlas::CreateWnd() {
  TCustomControl::CreateWnd();
  FGeoMap->SetEmptyMsg("TGeoAtlas: Empty");
}

void TGeoAtlas::SetMapOutlineColor(TColor Value) {
  FMapOLColor = Value;
  // Painting again brings DrawOutlines back through OnDataRendered, so the new colour shows at
  // once.
  FGeoMap->Paint();
}

void TGeoAtlas::SetMapOutlineVisible(bool Value) {
  FMapOLVisible = Value;
  FGeoMap->Paint();
}

TMapDefinition TGeoAtlas::Maps(int32_t ix) const {
  if (ix < 1 || ix > MaxAtlasMaps) return {};
  return FRegMaps[static_cast<size_t>(ix - 1)];
}

// The mode comes from the zoom button's state; Zoom only picks the event to fire. Panning is off
// in zoom mode, where a press on the map means a change of map.
void TGeoAtlas::ButtonClick(bool Zoom) {
  if (FSBZoom->Down()) {
    SetCursor(ZoomCursor);
    FGeoMap->SetAllowPan(false);
  } else {
    SetCursor(crHandPoint);
    FGeoMap->SetAllowPan(true);
  }
  Click();
  const TNotifyEvent& event = Zoom ? OnZoomButClick : OnPointerButClick;
  if (event) event(this);
}

// Selected is a 1-based registry index, and item k of the selector always stands for entry k + 1.
// Clearing the items loses the selection, so the caller passes it in; 0 or an index past the count
// selects nothing.
void TGeoAtlas::RebuildSelector(int32_t Selected) {
  TStringList& items = FCboxMaps->Items();
  items.Clear();
  for (int32_t k = 0; k < FNumRegMaps; ++k) {
    const TMapDefinition& m = FRegMaps[static_cast<size_t>(k)];
    items.Add(m.Caption.empty() ? m.MapFName : m.Caption);
  }
  FCboxMaps->SetItemIndex(Selected >= 1 && Selected <= FNumRegMaps ? Selected - 1 : -1);
}

bool TGeoAtlas::RegisterMap(const std::string& MapFName) {
  const std::string name = LowerCase(MapFName);
  TCalibData d;
  TCalibModel model = cmUndefined;
  // Parsing comes before any change, so a file that fails leaves registry and selector untouched.
  if (!ParseCalibData(OnDisk(name), "", d, model)) return false;
  int32_t ix = 0;
  for (int32_t k = 1; k <= FNumRegMaps && ix == 0; ++k)
    if (FRegMaps[static_cast<size_t>(k - 1)].MapFName == name) ix = k;
  const bool added = ix == 0;
  if (added) {
    // Only a new name needs a free slot; a full registry still accepts updates. An updated entry
    // keeps its index, so FCurrentMapIdx stays valid.
    if (FNumRegMaps >= MaxAtlasMaps) return false;
    ix = ++FNumRegMaps;
  }
  const TMapDefinition& m = FRegMaps[static_cast<size_t>(ix - 1)] = {name, d.Caption, d.Resolution, d.Corners};
  // One entry of the selector changes (rebuilding it per map made registering
  // quadratic in the maps).
  const std::string caption = m.Caption.empty() ? m.MapFName : m.Caption;
  if (added)
    FCboxMaps->Items().Add(caption);
  else
    FCboxMaps->Items().SetStrings(ix - 1, caption);
  return true;
}

void TGeoAtlas::UnregisterMap(int32_t index) {
  if (index < 1 || index > FNumRegMaps) return;
  // Removing 2 of 4 moves entries 3 and 4 into places 2 and 3. Place 4 keeps its old record but no
  // longer counts.
  for (int32_t k = index; k < FNumRegMaps; ++k) FRegMaps[static_cast<size_t>(k - 1)] = FRegMaps[static_cast<size_t>(k)];
  --FNumRegMaps;
  // The entry that was loaded moves down with the others; a removed one
  // leaves none loaded.
  if (index < FCurrentMapIdx)
    --FCurrentMapIdx;
  else if (index == FCurrentMapIdx)
    FCurrentMapIdx = 0;
  // The selection must be read before the rebuild clears it. With 4 selected, removing 2 gives 3,
  // removing 4 gives none, and removing 5 leaves 4.
  const int32_t sel = FCboxMaps->ItemIndex() + 1;
  RebuildSelector(sel > index ? sel - 1 : sel == index ? 0 : sel);
  // The next map now has this index. If the last entry was removed, the index is past the count
  // and SelectMap does nothing. In the other branch, painting drops the removed map's outline.
  if (index == sel)
    SelectMap(index);
  else
    FGeoMap->Paint();
}

// Index must be within 1..FNumRegMaps; both callers check it first.
bool TGeoAtlas::LoadEntry(int32_t Index) {
  const std::string file = OnDisk(FRegMaps[static_cast<size_t>(Index - 1)].MapFName);
  // The map's reader reports only complete graticules as calibrated; a map
  // calibrated by points is loaded just as well.
  TCalibData d;
  TCalibModel model = cmUndefined;
  const bool found = ParseCalibData(file, "", d, model);
  // The images are looked for beside the entry's file while it loads; a load
  // that raises leaves the map, and so the entry, as it was.
  const int32_t shown = FCurrentMapIdx;
  FCurrentMapIdx = Index;
  try {
    FGeoMap->LoadCalDataFromXML(file, "");
  } catch (...) {
    FCurrentMapIdx = shown;
    throw;
  }
  return found;
}

bool TGeoAtlas::SelectMap(int32_t Index) {
  if (Index < 1 || Index > FNumRegMaps) return false;
  const bool loaded = LoadEntry(Index);
  // The selector moves only after the load, so a load that raises leaves it alone.
  if (loaded) FCboxMaps->SetItemIndex(Index - 1);
  return loaded;
}

void TGeoAtlas::SelectorChange() {
  const int32_t ix = FCboxMaps->ItemIndex() + 1;
  if (ix >= 1 && ix <= FNumRegMaps) {
    try {
      LoadEntry(ix);
    } catch (...) {
      // The selector goes back to the map still shown.
      FCboxMaps->SetItemIndex(FCurrentMapIdx - 1);
      throw;
    }
  }
  if (OnCBoxMapsChange) OnCBoxMapsChange(this);
}

bool TGeoAtlas::ZoomIn(double CurrentLat, double CurrentLong, double CurrentResolution) {
  // Keeps zero, infinity and NaN out of the division below.
  if (!(CurrentResolution != 0) || !std::isfinite(CurrentResolution)) return false;
  double best = 0;
  int32_t chosen = 0;
  for (int32_t k = 1; k <= FNumRegMaps; ++k) {
    const TMapDefinition& m = FRegMaps[static_cast<size_t>(k - 1)];
    const double r = m.Resolution;
    // At 10 m per pixel and a MinResDiff of 10, a map of 9.5 is only 5 percent finer and fails,
    // while 8 and 5 pass and 8 wins as the coarser. Since best starts at 0, an entry without a
    // resolution is never chosen.
    if (PositionInMap(CurrentLat, CurrentLong, m.Corners) &&
        (CurrentResolution - r) / CurrentResolution > FMinResDiff / 100 && r > best) {
      best = r;
      chosen = k;
    }
  }
  if (chosen == 0) return false;
  SelectMap(chosen);
  // Centring has to follow the load, so that it acts on the new map.
  FGeoMap->BringLocationToCenter(CurrentLat, CurrentLong);
  return true;
}

bool TGeoAtlas::ZoomOut(double CurrentLat, double CurrentLong, double CurrentResolution) {
  if (std::isnan(CurrentResolution)) return false;
  double best = 1e10;
  int32_t chosen = 0;
  for (int32_t k = 1; k <= FNumRegMaps; ++k) {
    const TMapDefinition& m = FRegMaps[static_cast<size_t>(k - 1)];
    const double r = m.Resolution;
    // MinResDiff plays no part here: from 5 m per pixel, maps of 8 and 20 both qualify and 8 wins.
    if (PositionInMap(CurrentLat, CurrentLong, m.Corners) && r > CurrentResolution && r < best) {
      best = r;
      chosen = k;
    }
  }
  if (chosen == 0) return false;
  SelectMap(chosen);
  FGeoMap->BringLocationToCenter(CurrentLat, CurrentLong);
  return true;
}

void TGeoAtlas::DrawOutlines(TCanvas& Canvas) {
  if (!FMapOLVisible) return;
  Canvas.Pen().SetColor(FMapOLColor);
  // The map to leave out is taken from the selector, not from FCurrentMapIdx.
  const int32_t shown = FCboxMaps->ItemIndex() + 1;
  // The top right corner comes twice to close the outline.
  static constexpr TCorners Order[] = {gcoTopRight, gcoTopLeft, gcoBottomLeft, gcoBottomRight, gcoTopRight};
  for (int32_t k = 1; k <= FNumRegMaps; ++k) {
    if (k == shown) continue;
    const TCornerArray& c = FRegMaps[static_cast<size_t>(k - 1)].Corners;
    bool started = false;
    for (TCorners corner : Order) {
      int32_t x, y;
      // A corner without pixel coordinates is passed over and the line runs on to the next one
      // that has them. If the top right fails, only the left and bottom sides are drawn.
      if (!FGeoMap->CalcPixelCoords(c[corner].Latit, c[corner].Longit, x, y)) continue;
      // CalcPixelCoords gives image pixels, while the canvas needs control pixels.
      const TPoint p = FGeoMap->MapImageToControl({x, y});
      if (started)
        Canvas.LineTo(p.X, p.Y);
      else
        Canvas.MoveTo(p.X, p.Y);
      started = true;
    }
  }
}

}  // namespace qel
