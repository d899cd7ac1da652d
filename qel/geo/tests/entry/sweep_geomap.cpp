// Sweep cases of the map's landmark operations and the symbol repository
// (qel/numerics/tests/entry/Sweep.h): a lack of memory is EQELGeoMapError
// "insufficient memory", never std::bad_alloc.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/TextFile.h"

using namespace qel;
using qel::test::sweep::TRun;
using qel::test::sweep::TFolder;

namespace {

// Prints the landmark count and then each record's position, altitude, class, identifier and
// caption text, so that a case's output shows the whole list the operation left behind and not
// just its return value. Landmark indices start at 1.
void Put(TRun& Run, const TGeoMap& m) {
  Run.Output(m.NumLandMarks());
  for (int32_t i = 1; i <= m.NumLandMarks(); ++i) {
    const TLandMark l = m.LandMarkData(i);
    Run.Output(l.Latitude), Run.Output(l.Longitude), Run.Output(l.Altitude), Run.Output(l.ClassFlag);
    Run.Output(l.Identifier), Run.Output(l.Caption.Text);
  }
}

// A map of 1200 landmarks (beyond the first 1000 records) in two classes,
// added without a repaint each.
void Fill(TGeoMap& m) {
  m.SetSuppressPaint(true);
  // Latitude grows by 0.001 and longitude by 0.002 a step while the class alternates, so a
  // position picks out one landmark: k = 500 lies at 47.5, 16.0 with class 0. The removal cases
  // below take their arguments from this grid, so changing a step here changes what they hit.
  for (int32_t k = 0; k < 1200; ++k)
    m.AddLandMark(47.0 + 0.001 * k, 15.0 + 0.002 * k, k, lmCircle, static_cast<uint8_t>(k % 2), "id" + std::to_string(k),
                  0, k, 0xFF, 0xFFFFFF, 4, false, 0, 0);
  m.SetSuppressPaint(false);
}

// A few landmarks for the file: every allocation of the reader is swept, so
// a short file.
void FillFew(TGeoMap& m) {
  // Each record has both an identifier and a caption, so both texts pass through the file.
  for (int32_t k = 0; k < 4; ++k) m.AddLandMark(47.0 + k, 15.0 - k, 300, "id" + std::to_string(k), 44000, "caption", 9, 0xFF);
}

// Too long for the buffer inside a std::string, so copying it has to allocate.
const std::string kCaption = "a caption of the landmark, longer than a short string";

}  // namespace

// Setup stays outside Run.Call, so that the lambda holds just the operation being swept; Put then
// shows the state it left.
QEL_SWEEP("qel::TGeoMap::AddLandMark") {
  TGeoMap m(nullptr);
  m.SetSuppressPaint(true);
  // Exactly 1000 records: with fewer, the call below would not reach the growth of the storage.
  for (int32_t k = 0; k < 1000; ++k) m.AddLandMark(k * 0.01, k * 0.02, 0);
  m.SetSuppressPaint(false);
  Run.Call([&] { m.AddLandMark(1.5, 2.5, 300); });  // the 1001st grows the storage
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::AddLandMark") {
  TGeoMap m(nullptr);
  // Sixteen characters, one more than libstdc++ keeps inside a std::string, so a copy allocates
  // there.
  const std::string id = "identifier of it";
  Run.Call([&] { m.AddLandMark(1.5, 2.5, 300, id, 44000.5); });
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::AddLandMark") {
  TGeoMap m(nullptr);
  Run.Call([&] { m.AddLandMark(1.5, 2.5, 300, kCaption, 12, 0xFF00); });
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::AddLandMark") {
  TGeoMap m(nullptr);
  const std::string id = "identifier";
  Run.Call([&] { m.AddLandMark(1.5, 2.5, 300, id, 44000.5, kCaption, 12, 0xFF00); });
  Put(Run, m);
}

