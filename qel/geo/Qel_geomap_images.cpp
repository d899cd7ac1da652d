// TGeoMap map images: loading (JPEG and BMP, checked against the pixel limit
// from the header before decoding), taking a bitmap, saving the map with its
// calibration, renaming the image file, and empty maps on file and in memory.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace geomap {

std::string EmptyMapLabel(double Value, double Step, bool Latitude) {
  const TDegreeFormat f = Step <= 0.06 ? dfDegMinSec : Step == std::trunc(Step) ? dfDeg : dfDegMin;
  const char* hemi = Latitude ? (Value >= 0 ? " N " : " S ") : (Value >= 0 ? " E " : " W ");
  return " " + DegreeToStr(std::fabs(Value), f, 0) + hemi;
}

std::string FindFileIgnoringCase(const std::string& Name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (Name.empty()) return {};
  if (fs::exists(Name, ec)) return Name;
  const fs::path p(Name);
  fs::path at = p.has_root_path() ? p.root_path() : fs::path();
  for (const fs::path& part : p.relative_path()) {
    const fs::path exact = at / part;
    if (fs::exists(exact, ec) || part == "." || part == "..") {
      at = exact;
      continue;
    }
    // The first name in sorted order that differs only in ASCII case.
    std::string found;
    const std::string want = LowerCase(part.string());
    // The listing opens the folder inside the standard library's noexcept
    // code, where a cancellation acting would end the process.
    const detail::TCancelHeld held;
    for (fs::directory_iterator it(at.empty() ? fs::path(".") : at, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (LowerCase(n) == want && (found.empty() || n < found)) found = n;
    }
    if (found.empty()) return {};
    at /= found;
  }
  return fs::exists(at, ec) ? at.string() : std::string();
}

}  // namespace geomap

namespace {

TImageFileKind MapImageKind(const std::string& Name) {
  const std::string ext = LowerCase(ExtractFileExt(Name));
  if (ext == ".jpg" || ext == ".jpeg") return TImageFileKind::Jpeg;
  if (ext == ".bmp") return TImageFileKind::Bmp;
  return TImageFileKind::Unknown;
}

std::vector<uint8_t> ReadWholeFile(const std::string& Name) {
  TFileStream f(Name, fmOpenRead | fmShareDenyWrite);
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(f.Size(), 0)));
  if (!data.empty()) f.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

// Renames without ever replacing a file of the new name.
bool RenameNoReplace(const std::string& From, const std::string& To) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without it: a second link, then the old one goes.
  if (link(From.c_str(), To.c_str()) == 0) return unlink(From.c_str()) == 0 || (unlink(To.c_str()), false);
  return false;
}

}  // namespace

// ---- loading ---------------------------------------------------------------------------------

void TGeoMap::SetMapImgName(const std::string& Value) {
  std::unique_ptr<TBitmap> replaced;
  LoadMapImage(Value, replaced);
}

void TGeoMap::LoadMapImage(const std::string& Value, std::unique_ptr<TBitmap>& Replaced) {
  std::string name = Value;
  detail::CallApplication(OnMapImageRequest, this, name);
  FCacheMag = 0;
  const TImageFileKind kind = MapImageKind(name);
  const std::string path = kind == TImageFileKind::Unknown ? std::string() : geomap::FindFileIgnoringCase(name);
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
    const std::vector<uint8_t> data = ReadWholeFile(path);
    // The size the header declares decides before anything is decoded; the
    // decoder is held to the limit too, whatever the data turn out to hold.
    uint32_t w = 0, h = 0;
    ReadImageSize(data, kind, w, h);
    geomap::CheckImageSize(this, w, h);
    auto img = std::make_unique<TBitmap>();
    DecodeImage(data, kind, *img, OnDataLoading, this, geomap::MaxMapPixels);
    Replaced = std::move(GrafBmp);
    GrafBmp = std::move(img);
    FMapImgName = Value;
    FMapImgWidth = GrafBmp->Width();
    FMapImgHeight = GrafBmp->Height();
    FTopLeft = {0, 0};
  } else {
    // A missing file, and one of a kind the map does not read.
    FMapImgName.clear();
    FMapImgWidth = FMapImgHeight = 0;
  }
  Paint();
}

void TGeoMap::SetMapBitMap(const TBitmap& Value) {
  geomap::CheckImageSize(this, static_cast<uint64_t>(Value.Width()), static_cast<uint64_t>(Value.Height()));
  FCacheMag = 0;
  if (&Value != GrafBmp.get()) GrafBmp->Assign(&Value);
  FMapImgName = "$unknown$";
  FMapImgWidth = GrafBmp->Width();
  FMapImgHeight = GrafBmp->Height();
  FTopLeft = {0, 0};
  Paint();
}

