// Map images: JPEG and BMP files made by ImageMagick, the pixel limit read
// from the header, damaged and lying files, saving, renaming, and empty maps
// on file and in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/core/Qel_streams.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/TempDir.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;
using geotest::BmpHeaderOnly;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string Fixture(const std::string& Name) { return std::string(QEL_TEST_DATA_DIR) + "/images/" + Name; }

std::string Bytes(const std::string& File) {
  std::ifstream f(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A map showing a 10 x 10 image with the view moved, to see that a failed
// load leaves it all.
std::unique_ptr<TGeoMap> MapWithImage() {
  auto map = MapOfSize(10, 10);
  map->SetTopLeft({3, 4});
  return map;
}

void ExpectUnchanged(const TGeoMap& Map, const std::string& What) {
  EXPECT_EQ(Map.MapImgFile(), "$unknown$") << What;
  EXPECT_EQ(Map.MapImgWidth(), 10) << What;
  EXPECT_EQ(Map.MapBitmap().Width(), 10) << What;
  EXPECT_EQ(Map.TopLeft(), Pt(3, 4)) << What;
}

// The SOF0 marker of a baseline JPEG with the size it declares replaced.
std::string WithSize(std::string Jpeg, int32_t W, int32_t H) {
  const size_t k = Jpeg.find("\xFF\xC0");
  EXPECT_NE(k, std::string::npos);
  Jpeg[k + 5] = static_cast<char>(H >> 8);
  Jpeg[k + 6] = static_cast<char>(H);
  Jpeg[k + 7] = static_cast<char>(W >> 8);
  Jpeg[k + 8] = static_cast<char>(W);
  return Jpeg;
}

}  // namespace

// Every kind ImageMagick wrote reads with its pixels, whatever the case of
// the extension.
TEST(GeoMapImages, LoadsJpegAndBmp) {
  TTempDir dir;
  std::ifstream ref(Fixture("map_images_reference.txt"));
  std::string line;
  std::getline(ref, line);
  int32_t rows = 0;
  while (std::getline(ref, line)) {
    std::istringstream in(line);
    std::string file;
    int32_t x, y, r, g, b;
    in >> file >> x >> y >> r >> g >> b;
    const std::string ext = ExtractFileExt(file);
    const std::string name = dir.Make("Map" + UpperCase(ext), Bytes(Fixture(file)));
    auto map = MapWithImage();
    map->SetMapImgName(name);
    EXPECT_EQ(map->MapImgFile(), name);
    ASSERT_EQ(map->MapImgWidth(), 64) << file;
    EXPECT_EQ(map->MapImgHeight(), 48);
    EXPECT_EQ(map->TopLeft(), Pt(0, 0));
    const TColor c = map->MapBitmap().GetPixel(x, y);
    EXPECT_NEAR(GetRValue(c), r, 3) << file << " " << x << " " << y;
    EXPECT_NEAR(GetGValue(c), g, 3) << file << " " << x << " " << y;
    EXPECT_NEAR(GetBValue(c), b, 3) << file << " " << x << " " << y;
    ++rows;
  }
  EXPECT_EQ(rows, 30);
}

TEST(GeoMapImages, MissingFilesAndOtherKinds) {
  TTempDir dir;
  auto map = MapWithImage();
  // The request event may send the load elsewhere; the name stays as given.
  std::string asked;
  map->OnMapImageRequest = [&](TObject*, std::string& Name) {
    asked = Name;
    Name = Fixture("map_rgb.jpg");
  };
  map->SetMapImgName("elsewhere.jpg");
  EXPECT_EQ(asked, "elsewhere.jpg");
  EXPECT_EQ(map->MapImgFile(), "elsewhere.jpg");
  EXPECT_EQ(map->MapImgWidth(), 64);
  map->OnMapImageRequest = nullptr;
  // A missing file, and files the map does not read, leave no image name
  // and size 0 (the bitmap keeps its pixels).
  for (const std::string& name : {dir.Path("none.jpg"), dir.Make("map.png", Bytes(Fixture("map_rgb.jpg"))),
                                  dir.Make("map", Bytes(Fixture("map_rgb.jpg"))), std::string()}) {
    map->SetMapImgName(Fixture("map_rgb.jpg"));
    map->SetMapImgName(name);
    EXPECT_EQ(map->MapImgFile(), "") << name;
    EXPECT_EQ(map->MapImgWidth(), 0) << name;
    EXPECT_EQ(map->MapBitmap().Width(), 64) << name;
    map->Paint();  // the empty map
  }
  // A name that differs in letter case, folders included, finds the file.
  std::filesystem::create_directory(dir.Path("Maps"));
  dir.Make("Maps/Alps.BMP", Bytes(Fixture("map_24.bmp")));
  map->SetMapImgName(dir.Path("maps/alps.bmp"));
  EXPECT_EQ(map->MapImgWidth(), 64);
  EXPECT_EQ(map->MapImgFile(), dir.Path("maps/alps.bmp"));
}

TEST(GeoMapImages, PixelLimit) {
  TTempDir dir;
  auto map = MapWithImage();
  map->SetMapImgName(Fixture("map_exact.jpg"));
  EXPECT_EQ(map->MapImgWidth(), 2000);
  EXPECT_EQ(map->MapImgHeight(), 1500);
  map = MapWithImage();
  const auto refused = [&](const std::string& File, const std::string& Size) {
    try {
      map->SetMapImgName(File);
      ADD_FAILURE() << File;
    } catch (const EQELGeoMapError& e) {
      EXPECT_EQ(e.Message(), "Component \"GeoMap1\": Cannot use map image, maximum of 3000000 pixels exceeded (size of map is " +
                                 Size + ")");
    }
    ExpectUnchanged(*map, File);
  };
  refused(Fixture("map_over.jpg"), "2000 x 1501");
  // Decided from the header: a file that is nothing but a header declaring
  // one pixel too many is refused before any pixel is read.
  refused(dir.Make("one_more.bmp", BmpHeaderOnly(3000001, 1)), "3000001 x 1");
  refused(dir.Make("top_down.bmp", BmpHeaderOnly(1000, -3001)), "1000 x 3001");
  refused(dir.Make("huge.bmp", BmpHeaderOnly(2000000000, 2000000000)), "2000000000 x 2000000000");
  refused(dir.Make("claims_large.jpg", WithSize(Bytes(Fixture("map_rgb.jpg")), 2000, 2000)), "2000 x 2000");
}

// Damaged files, lying headers and files of another kind than their name
// says: the image's error, and the map as it was.
TEST(GeoMapImages, DamagedAndLyingFiles) {
  TTempDir dir;
  const std::string jpg = Bytes(Fixture("map_rgb.jpg")), bmp = Bytes(Fixture("map_24.bmp"));
  struct Case {
    std::string name, bytes;
  };
  const std::vector<Case> cases = {
      {"empty.jpg", ""},
      {"cut.jpg", jpg.substr(0, jpg.size() / 2)},
      {"header_only.jpg", jpg.substr(0, 200)},
      {"cut.bmp", bmp.substr(0, bmp.size() / 2)},
      {"bmp_header_only.bmp", BmpHeaderOnly(1000, 1000)},  // allowed size, no pixels
      {"claims_more.jpg", WithSize(jpg, 1500, 1500)},      // allowed size, far too little data
      {"png_named.jpg", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0')},
      {"jpeg_named.bmp", jpg},
      {"bmp_named.jpg", bmp},
      {"garbage.bmp", std::string(5000, '\x5a')},
  };
  for (const Case& c : cases) {
    auto map = MapWithImage();
    EXPECT_THROW(map->SetMapImgName(dir.Make(c.name, c.bytes)), EInvalidGraphic) << c.name;
    ExpectUnchanged(*map, c.name);
    map->Paint();
  }
  // A header that claims less than the data hold: the declared size at most.
  auto map = MapWithImage();
  try {
    map->SetMapImgName(dir.Make("claims_less.jpg", WithSize(jpg, 64, 24)));
    EXPECT_EQ(map->MapImgHeight(), 24);
  } catch (const EInvalidGraphic&) {
    ExpectUnchanged(*map, "claims_less.jpg");
  }
}

TEST(GeoMapImages, ProgressWhileLoading) {
  auto map = MapWithImage();
  std::vector<TProgressStage> stages;
  map->OnDataLoading = [&](TObject* Sender, TProgressStage Stage, uint8_t) {
    EXPECT_EQ(Sender, map.get());
    stages.push_back(Stage);
  };
  map->SetMapImgName(Fixture("map_exact.jpg"));
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), psStarting);
  EXPECT_EQ(stages.back(), psEnding);
}

