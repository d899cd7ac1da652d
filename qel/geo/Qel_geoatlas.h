// The atlas: a map control with a registry of up to 200 calibrated maps
// named by their calibration files.  A selector lists them and loads the
// chosen one; the outlines of the other maps are drawn on the one shown; in
// zoom mode a click switches to the next finer map (left button) or the next
// coarser one (other buttons) that contains the clicked position.  Drawing,
// calibration and mouse handling of the map itself are the child TGeoMap's.
// The image a calibration file names is looked for beside that file: only
// the file-name part of its name counts (with no map loaded through the
// atlas, the name stays as the file gives it).
//
// Units: positions in decimal degrees; resolutions in metres per pixel;
// MinResDiff in percent.
//
// Failures: RegisterMap returns false for a file without a calibration root
// element (errors of the calibration reader pass to the caller) and for a
// new map when all 200 entries are in use; SelectMap returns false for an
// index outside 1..NumRegMaps or a file without a root element; ZoomIn and
// ZoomOut return false and change nothing when no map qualifies (also for a
// current resolution that is zero or not a number); Maps gives an empty
// record outside 1..200; UnregisterMap ignores other indices.  SelectMap
// counts a map as loaded when its calibration root was found and read, also
// for point-calibrated maps, and then shows it in the selector.  Outlines are
// drawn in control pixels at any magnification, and only over the image of
// the map shown.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/StdCtrls.h"

namespace qel {

// A registered map: its calibration file (lower case), caption, resolution
// and corners as the file gives them (zero when it gives none).
struct TMapDefinition {
  std::string MapFName;
  std::string Caption;
  double Resolution = 0;
  TCornerArray Corners{};
};

inline constexpr int32_t MaxAtlasMaps = 200;

class TGeoAtlas : public TCustomControl {
 public:
  // 480 x 320 at (100, 50): a command panel on top with the pointer button
  // (down), the zoom button and the map selector, the map below it.  Puts
  // the cursors "CURGEOZOOM" and "CURGEOHAND" into the screen's cursor table
  // at 1000 and 1001.
  explicit TGeoAtlas(TComponent* AOwner);
  ~TGeoAtlas() override;

  // The children, which the atlas owns.
  TGeoMap* CurrentMap() const { return FGeoMap; }
  TPanel* CmdPanel() const { return FCPanel; }
  TSpeedButton* ZoomButton() const { return FSBZoom; }
  TSpeedButton* PointerButton() const { return FSBPoint; }
  TComboBox* MapSelector() const { return FCboxMaps; }

  TColor MapOutlineColor() const { return FMapOLColor; }
  void SetMapOutlineColor(TColor Value);
  bool MapOutlineVisible() const { return FMapOLVisible; }
  void SetMapOutlineVisible(bool Value);
  double MinResDiff() const { return FMinResDiff; }
  void SetMinResDiff(double Value) { FMinResDiff = Value; }
  bool CmdPanelVisible() const { return FCPanel->Visible(); }
  void SetCmdPanelVisible(bool Value) { FCPanel->SetVisible(Value); }

  int32_t NumRegMaps() const { return FNumRegMaps; }
  // Entry ix for 1 <= ix <= 200 (above NumRegMaps: what an entry held
  // before, or empty); an empty record otherwise.
  TMapDefinition Maps(int32_t ix) const;
  // Registry index of the map loaded last through the atlas (0: none).
  int32_t CurrentMapIndex() const { return FCurrentMapIdx; }

  // Reads the calibration file (its name lower-cased; found whatever the
  // case of its letters on disk) and adds its entry, or updates the entry of
  // the same name.
  bool RegisterMap(const std::string& MapFName);
  // Removes entry index (1-based); when it was the map in the selector, the
  // map that moves into its place is selected.
  void UnregisterMap(int32_t index);
  // Loads registered map Index into the map control.  The errors of the
  // map's reader (a map image that cannot be loaded, a format error) pass
  // on with the map, CurrentMapIndex and the selector as they were.
  bool SelectMap(int32_t Index);
  // The coarsest map containing the position that is more than MinResDiff
  // percent finer than CurrentResolution (of equal ones the first
  // registered): selected and centred on the position.
  bool ZoomIn(double CurrentLat, double CurrentLong, double CurrentResolution);
  // The finest map containing the position that is coarser than
  // CurrentResolution: selected and centred on the position.
  bool ZoomOut(double CurrentLat, double CurrentLong, double CurrentResolution);

  TNotifyEvent OnZoomButClick;
  TNotifyEvent OnPointerButClick;
  TNotifyEvent OnCBoxMapsChange;

 protected:
  void CreateWnd() override;

 private:
  void ButtonClick(bool Zoom);
  void SelectorChange();
  void RebuildSelector(int32_t Selected);
  void DrawOutlines(TCanvas& Canvas);
  // Loads entry Index into the map; true when its calibration root was read.
  bool LoadEntry(int32_t Index);

  TGeoMap* FGeoMap = nullptr;
  TPanel* FCPanel = nullptr;
  TSpeedButton* FSBZoom = nullptr;
  TSpeedButton* FSBPoint = nullptr;
  TComboBox* FCboxMaps = nullptr;
  TColor FMapOLColor = 0xFF0000;
  bool FMapOLVisible = true;
  double FMinResDiff = 10;
  int32_t FNumRegMaps = 0;
  std::array<TMapDefinition, MaxAtlasMaps> FRegMaps{};
  int32_t FCurrentMapIdx = 0;
};

}  // namespace qel