// With the application's veto handler: it allows the landmark.
QEL_SWEEP("qel::TGeoMap::AddLandMark") {
  TGeoMap m(nullptr);
  int asked = 0;
  m.OnLandMarkAction = [&Run, &asked](TObject*, bool& Allowed, TLandMarkAction, const TLandMark&) {
    Run.Application([&] {
      ++asked;
      Allowed = true;
    });
  };
  const std::string id = "identifier";
  Run.Call([&] { m.AddLandMark(1.5, 2.5, 300, lmSpade, 3, id, 44000.5, 7, 0xFF, 0xFF00, 5, true, 45, 20); });
  // Shows how often the handler was asked, next to the landmark it allowed.
  Run.Output(asked);
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveLandMark") {
  TGeoMap m(nullptr);
  Fill(m);
  int32_t n = 0;
  // Landmark k = 300 lies at this point but has class 0; its neighbours 299 and 301 have class 1.
  Run.Call([&] { n = m.RemoveLandMark(47.3, 15.6, 1, 0.2); });
  Run.Output(n);
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveLandMark") {
  TGeoMap m(nullptr);
  Fill(m);
  int32_t n = 0;
  // Longitudes 15.1 to 16.0 cover k = 50 to 500 and latitudes 47.2 to 47.9 cover k = 200 to 900,
  // so both ranges hold for about k = 200 to 500.
  Run.Call([&] { n = m.RemoveLandMark(TRectDouble(15.1, 47.9, 16.0, 47.2), -1); });
  Run.Output(n);
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveLandMark") {
  TGeoMap m(nullptr);
  Fill(m);
  int32_t n = 0;
  Run.Call([&] { n = m.RemoveLandMark(47.5, 16.0, 0); });
  Run.Output(n);
  Put(Run, m);
}

// The last landmark: the storage goes back to 1000 records.
QEL_SWEEP("qel::TGeoMap::RemoveLandMark") {
  TGeoMap m(nullptr);
  m.AddLandMark(1, 2, 3);
  int32_t n = 0;
  Run.Call([&] { n = m.RemoveLandMark(1); });
  Run.Output(n);
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveAllLandMarks") {
  TGeoMap m(nullptr);
  Fill(m);
  // The odd k have class 1, which makes 600 of the 1200 landmarks.
  Run.Call([&] { m.RemoveAllLandMarks(uint8_t{1}); });
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveAllLandMarks") {
  TGeoMap m(nullptr);
  Fill(m);
  Run.Call([&] { m.RemoveAllLandMarks(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::RemoveLastLandMark") {
  TGeoMap m(nullptr);
  m.AddLandMark(1, 2, 3);
  Run.Call([&] { m.RemoveLastLandMark(); });
  Put(Run, m);
}

QEL_SWEEP("qel::TGeoMap::ReadLandMarksFromOpenXMLFile") {
  TFolder folder;
  const std::string name = folder.File("landmarks.xml");
  // b starts empty, so the landmarks printed at the end can only have come from the file.
  TGeoMap a(nullptr), b(nullptr);
  FillFew(a);
  a.SaveLandmarks(name, "marks");
  TTextFile f(name);
  // This reader takes an open file, so the case opens and closes it outside the swept call;
  // LoadLandMarks below gets the name instead.
  f.Reset();
  bool ok = false;
  Run.Call([&] { ok = b.ReadLandMarksFromOpenXMLFile(f, "marks"); });
  f.Close();
  Run.Output(ok);
  Put(Run, b);
}

QEL_SWEEP("qel::TGeoMap::LoadLandMarks") {
  TFolder folder;
  const std::string name = folder.File("landmarks.xml");
  TGeoMap a(nullptr), b(nullptr);
  FillFew(a);
  a.SaveLandmarks(name, "marks");
  bool ok = false;
  Run.Call([&] { ok = b.LoadLandMarks(name, "marks"); });
  Run.Output(ok);
  Put(Run, b);
}

QEL_SWEEP("qel::TGeoMap::Assign") {
  TGeoMap a(nullptr), b(nullptr);
  Fill(a);
  // The empty target has to take 1200 landmarks, more than the first 1000 records hold.
  Run.Call([&] { b.Assign(&a); });
  Put(Run, b);
}

QEL_SWEEP("qel::TGeoMap::AssignTo") {
  // The derived type makes AssignTo callable from here, so the case can run it directly and not
  // through Assign.
  struct TOpen : TGeoMap {
    using TGeoMap::AssignTo;
    TOpen() : TGeoMap(nullptr) {}
  } a;
  TGeoMap b(nullptr);
  Fill(a);
  Run.Call([&] { a.AssignTo(&b); });
  Put(Run, b);
}

QEL_SWEEP("qel::TSymbolRepository::SetNumEntries") {
  TSymbolRepository r(nullptr);
  r.SetNumEntries(3);
  r.SetSymbols(2, DefaultSymbolRecord());
  Run.Call([&] { r.SetNumEntries(2000); });
  Run.Output(r.NumEntries());
  // Names are printed for the three entries that existed before the growth, to show that they
  // survive it; the 1997 new ones appear in the count alone.
  for (int32_t i = 1; i <= 3; ++i) Run.Output(r.Symbols(i).Name);
}