TEST(GeoMapImages, SaveMap) {
  TTempDir dir;
  auto map = MapOfSize(0, 0, cmEquiRect);
  map->SetMapImgName(Fixture("map_24.bmp"));
  map->AddCalibPoint(48.0, 10.0, 0, 0);
  map->AddCalibPoint(48.0, 11.0, 64, 0);
  map->AddCalibPoint(47.0, 10.0, 0, 48);
  map->SaveMap(dir.Path("alps.xml"), "alps");
  EXPECT_EQ(map->MapImgFile(), "alps.jpg");
  // The image as JPEG beside the calibration, which names it without folder.
  TJPEGImage jpg;
  jpg.LoadFromFile(dir.Path("alps.jpg"));
  ASSERT_EQ(jpg.Width(), 64);
  for (TPoint p : {Pt(15, 13), Pt(40, 2), Pt(40, 45)}) {
    const TColor a = jpg.Bitmap().GetPixel(p.X, p.Y), b = map->MapBitmap().GetPixel(p.X, p.Y);
    EXPECT_NEAR(GetGValue(a), GetGValue(b), 8);
    EXPECT_NEAR(GetRValue(a), GetRValue(b), 8);
  }
  TCalibData d;
  TCalibModel model = cmUndefined;
  ASSERT_TRUE(ParseCalibData(dir.Path("alps.xml"), "alps", d, model));
  EXPECT_EQ(d.MapFName, "alps.jpg");
  EXPECT_EQ(model, cmEquiRect);
  // A folder that does not exist: the error passes, the name stays.
  EXPECT_ANY_THROW(map->SaveMap(dir.Path("none/alps.xml"), "alps"));
  EXPECT_EQ(map->MapImgFile(), "alps.jpg");
}

