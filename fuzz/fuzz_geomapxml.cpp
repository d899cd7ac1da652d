// The map calibration file's readers.  Any text, read by the control from a
// stream that trickles and from a file, and by ParseCalibData, with a map
// image beside it whose bytes the input decides (its own bytes, a valid small
// BMP or JPEG, or a BMP header of any size): the control's two forms agree; a
// text that raises (a format error, an image that cannot be loaded, a fit)
// leaves the calibration and the image as they were, and ParseCalibData's
// record as it was; an accepted text keeps every count within the
// calibration's capacity, and what the writers then produce reads back to the
// same.  Besides, an id, map name and caption the input picks (any text with
// blanks, quotes or an attribute's name at its end) are written and read back
// as written.
#include <bit>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/BmpHeader.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::string Xml(TGeoMap& map) {
  TStringStream s;
  map.SaveCalDataAsXML(s, "fuzz");
  return s.DataString();
}

void Prepare(TGeoMap& map) {
  map.SetName("Fuzz");
  map.SetSuppressPaint(true);
  map.SetCalibModel(cmEquiRect);
  map.AddCalibPoint(47.0, 11.0, 0, 0);
  map.AddCalibPoint(46.0, 11.0, 0, 100);
  map.AddCalibPoint(47.0, 12.0, 100, 0);
}

// 0 false, 1 true, 2 a format error, 3 an error of the fit after reading,
// 4 any other error (the map image's).
template <class Fn>
int Outcome(const Fn& f) {
  try {
    return f() ? 1 : 0;
  } catch (const EQELGeoMapError&) {
    return 2;
  } catch (const EQELMath2Error&) {
    return 3;
  } catch (const Exception&) {
    return 4;
  }
}

bool Within(const TCalibData& d) {
  if (d.NumCalLines < 0 || d.NumCalLines > MaxCalLines || d.NumCalQuads < 0 || d.NumCalQuads > MaxCalQuads)
    return false;
  for (const TCalibLine& l : d.CalLines)
    if (l.NumPoints < 0 || l.NumPoints > MaxCalLinePoints) return false;
  return d.Ellipsoid < GeoEllipsoidCount;
}

// Every field of a record, numbers by their bits; the names only with Names.
std::string Text(const TCalibData& d, bool Names = true) {
  std::ostringstream o;
  const auto num = [&o](double v) { o << std::bit_cast<uint64_t>(v) << ' '; };
  if (Names) o << d.MapFName << '\n' << d.Caption << '\n';
  for (const TCoords& c : d.Corners) {
    num(c.Latit);
    num(c.Longit);
  }
  num(d.Resolution);
  o << d.NumCalLines << ' ' << d.NumCalQuads << ' ' << d.UTMZone << ' ' << d.UTMSouth << ' ' << int(d.Ellipsoid);
  for (const TCalibLine& l : d.CalLines) {
    o << ' ' << int(l.LineType) << ' ' << l.NumPoints << ' ';
    num(l.LineValue);
    for (const TPoint& p : l.CalPoints) o << p.X << ',' << p.Y << ' ';
  }
  for (const TCalQuad& q : d.CalQuads) {
    num(q.Latitude);
    num(q.Longitude);
    o << q.MapX << ',' << q.MapY << ' ';
  }
  return o.str();
}

