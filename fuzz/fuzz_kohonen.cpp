// The self-organising map's XML readers.  Any text, read from a stream that
// trickles and from a text file: both readers agree; a refused text leaves
// the map exactly as it was; an accepted one gives a map whose sizes are
// positive and bounded by the text, which works (apply, a training step)
// and writes a text that reads back to the same map.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/analysis/Qel_kohonen.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

std::string Xml(const TKohonen& k) {
  TStringStream s;
  k.WriteToXMLStream(s, false, "fuzz");
  return s.DataString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int64_t chunk = in.Small(1, 200);
  const bool anyId = in.Bool();
  const std::string_view text = in.Rest();
  const std::string_view id = anyId ? "" : "map";

  TKohonen fromStream(nullptr), fromFile(nullptr);
  for (TKohonen* k : {&fromStream, &fromFile}) {
    k->SetComment("before");
    k->SetSizeX(2);  // weights 0 in both, not random
  }
  const std::string before = Xml(fromStream);
  qelfuzz::TTrickleStream stream(text, chunk);
  const bool okStream = fromStream.ReadFromXMLStream(&stream, id);
  const bool okFile = fromFile.LoadFromXMLFile(qelfuzz::ScratchFile("map.xml", text), id);
  FUZZ_CHECK(okStream == okFile);
  const std::string after = Xml(fromStream);
  FUZZ_CHECK(after == Xml(fromFile));
  if (!okStream) {
    FUZZ_CHECK(after == before);
    return 0;
  }
  const int64_t weights = int64_t{fromStream.SizeX()} * fromStream.SizeY() * fromStream.NrOfInSens();
  FUZZ_CHECK(fromStream.SizeX() >= 1 && fromStream.SizeY() >= 1 && fromStream.NrOfInSens() >= 1);
  FUZZ_CHECK(weights <= static_cast<int64_t>(text.size()));
  FUZZ_CHECK(fromStream.TrainData()->NrOfColumns() == fromStream.NrOfInSens());

  // The written form reads back to the same map.
  TKohonen again(nullptr);
  TStringStream written(after);
  FUZZ_CHECK(again.ReadFromXMLStream(&written, "FUZZ"));
  FUZZ_CHECK(Xml(again) == after);

  // The map works.
  TVector x(nullptr);
  x.Resize(fromStream.NrOfInSens());
  int32_t bx = 0, by = 0;
  double d = 0;
  fromStream.ApplyIt(x, bx, by, d);
  FUZZ_CHECK(bx >= 1 && bx <= fromStream.SizeX() && by >= 1 && by <= fromStream.SizeY());
  if (weights <= 4096) {
    fromStream.SetNrOfTrnSteps(fromStream.CurStep() + 1);
    fromStream.SetInitialNeighbors(fromStream.InitialNeighbors() % 8);
    fromStream.ContinueTraining();
  }
  return 0;
}
