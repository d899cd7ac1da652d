// The map's landmark file reader.  Any text: a file without a matching root
// leaves the landmarks as they were; one that is read gives landmarks whose
// texts keep within their capacities, and what the writer then produces
// reads back to the same landmarks.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::string Written(TGeoMap& map) {
  const std::string name = qelfuzz::ScratchFile("written.xml", "");
  map.SaveLandmarks(name, "fuzz");
  TFileStream f(name, fmOpenRead);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  if (!s.empty()) f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool anyId = in.Bool();
  const std::string_view text = in.Rest();

  // The controls live for the whole run (a new one costs its window surface).
  static TGeoMap map(nullptr), copy(nullptr);
  static const bool prepared = [] {
    map.SetSuppressPaint(true);
    copy.SetSuppressPaint(true);
    return true;
  }();
  (void)prepared;
  map.RemoveAllLandMarks();
  map.AddLandMark(47.5, 11.25, 600, "Innsbruck", 0, "Innsbruck", 8, clBlack);
  const std::string start = Written(map);

  const std::string file = qelfuzz::ScratchFile("lm.xml", text);
  const bool ok = map.LoadLandMarks(file, anyId ? "" : "world");
  const std::string after = Written(map);
  if (!ok) FUZZ_CHECK(after == start);
  for (int32_t k = 1; k <= map.NumLandMarks(); ++k) {
    const TLandMark l = map.LandMarkData(k);
    FUZZ_CHECK(l.Identifier.size() <= LMIdentifierLength);
    FUZZ_CHECK(l.Caption.Text.size() <= LMTextLength);
  }
  // The writer's file reads back to itself.
  FUZZ_CHECK(copy.LoadLandMarks(qelfuzz::ScratchFile("again.xml", after), "fuzz"));
  FUZZ_CHECK(copy.NumLandMarks() == map.NumLandMarks());
  FUZZ_CHECK(Written(copy) == after);
  return 0;
}