// What a reader may change in a control, read without changing it (the
// writers first bring corners and map name up to date): the record, the
// model, the graticule matrix, the image, and the fitted parameters through
// conversions.
std::string State(const TGeoMap& map) {
  std::ostringstream o;
  o << Text(map.CalibData()) << '|' << int(map.CalibModel()) << '|' << map.MapImgFile() << ' ' << map.MapImgWidth()
    << 'x' << map.MapImgHeight() << ' ' << map.MapBitmap().Width() << 'x' << map.MapBitmap().Height() << '|';
  const TMatrix& g = map.GratMat();
  for (int32_t r = 1; r <= g.NrOfRows(); ++r)
    for (int32_t c = 1; c <= g.NrOfColumns(); ++c) o << std::bit_cast<uint64_t>(g(c, r)) << ' ';
  for (const TPoint p : {TPoint{0, 0}, TPoint{37, 81}, TPoint{400, -20}}) {
    bool v1 = false, v2 = false;
    const double lat = map.CalcLatitude(p, v1), lon = map.CalcLongitude(p, v2);
    o << std::bit_cast<uint64_t>(lat) << v1 << std::bit_cast<uint64_t>(lon) << v2 << ' ';
  }
  for (const TCoords c : {TCoords{46.5, 11.5}, TCoords{-10, 170}}) {
    int32_t x = 7, y = 7;
    const bool ok = map.CalcPixelCoords(c.Latit, c.Longit, x, y);
    o << ok << x << ',' << y << ' ';
  }
  return o.str();
}

// A text the input picks, ending in one of the endings that trip a reader
// which searches a whole line for an attribute.
std::string Tricky(qelfuzz::TInput& In) {
  static constexpr std::string_view Ends[] = {
      "",      " ",     " id=", " model=", " map=",  " caption=", " sig=",         "\"", "'", "=\"",
      "&#10;", "&amp;", ">",    "\r\n",    " vers=", "qelvantor", " model=\"utm\""};
  std::string s(In.Field());
  s += Ends[In.Byte() % std::size(Ends)];
  return s;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The map image every name in a calibration file stands for.
std::string Image;

// Lays the map image beside the calibration file, as img.bmp or img.jpg (the
// other name removed, so that nothing of an earlier input stays): Kind 0
// none, 1 and 2 the input's bytes, 3 and 4 a valid picture of W x H, 5 a
// BMP header of 100 W x 100 H pixels.
void LayImage(int Kind, int32_t W, int32_t H, std::string_view Own) {
  std::error_code ec;
  const bool bmp = Kind == 0 || Kind == 1 || Kind == 3 || Kind == 5;
  Image = qelfuzz::ScratchFile(bmp ? "img.bmp" : "img.jpg", "");
  std::filesystem::remove(qelfuzz::ScratchFile(bmp ? "img.jpg" : "img.bmp", ""), ec);
  if (Kind == 0) {
    std::filesystem::remove(Image, ec);
    return;
  }
  std::string bytes(Own);
  if (Kind == 3 || Kind == 4) {
    TBitmap b(W, H);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) b.SetPixel(x, y, RGBToColor(uint8_t(x * 9), uint8_t(y * 7), 0x40));
    bytes = Bytes(Kind == 3 ? EncodeBMP(b) : EncodeJPEG(b, 80));
  } else if (Kind == 5) {
    bytes = geotest::BmpHeaderOnly(W * 100, H * 100);
  }
  qelfuzz::ScratchFile(bmp ? "img.bmp" : "img.jpg", bytes);
}

