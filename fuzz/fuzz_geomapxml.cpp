// The map calibration file's readers.  Any text, read by the control from a
// stream that trickles and from a file, and by ParseCalibData: the control's
// two forms agree; a text that is refused or raises leaves the calibration as
// it was; an accepted one keeps every count within the calibration's
// capacity, and what the writers then produce reads back to the same.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Streams.h"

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

// 0 false, 1 true, 2 a format error, 3 an error of the fit after reading.
template <class Fn>
int Outcome(const Fn& f) {
  try {
    return f() ? 1 : 0;
  } catch (const EQELGeoMapError&) {
    return 2;
  } catch (const EQELMath2Error&) {
    return 3;
  }
}

bool Within(const TCalibData& d) {
  if (d.NumCalLines < 0 || d.NumCalLines > MaxCalLines || d.NumCalQuads < 0 || d.NumCalQuads > MaxCalQuads)
    return false;
  for (const TCalibLine& l : d.CalLines)
    if (l.NumPoints < 0 || l.NumPoints > MaxCalLinePoints) return false;
  return d.Ellipsoid < GeoEllipsoidCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 200);
  const bool anyId = in.Bool();
  const std::string_view text = in.Rest();
  const std::string_view id = anyId ? "" : "map";

  // The controls live for the whole run (a new one costs its window
  // surface); each input starts from the same prepared calibration.
  static TGeoMap base(nullptr), fromStream(nullptr), fromFile(nullptr), copy(nullptr);
  static const std::string before = [] {
    Prepare(base);
    copy.SetSuppressPaint(true);
    return Xml(base);
  }();
  fromStream.Assign(&base);
  fromFile.Assign(&base);
  qelfuzz::TTrickleStream stream(text, chunk);
  const int okStream = Outcome([&] { return fromStream.LoadCalDataFromXML(&stream, id); });
  const std::string file = qelfuzz::ScratchFile("cal.xml", text);
  const int okFile = Outcome([&] { return fromFile.LoadCalDataFromXML(file, id); });
  FUZZ_CHECK(okStream == okFile);
  const std::string after = Xml(fromStream);
  FUZZ_CHECK(after == Xml(fromFile));
  FUZZ_CHECK(Within(fromStream.CalibData()));
  if (okStream == 2) FUZZ_CHECK(after == before);

  TCalibData rec;
  TCalibModel model = cmUndefined;
  qelfuzz::TTrickleStream again(text, chunk);
  const int okParse = Outcome([&] { return ParseCalibData(&again, id, rec, model); });
  FUZZ_CHECK(okParse == 2 || Within(rec));
  FUZZ_CHECK(model <= cmUndefined);

  // Whatever the control holds now writes a text that, once normalised by
  // one reading, reads back to itself.
  const auto reread = [](const std::string& xml) {
    copy.Assign(&base);
    TStringStream written(xml);
    const int ok = Outcome([&] { return copy.LoadCalDataFromXML(&written, "FUZZ"); });
    FUZZ_CHECK(ok != 2);
    return Xml(copy);
  };
  const std::string once = reread(after);
  FUZZ_CHECK(reread(once) == once);
  return 0;
}