TEST(GeoMapImages, RenameMapImg) {
  TTempDir dir;
  auto map = MapOfSize(0, 0);
  EXPECT_FALSE(map->RenameMapImg("x"));  // no image
  map->SetMapBitMap(TBitmap(5, 5));
  EXPECT_FALSE(map->RenameMapImg("x"));  // "$unknown$" names no file
  const std::string old = dir.Make("old.bmp", Bytes(Fixture("map_24.bmp")));
  map->SetMapImgName(old);
  EXPECT_FALSE(map->RenameMapImg(""));
  EXPECT_FALSE(map->RenameMapImg(".jpg"));  // no name left
  // Blanks and question marks become underscores; the extension given goes,
  // the image's folder and extension stay.
  ASSERT_TRUE(map->RenameMapImg("new map?.jpg"));
  EXPECT_EQ(map->MapImgFile(), dir.Path("new_map_.bmp"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path("new_map_.bmp")));
  EXPECT_FALSE(std::filesystem::exists(old));
  // Folders in the name are no way out of the image's folder: "../up"
  // becomes ".._up", whose extension "._up" goes.
  ASSERT_TRUE(map->RenameMapImg("../up"));
  EXPECT_EQ(map->MapImgFile(), dir.Path("..bmp"));
  // An existing file of the new name is never replaced.
  const std::string other = dir.Make("taken.bmp", "keep me");
  EXPECT_FALSE(map->RenameMapImg("taken"));
  EXPECT_EQ(map->MapImgFile(), dir.Path("..bmp"));
  EXPECT_EQ(Bytes(other), "keep me");
  EXPECT_TRUE(std::filesystem::exists(dir.Path("..bmp")));
  // The file gone meanwhile: false.
  std::filesystem::remove(dir.Path("..bmp"));
  EXPECT_FALSE(map->RenameMapImg("again"));
}

TEST(GeoMapImages, EmptyMapOnFile) {
  TTempDir dir;
  auto map = MapOfSize(0, 0);
  std::vector<double> args;
  map->CreateAndLoadEmptyMap(dir.Path("alps.dat"), 48.5, 10, 46.5, 12, 0, 1, 50, 200,
                             [&](TObject* Sender, TCanvas&, double a, double b, double c, double d, int32_t w, int32_t h) {
                               EXPECT_EQ(Sender, map.get());
                               args = {a, b, c, d, double(w), double(h)};
                             });
  // Bounds in order, the step 1, the width 100.
  EXPECT_EQ(args, (std::vector<double>{46.5, 10, 48.5, 12, 100, 200}));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("alps.bmp")));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("alps.xml")));
  const std::string bmp = Bytes(dir.Path("alps.bmp"));
  EXPECT_EQ(bmp[28], 4);  // 4 bits per pixel
  EXPECT_EQ(map->CalibModel(), cmBiquadraticPn);
  EXPECT_EQ(map->MapImgWidth(), 100);
  EXPECT_EQ(map->CalibData().NumCalQuads, 9);
  EXPECT_EQ(map->Caption(), "Map generated by TGeoMap");
  int32_t x, y;
  ASSERT_TRUE(map->CalcPixelCoords(48.5, 10, x, y));
  EXPECT_EQ(Pt(x, y), Pt(30, 30));
  ASSERT_TRUE(map->CalcPixelCoords(46.5, 12, x, y));
  EXPECT_EQ(Pt(x, y), Pt(70, 170));
  // Parallels 47 and 48 (rows 135 and 65); 46 lies outside the frame.
  const auto silver = [&](int32_t row) {
    int32_t n = 0;
    for (int32_t c = 31; c < 70; ++c) n += map->MapBitmap().GetPixel(c, row) == clSilver;
    return n;
  };
  EXPECT_GT(silver(135), 5);
  EXPECT_GT(silver(65), 5);
  EXPECT_EQ(silver(100), 0);
  EXPECT_EQ(map->MapBitmap().GetPixel(30, 100), clBlack);  // the frame
}