// Whatever a calibration file names, the map image the input laid loads
// (none when it laid none).
void FindImagesBeside(TGeoMap& Map) {
  Map.OnMapImageRequest = [](TObject*, std::string& FileName) { FileName = Image; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 200);
  const bool anyId = in.Bool();
  const int imageKind = in.Small(0, 5);
  const int32_t imageW = in.Small(1, 64), imageH = in.Small(1, 64);
  const std::string_view imageBytes = in.Field();
  const std::string rtId = Tricky(in), rtMap = Tricky(in), rtCaption = Tricky(in);
  const auto rtModel = static_cast<TCalibModel>(in.Small(0, cmUndefined));
  const std::string_view text = in.Rest();
  const std::string_view id = anyId ? "" : "map";
  LayImage(imageKind, imageW, imageH, imageBytes);

  // The controls live for the whole run (a new one costs its window
  // surface); each input starts from the same prepared calibration.
  static TGeoMap base(nullptr), fromStream(nullptr), fromFile(nullptr), copy(nullptr);
  static const std::string before = [] {
    Prepare(base);
    copy.SetSuppressPaint(true);
    for (TGeoMap* m : {&fromStream, &fromFile, &copy}) FindImagesBeside(*m);
    return Xml(base);
  }();
  const std::string baseState = State(base);
  fromStream.Assign(&base);
  fromFile.Assign(&base);
  qelfuzz::TTrickleStream stream(text, chunk);
  const int okStream = Outcome([&] { return fromStream.LoadCalDataFromXML(&stream, id); });
  const std::string file = qelfuzz::ScratchFile("cal.xml", text);
  const int okFile = Outcome([&] { return fromFile.LoadCalDataFromXML(file, id); });
  FUZZ_CHECK(okStream == okFile);
  FUZZ_CHECK(State(fromStream) == State(fromFile));
  // An error leaves everything as it was.
  if (okStream >= 2) FUZZ_CHECK(State(fromStream) == baseState);
  const std::string after = Xml(fromStream);
  FUZZ_CHECK(after == Xml(fromFile));
  FUZZ_CHECK(Within(fromStream.CalibData()));
  if (okStream == 2) FUZZ_CHECK(after == before);

  TCalibData rec;
  rec.Caption = "caller's";
  rec.NumCalQuads = 1;
  rec.CalQuads[0] = {1.5, 2.5, 3, 4};
  const std::string recBefore = Text(rec), recFields = Text(rec, false);
  TCalibModel model = cmMillerCylindrical;
  qelfuzz::TTrickleStream again(text, chunk);
  const int okParse = Outcome([&] { return ParseCalibData(&again, id, rec, model); });
  FUZZ_CHECK(okParse == 0 || okParse == 1 || okParse == 2);
  FUZZ_CHECK(okParse == 2 || Within(rec));
  FUZZ_CHECK(model <= cmUndefined);
  // Refused: the record as it was (root lines of another id set the names
  // and the model), raised: record and model as they were.
  if (okParse == 0) FUZZ_CHECK(Text(rec, false) == recFields);
  if (okParse == 2) FUZZ_CHECK(Text(rec) == recBefore && model == cmMillerCylindrical);

  // Whatever the control holds now writes a text that, once normalised by
  // one reading, reads back to itself.
  const auto reread = [](const std::string& xml) {
    copy.Assign(&base);
    TStringStream written(xml);
    const int ok = Outcome([&] { return copy.LoadCalDataFromXML(&written, "FUZZ"); });
    FUZZ_CHECK(ok < 2);
    return Xml(copy);
  };
  const std::string once = reread(after);
  FUZZ_CHECK(reread(once) == once);

  // The picked texts as root attributes read back as written.
  TCalibData d;
  d.MapFName = rtMap;
  d.Caption = rtCaption;
  const std::string rt = qelfuzz::ScratchFile("rt.xml", "");
  {
    TTextFile f(rt);
    f.Rewrite();
    WriteRawCalDataToOpenXMLFile(f, true, rtId, d, rtModel);
    f.Close();
  }
  TCalibData back;
  TCalibModel backModel = cmUndefined;
  FUZZ_CHECK(ParseCalibData(rt, rtId, back, backModel));
  FUZZ_CHECK(backModel == rtModel);
  FUZZ_CHECK(back.MapFName == LowerCase(rtMap));
  FUZZ_CHECK(back.Caption == rtCaption);
  copy.Assign(&base);
  const int okCopy = Outcome([&] { return copy.LoadCalDataFromXML(rt, rtId); });
  if (okCopy >= 2) {
    FUZZ_CHECK(State(copy) == baseState);
  } else {
    FUZZ_CHECK(copy.CalibModel() == rtModel);
    FUZZ_CHECK(copy.CalibData().MapFName == LowerCase(rtMap));
    FUZZ_CHECK(copy.Caption() == rtCaption);
  }
  return 0;
}