// ---- saving and renaming ---------------------------------------------------------------------

void TGeoMap::SaveMap(const std::string& FileName, std::string_view DataID) {
  const std::string dir = ExtractFilePath(FileName);
  const std::string image = StripExtension(StripPath(FileName)) + ".jpg";
  const std::string oldName = FMapImgName, oldMapF = FCalibData.MapFName;
  FMapImgName = image;
  try {
    SaveCalDataAsXML(StripExtension(FileName) + ".xml", DataID);
    TJPEGImage jpg;
    jpg.OnProgress = OnDataLoading;
    jpg.Assign(GrafBmp.get());
    jpg.SaveToFile(dir + image);
  } catch (...) {
    FMapImgName = oldName;
    FCalibData.MapFName = oldMapF;
    throw;
  }
}

bool TGeoMap::RenameMapImg(std::string_view Name) {
  const std::string n = StripExtension(StripPath(ReduceStringToFN83CompliantChars(Name)));
  if (FMapImgName.empty() || n.empty()) return false;
  const std::string target = ExtractFilePath(FMapImgName) + n + ExtractFileExt(FMapImgName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FMapImgName, ec)) return false;
  if (target == FMapImgName) return true;
  if (!RenameNoReplace(FMapImgName, target)) return false;
  FMapImgName = target;
  return true;
}

// ---- empty maps ------------------------------------------------------------------------------

namespace {

struct TBounds {
  double LatLow, LongLow, LatHigh, LongHigh, dLat, dLong;
  int32_t Wid, Hgt;
};

// Bounds in order, steps that are not positive as 1, sizes at least 100.
TBounds Normalised(const TGeoMap* Map, TBounds b) {
  if (b.LatLow > b.LatHigh) std::swap(b.LatLow, b.LatHigh);
  if (b.LongLow > b.LongHigh) std::swap(b.LongLow, b.LongHigh);
  if (!(b.dLat > 0)) b.dLat = 1;
  if (!(b.dLong > 0)) b.dLong = 1;
  b.Wid = std::max(b.Wid, 100);
  b.Hgt = std::max(b.Hgt, 100);
  for (double v : {b.LatLow, b.LongLow, b.LatHigh, b.LongHigh})
    if (!std::isfinite(v)) throw EQELGeoMapError(ComponentMessage(Map, "the bounds of the map are not finite"));
  if (!(b.LatHigh > b.LatLow) || !(b.LongHigh > b.LongLow))
    throw EQELGeoMapError(ComponentMessage(Map, "the bounds of the map span no range"));
  geomap::CheckImageSize(Map, static_cast<uint64_t>(b.Wid), static_cast<uint64_t>(b.Hgt));
  return b;
}


// The nine calibration points: corners, edge midpoints and centre of the
// pixel box (X0, Y0) - (X0 + W, Y0 + H), latitude up.
void NinePoints(TCalibData& d, const TBounds& b, double X0, double Y0, double W, double H) {
  d.NumCalQuads = 9;
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) {
      TCalQuad& q = d.CalQuads[static_cast<size_t>((i - 1) * 3 + j - 1)];
      q.Latitude = b.LatLow + (i - 1) * (b.LatHigh - b.LatLow) / 2;
      q.Longitude = b.LongLow + (j - 1) * (b.LongHigh - b.LongLow) / 2;
      q.MapX = Round<int32_t>((j - 1) * W / 2 + X0);
      q.MapY = Round<int32_t>(Y0 + H - H * (i - 1) / 2);
    }
}

TCalibData EmptyMapCalibration(const std::string& MapName, const TBounds& b) {
  TCalibData d;
  d.MapFName = MapName;
  d.Caption = "Map generated by TGeoMap";
  d.UTMZone = -1;
  d.Corners[gcoTopLeft] = {b.LatHigh, b.LongLow};
  d.Corners[gcoBottomLeft] = {b.LatLow, b.LongLow};
  d.Corners[gcoBottomRight] = {b.LatLow, b.LongHigh};
  d.Corners[gcoTopRight] = {b.LatHigh, b.LongHigh};
  return d;
}

}  // namespace