TEST(GeoMapImages, EmptyMapLabels) {
  // Whole steps in degrees, others in degrees and minutes, steps up to
  // 0.06 with seconds; the hemisphere after the value.
  struct Case {
    double value, step;
    bool lat;
    TDegreeFormat format;
    const char* hemi;
  };
  for (const Case& c : {Case{47, 1, true, dfDeg, " N "}, Case{-30, 10, false, dfDeg, " W "},
                        Case{47.5, 0.5, true, dfDegMin, " N "}, Case{-0.05, 0.05, true, dfDegMinSec, " S "},
                        Case{0.1, 0.06, false, dfDegMinSec, " E "}, Case{0.1, 0.07, false, dfDegMin, " E "},
                        Case{0, 2, false, dfDeg, " E "}})
    EXPECT_EQ(geomap::EmptyMapLabel(c.value, c.step, c.lat), " " + DegreeToStr(std::fabs(c.value), c.format, 0) + c.hemi)
        << c.value;
  EXPECT_EQ(geomap::EmptyMapLabel(47, 1, true), " 47\xC2\xB0 N ");
}

TEST(GeoMapImages, EmptyMapInMemory) {
  auto map = MapOfSize(0, 0);
  map->CreateEmptyMapInMemory(-10, 20, 30, 80, 10, 10, 300, 200, false, nullptr);
  EXPECT_EQ(map->MapImgFile(), "$unknown$");
  EXPECT_EQ(map->CalibModel(), cmEquiRect);
  EXPECT_EQ(map->MapBitmap().PixelFormat(), pf24bit);
  int32_t x, y;
  ASSERT_TRUE(map->CalcPixelCoords(30, 20, x, y));
  EXPECT_EQ(Pt(x, y), Pt(0, 0));
  ASSERT_TRUE(map->CalcPixelCoords(-10, 80, x, y));
  EXPECT_EQ(Pt(x, y), Pt(300, 200));
  EXPECT_EQ(map->MapBitmap().GetPixel(150, 100), clWhite);  // no grid
  map->CreateEmptyMapInMemory(-10, 20, 30, 80, 10, 10, 300, 200, true, nullptr);
  ASSERT_TRUE(map->CalcPixelCoords(30, 20, x, y));
  EXPECT_EQ(Pt(x, y), Pt(30, 30));
  EXPECT_EQ(map->MapBitmap().GetPixel(30, 90), clBlack);
}

// Bounds that span nothing or are not numbers, and sizes beyond the limit,
// are refused before anything is drawn or written; steps too small to move
// a value on end after a bounded number of lines.
TEST(GeoMapImages, EmptyMapBadInput) {
  TTempDir dir;
  auto map = MapWithImage();
  for (double bad : {NaN, 10.0}) {
    EXPECT_THROW(map->CreateAndLoadEmptyMap(dir.Path("bad.xml"), 10, 10, bad, 20, 1, 1, 200, 200, nullptr),
                 EQELGeoMapError);
    EXPECT_THROW(map->CreateEmptyMapInMemory(10, 10, 20, bad, 1, 1, 200, 200, true, nullptr), EQELGeoMapError);
  }
  EXPECT_THROW(map->CreateEmptyMapInMemory(10, 10, 20, 20, 1, 1, 30000, 30000, true, nullptr), EQELGeoMapError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("bad.bmp")));
  ExpectUnchanged(*map, "bad bounds");
  const TWorkMeter meter;
  map->CreateEmptyMapInMemory(10, 10, 20, 20, 1e-300, 1e-300, 200, 200, true, nullptr);
  EXPECT_LT(meter.CpuSeconds(), 1.0);
  EXPECT_EQ(map->MapImgWidth(), 200);
}