void TGeoMap::DrawEmptyMap(TBitmap& Bmp, double LatLow, double LongLow, double LatHigh, double LongHigh,
                           double dLat, double dLong, bool Grid, const TOnDrawMapDataEvent& OnDrawMapData) {
  const int32_t Wid = Bmp.Width(), Hgt = Bmp.Height();
  TCanvas& c = Bmp.Canvas();
  if (Grid) {
    const auto frame = [&](int32_t d) {
      c.MoveTo(d, d);
      c.LineTo(Wid - d, d);
      c.LineTo(Wid - d, Hgt - d);
      c.LineTo(d, Hgt - d);
      c.LineTo(d, d);
    };
    c.Pen().SetColor(clBlack);
    c.Pen().SetStyle(psSolid);
    frame(30);
    c.Pen().SetStyle(psDot);
    frame(26);
    c.Pen().SetStyle(psDash);
    c.Pen().SetColor(clSilver);
    // Lines at whole multiples of the step, counted (a step too small to
    // move the value on cannot loop for ever).
    const double lat0 = std::trunc(LatLow / dLat) * dLat;
    for (int32_t i = 0; i < geomap::MaxGridLines; ++i) {
      const double lat = lat0 + i * dLat;
      if (!(lat < LatHigh)) break;
      const int32_t y = Hgt - 30 - Round<int32_t>((lat - LatLow) / (LatHigh - LatLow) * (Hgt - 60));
      if (y <= 30 || y >= Hgt - 30) continue;
      c.MoveTo(30, y);
      c.LineTo(Wid - 30, y);
      const std::string t = geomap::EmptyMapLabel(lat, dLat, true);
      const int32_t w = c.TextWidth(t), h = c.TextHeight(t);
      c.TextOut(36, y - h / 2, t);
      c.TextOut(Wid - w - 36, y - h / 2, t);
    }
    const double long0 = std::trunc(LongLow / dLong) * dLong;
    for (int32_t i = 0; i < geomap::MaxGridLines; ++i) {
      const double lon = long0 + i * dLong;
      if (!(lon < LongHigh)) break;
      const int32_t x = Round<int32_t>((lon - LongLow) / (LongHigh - LongLow) * (Wid - 60)) + 30;
      if (x <= 30 || x >= Wid - 30) continue;
      c.MoveTo(x, 30);
      c.LineTo(x, Hgt - 30);
      const std::string t = geomap::EmptyMapLabel(lon, dLong, false);
      const int32_t w = c.TextWidth(t), h = c.TextHeight(t);
      c.TextOut(x - w / 2, 24 - h, t);
      c.TextOut(x - w / 2, Hgt - 24, t);
    }
  }
  detail::CallApplication(OnDrawMapData, this, c, LatLow, LongLow, LatHigh, LongHigh, Wid, Hgt);
}

void TGeoMap::CreateAndLoadEmptyMap(const std::string& FName, double LatLow, double LongLow, double LatHigh,
                                    double LongHigh, double dLat, double dLong, int32_t Wid, int32_t Hgt,
                                    const TOnDrawMapDataEvent& OnDrawMapData) {
  const TBounds b = Normalised(this, {LatLow, LongLow, LatHigh, LongHigh, dLat, dLong, Wid, Hgt});
  const std::string xml = StripExtension(FName) + ".xml";
  const std::string bmpName = StripExtension(xml) + ".bmp";
  {
    TBitmap bmp(b.Wid, b.Hgt);
    bmp.SetPixelFormat(pf4bit);
    DrawEmptyMap(bmp, b.LatLow, b.LongLow, b.LatHigh, b.LongHigh, b.dLat, b.dLong, true, OnDrawMapData);
    bmp.SaveToFile(bmpName);
  }
  ClearCalibData();
  TCalibData d = EmptyMapCalibration(bmpName, b);
  NinePoints(d, b, 30, 30, b.Wid - 60, b.Hgt - 60);
  TTextFile f(xml);
  f.Rewrite();
  WriteRawCalDataToOpenXMLFile(f, true, "QEL_geomap_caldata", d, cmBiquadraticPn);
  f.Close();
  LoadCalDataFromXML(xml, "QEL_geomap_caldata");
  Paint();
}

void TGeoMap::CreateEmptyMapInMemory(double LatLow, double LongLow, double LatHigh, double LongHigh, double dLat,
                                     double dLong, int32_t Wid, int32_t Hgt, bool ShowGrid,
                                     const TOnDrawMapDataEvent& OnDrawMapData) {
  const TBounds b = Normalised(this, {LatLow, LongLow, LatHigh, LongHigh, dLat, dLong, Wid, Hgt});
  {
    TBitmap bmp(b.Wid, b.Hgt);
    bmp.SetPixelFormat(pf24bit);
    DrawEmptyMap(bmp, b.LatLow, b.LongLow, b.LatHigh, b.LongHigh, b.dLat, b.dLong, ShowGrid, OnDrawMapData);
    SetMapBitMap(bmp);
  }
  ClearCalibData();
  TCalibData d = EmptyMapCalibration("$unknown$", b);
  if (ShowGrid)
    NinePoints(d, b, 30, 30, b.Wid - 60, b.Hgt - 60);
  else
    NinePoints(d, b, 0, 0, b.Wid, b.Hgt);
  FCalibModel = cmEquiRect;
  SetCalibData(d);
  RecalcCalibration();
}

}  // namespace qel
