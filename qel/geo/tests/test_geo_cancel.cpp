// A thread's deferred cancellation in the geographic library, swept over every
// file call its readers and writers make (and every sync of the database):
// wherever it comes, the thread ends (PTHREAD_CANCELED), the process lives, no
// descriptor stays open, the object is as it was or as the completed
// operation leaves it, the same operation then works on another thread, and
// what is on file agrees with what the object showed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/geo/Qel_geoatlas.h"
#include "qel/geo/Qel_geodb.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/geo/tests/GeoDBTestSupport.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/FileCallCancel.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using namespace geodbtest;
namespace fs = std::filesystem;

namespace {

// Syncs cost no disk time here, but stay cancellation points and file calls.
struct TSyncAsPoint {
  int (*Was)(int, bool) = detail::GeoDBSync;
  TSyncAsPoint() {
    detail::GeoDBSync = [](int, bool) {
      file_call_cancel::Count();
      pthread_testcancel();
      return 0;
    };
  }
  ~TSyncAsPoint() { detail::GeoDBSync = Was; }
};

TgdbPolygon Line(int n, float shift) {
  TgdbPolygon p;
  for (int i = 0; i < n; ++i) p.push_back({-40 + 80.0f * i / n, shift + 0.01f * i});
  return p;
}

// A database of towns, rivers and BLOBs, closed cleanly (its mark on file).
void MakeDatabase(const std::string& Base) {
  TGeoDB db(nullptr);
  db.SetDBName(Base);
  db.SetLazyWrite(true);
  TMetaInfo m;
  m.Caption = "blob";
  for (int i = 0; i < 12; ++i) {
    const float f = static_cast<float>(i);
    db.AddTown("town " + std::to_string(i), 1, 0, {f * 5 - 30, f * 10 - 60}, f, 0, i);
    if (i % 3 == 0) db.AddRiver("river " + std::to_string(i), Line(50 + i, f), 1, 0, 0, 0, 0, 0, 0, 0, 0);
    if (i % 4 == 0) {
      const std::string bytes(3000 + 100 * i, static_cast<char>('a' + i));
      db.AddBLOB("blob " + std::to_string(i), 1, 0, f, f, f, f, 0, 0, 0, m, bytes.data(),
                 static_cast<int32_t>(bytes.size()));
    }
  }
  db.DeleteData(db.SearchForItemID(5));
  db.SetLazyWrite(false);
  // the index of names goes to file with the mark
  EXPECT_GT(db.SearchData("town 1"), 0);
}

// What the object shows: every item and index (Listing) and the header.  The
// items' identifiers are left out: an add that was cancelled (or failed)
// has used one up, as identifiers are never handed out twice.
std::string State(TGeoDB& db) {
  if (db.DBName().empty()) return "closed";
  std::string all;
  const std::string items = Listing(db);
  for (size_t at = 0; at < items.size();) {
    const size_t end = items.find('\n', at);
    all += items.substr(items.find('|', at), end - items.find('|', at) + 1);
    at = end + 1;
  }
  for (int32_t e = 1; e <= db.NumEntries(); ++e) {
    TMetaInfo m;
    if (db.GetMetaInfo(e, m)) all += "meta " + db.Data(e).Name + ": " + m.Caption + "/" + m.Comment + "\n";
  }
  return all + "header " + db.Description() + "/" + std::to_string(db.Revision());
}

struct TDBCase {
  const char* Name;
  bool Open = true;                            // the database is open before the operation
  std::function<void(TTempDir&)> Prepare;      // on the files, before it is opened
  std::function<void(TGeoDB&)> Before;         // on the open database, before the operation
  std::function<void(TGeoDB&, TTempDir&)> Op;  // the operation
  bool Destroys = false;                       // the operation deletes the object
};

}  // namespace

TEST(GeoDBCancel, EveryOperationAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  const TSyncAsPoint syncs;
  const std::string bigFile(40000, 'q');
  TMetaInfo meta;
  meta.Comment = "from a file";
  const auto noPrep = [](TTempDir&) {};
  const auto noBefore = [](TGeoDB&) {};
  const auto lazy = [](TGeoDB& db) {
    db.SetLazyWrite(true);
    db.AddTown("lazy 1", 1, 0, {1, 2}, 0, 0, 0);
    db.AddTown("lazy 2", 1, 0, {3, 4}, 0, 0, 0);
  };
  std::unique_ptr<TGeoDB> owned;
  const std::vector<TDBCase> cases = {
      {"open, trusting the mark", false, noPrep, noBefore,
       [](TGeoDB& db, TTempDir& d) { db.SetDBName(d.Path("db")); }},
      {"open, checking every index", false, [](TTempDir& d) { fs::remove(d.Path("db.qelgcl")); }, noBefore,
       [](TGeoDB& db, TTempDir& d) { db.SetDBName(d.Path("db")); }},
      {"open, rebuilding a damaged index", false,
       [](TTempDir& d) {
         fs::remove(d.Path("db.qelgcl"));
         fs::resize_file(d.Path("db.qelgi2"), 16);
       },
       noBefore, [](TGeoDB& db, TTempDir& d) { db.SetDBName(d.Path("db")); }},
      {"search by name", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) { EXPECT_GT(db.SearchData("TOWN 7"), 0); }},
      {"search by identifier", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) { EXPECT_GT(db.SearchForItemID(9), 0); }},
      {"add a town", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) { db.AddTown("new town", 1, 0, {10, 20}, 0, 0, 0); }},
      {"add a long river", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) { db.AddRiver("new river", Line(5000, 7), 1, 0, 0, 0, 0, 0, 0, 0, 0); }},
      {"add a BLOB from a file", true, [&](TTempDir& d) { d.Make("blob.bin", bigFile); }, noBefore,
       [&](TGeoDB& db, TTempDir& d) { db.AddBLOB(d.Path("blob.bin"), 1, 0, 1, 1, 1, 1, 0, 0, 0, meta); }},
      {"replace", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) {
         db.ReplaceTown(db.SearchForItemID(3), "moved", 1, 0, {-5, -5}, 0, 0, 0);
       }},
      {"delete", true, noPrep, noBefore, [](TGeoDB& db, TTempDir&) { db.DeleteData(db.SearchForItemID(2)); }},
      {"write the deferred indices", true, noPrep, lazy, [](TGeoDB& db, TTempDir&) { db.SetLazyWrite(false); }},
      {"recalculate the indices", true, noPrep, noBefore, [](TGeoDB& db, TTempDir&) { db.RecalcIndexes(); }},
      {"garbage collection", true, noPrep, noBefore, [](TGeoDB& db, TTempDir&) { db.GarbageCollection(); }},
      {"set the description", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir&) { db.SetDescription("described"); }},
      {"update the meta record", true, noPrep, noBefore,
       [&](TGeoDB& db, TTempDir&) { EXPECT_TRUE(db.UpdateMetaInfo(db.SearchData("blob 4"), meta)); }},
      {"retrieve a BLOB into a file", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir& d) {
         TMetaInfo m;
         EXPECT_TRUE(db.RetrieveBLOB(db.SearchData("blob 8"), d.Path("out.bin"), m));
       }},
      {"export the listing", true, noPrep, noBefore,
       [](TGeoDB& db, TTempDir& d) { db.ExportDataDebug(d.Path("listing.txt")); }},
      {"close with deferred indices", true, noPrep, lazy, [](TGeoDB& db, TTempDir&) { db.SetDBName(""); }},
      {"destroy with deferred indices", true, noPrep, lazy, [&](TGeoDB&, TTempDir&) { owned.reset(); }, true},
  };

  for (const TDBCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The state the completed operation leaves, on a copy of its own.
    std::string before, after, afterOnFile;
    {
      TTempDir d;
      MakeDatabase(d.Path("db"));
      c.Prepare(d);
      owned = std::make_unique<TGeoDB>(nullptr);
      if (c.Open) owned->SetDBName(d.Path("db"));
      c.Before(*owned);
      before = State(*owned);
      c.Op(*owned, d);
      after = owned ? State(*owned) : "gone";
      owned.reset();
      TGeoDB again(nullptr);
      again.SetDBName(d.Path("db"));
      afterOnFile = State(again);
    }
    int swept = 0;
    for (int k = 1;; ++k) {
      TTempDir d;
      MakeDatabase(d.Path("db"));
      c.Prepare(d);
      const int fds = OpenDescriptors();
      owned = std::make_unique<TGeoDB>(nullptr);
      if (c.Open) owned->SetDBName(d.Path("db"));
      c.Before(*owned);
      TGeoDB* const db = owned.get();
      int made = 0;
      const TThreadEnd end = RunCancelledAtFileCall(k, [&] { c.Op(*db, d); }, made);
      if (made < k && end.Returned && !end.Cancelled) break;  // every place swept
      SCOPED_TRACE("cancelled at file call " + std::to_string(k));
      ++swept;
      EXPECT_TRUE(end.Cancelled);
      EXPECT_FALSE(end.Raised);
      if (c.Destroys) {
        EXPECT_FALSE(owned) << "the destructor did not end";
      } else {
        const std::string now = State(*owned);
        EXPECT_TRUE(now == before || now == after) << "the object half changed";
        // the same operation on this thread completes it
        if (now != after) c.Op(*owned, d);
        EXPECT_EQ(State(*owned), after);
        owned.reset();
      }
      EXPECT_EQ(OpenDescriptors(), fds) << "a descriptor left open";
      TGeoDB again(nullptr);
      again.SetDBName(d.Path("db"));
      EXPECT_EQ(State(again), afterOnFile) << "the files disagree with the object";
      if (HasFailure()) return;
    }
    EXPECT_GE(swept, 1);
  }
}

// A component in a frame that a cancellation unwinds (one acting at a read
// of the application's, or an asynchronous one in the application's code)
// writes its deferred indices and its mark as it is destroyed: the thread
// is exiting and acts on nothing more.
TEST(GeoDBCancel, DestroyedWhileACancellationUnwinds) {
  const TSyncAsPoint syncs;
  for (const bool asynchronous : {false, true}) {
    SCOPED_TRACE(asynchronous ? "asynchronous" : "deferred");
    TTempDir d;
    MakeDatabase(d.Path("db"));
    d.Make("in", "abc");
    const int fds = OpenDescriptors();
    std::string shown;
    const TThreadEnd end = RunOnThread(
        [&] {
          TGeoDB db(nullptr);
          db.SetDBName(d.Path("db"));
          db.SetLazyWrite(true);
          db.AddTown("lazy", 1, 0, {1, 2}, 0, 0, 0);
          shown = State(db);
          TFileStream in(d.Path("in"), fmOpenRead);
          char b[3];
          if (asynchronous) pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
          pthread_cancel(pthread_self());
          in.Read(b, 3);
        },
        false);
    EXPECT_TRUE(end.Cancelled);
    EXPECT_FALSE(end.Returned);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_TRUE(fs::exists(d.Path("db.qelgcl"))) << "no mark of a clean close";
    TGeoDB again(nullptr);
    again.SetDBName(d.Path("db"));
    EXPECT_EQ(State(again), shown);
  }
}

namespace {

std::string Num(double v) { return std::to_string(v); }

// An equirectangular map of W x H pixels with its image Name.bmp beside the
// calibration file Name.xml (named by its full path).
std::string MapFile(const TTempDir& Dir, const std::string& Name, double LatLo, double LonLo, double LatHi,
                    double LonHi, int32_t W, int32_t H) {
  TBitmap img(W, H);
  img.Canvas().Brush().SetColor(0xE0E0E0);
  img.Canvas().FillRect(TRect(0, 0, W, H));
  img.SaveToFile(Dir.Path(Name + ".bmp"));
  const std::string tl = Num(LatHi) + "," + Num(LonLo), bl = Num(LatLo) + "," + Num(LonLo);
  const std::string br = Num(LatLo) + "," + Num(LonHi), tr = Num(LatHi) + "," + Num(LonHi);
  std::ofstream(Dir.Path(Name + ".xml"), std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n"
      << "<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"x\" model=\"equirect\" map=\"" << Dir.Path(Name + ".bmp") << "\" caption=\""
      << Name << "\">\r\n"
      << "<corners>\r\n[" << tl << "] [" << bl << "] [" << br << "] [" << tr << "]\r\n</corners>\r\n"
      << "<resolution>50</resolution>\r\n"
      << "<calquads npoints=\"3\">\r\n[" << tl << ",0,0] [" << bl << ",0," << H << "] [" << tr << "," << W
      << ",0]\r\n</calquads>\r\n</geomap>\r\n";
  return Dir.Path(Name + ".xml");
}

// What a map shows: its calibration, its image and its landmarks.
std::string MapState(const TGeoMap& M) {
  const TCalibData& d = M.CalibData();
  std::string s = d.MapFName + "|" + d.Caption + "|" + Num(d.Resolution) + "|" + std::to_string(d.NumCalQuads) + "|" +
                  std::to_string(M.CalibModel()) + "|" + M.MapImgFile() + "|" + std::to_string(M.MapImgWidth()) +
                  "x" + std::to_string(M.MapImgHeight());
  for (const TCoords& c : d.Corners) s += "|" + Num(c.Latit) + "," + Num(c.Longit);
  for (int32_t i = 1; i <= M.NumLandMarks(); ++i) {
    const TLandMark l = M.LandMarkData(i);
    s += "|lm " + l.Identifier + " " + Num(l.Latitude) + "," + Num(l.Longitude);
  }
  return s;
}

std::string SymbolState(const TSymbolRepository& R) {
  std::string s = std::to_string(R.NumEntries());
  for (int32_t i = 1; i <= R.NumEntries(); ++i) s += "|" + R.Symbols(i).Name + "/" + std::to_string(R.Symbols(i).Category);
  return s;
}

// One reader or writer of the map's files: Make builds the object in a
// folder that holds the files (a map with a calibration, an image and
// landmarks of its own, so that a read changes what it shows), Call runs
// the operation, State tells what the object shows; Output names the file a
// writer writes (which may be left cut short, as a failed write leaves it).
struct TMapCase {
  const char* Name;
  std::function<std::shared_ptr<void>(TTempDir&)> Make;
  std::function<void(void*, TTempDir&)> Call;
  std::function<std::string(void*)> State;
  const char* Output = nullptr;
};

std::shared_ptr<void> NewMap(TTempDir& D) {
  auto m = std::make_shared<TGeoMap>(nullptr);
  m->SetName("GeoMap1");
  m->LoadCalDataFromXML(MapFile(D, "old", 40, 5, 50, 15, 120, 90), "");
  m->AddLandMark(45, 10, 0, "old", 0);
  MapFile(D, "new", -10, -20, 60, 50, 300, 200);
  TGeoMap other(nullptr);
  for (int i = 0; i < 300; ++i) other.AddLandMark(i * 0.1, -i * 0.1, i, "lm" + std::to_string(i), 0);
  other.SaveLandmarks(D.Path("marks.xml"), "marks");
  return m;
}

TGeoMap& Map(void* P) { return *static_cast<TGeoMap*>(P); }

std::shared_ptr<void> NewRepository(TTempDir& D) {
  TSymbolRepository full(nullptr);
  full.SetNumEntries(200);
  for (int32_t i = 1; i <= 200; ++i) {
    TSymbol s = full.Symbols(i);
    s.Name = "symbol " + std::to_string(i);
    s.Category = i;
    full.SetSymbols(i, s);
  }
  full.StoreOnFile(D.Path("symbols.xml"), "marks");
  auto r = std::make_shared<TSymbolRepository>(nullptr);
  r->SetNumEntries(1);
  return r;
}

TSymbolRepository& Repository(void* P) { return *static_cast<TSymbolRepository*>(P); }

std::shared_ptr<void> NewAtlas(TTempDir& D) {
  auto a = std::make_shared<TGeoAtlas>(nullptr);
  EXPECT_TRUE(a->RegisterMap(MapFile(D, "world", -10, -20, 60, 50, 300, 300)));
  EXPECT_TRUE(a->RegisterMap(MapFile(D, "mid", 40, 5, 50, 15, 200, 200)));
  MapFile(D, "fine", 44, 9, 46, 11, 150, 150);
  return a;
}

TGeoAtlas& Atlas(void* P) { return *static_cast<TGeoAtlas*>(P); }

std::string AtlasState(void* P) {
  TGeoAtlas& a = Atlas(P);
  std::string s = std::to_string(a.NumRegMaps()) + "|" + std::to_string(a.CurrentMapIndex());
  for (int32_t i = 1; i <= a.NumRegMaps(); ++i) s += "|" + a.Maps(i).MapFName;
  return s + "|" + MapState(*a.CurrentMap());
}

}  // namespace

// The text in lower case with the folder's name made "@", to compare what
// two folders hold (the map keeps file names in lower case).
std::string InFolder(std::string S, const TTempDir& D) {
  const std::string dir = LowerCase(D.Dir());
  S = LowerCase(S);
  for (size_t at = S.find(dir); at != std::string::npos; at = S.find(dir, at + 1)) S.replace(at, dir.size(), "@");
  return S;
}

TEST(GeoMapCancel, ReadersAndWritersAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  const auto mapState = [](void* p) { return MapState(Map(p)); };
  // A writer refreshes the calibration's derived values (its extents and
  // resolution) first, on every way out; what it may change is the names.
  const auto namesState = [](void* p) { return Map(p).MapImgFile() + "|" + Map(p).CalibData().MapFName; };
  const auto repoState = [](void* p) { return SymbolState(Repository(p)); };
  const std::vector<TMapCase> cases = {
      {"map calibration with its image", NewMap,
       [](void* p, TTempDir& d) { Map(p).LoadCalDataFromXML(d.Path("new.xml"), ""); }, mapState},
      {"map image", NewMap, [](void* p, TTempDir& d) { Map(p).SetMapImgName(d.Path("new.bmp")); }, mapState},
      {"landmarks", NewMap,
       [](void* p, TTempDir& d) { EXPECT_TRUE(Map(p).LoadLandMarks(d.Path("marks.xml"), "marks")); }, mapState},
      {"symbol repository", NewRepository,
       [](void* p, TTempDir& d) { EXPECT_TRUE(Repository(p).LoadFromFile(d.Path("symbols.xml"), "marks")); },
       repoState},
      {"atlas: register a map", NewAtlas,
       [](void* p, TTempDir& d) { EXPECT_TRUE(Atlas(p).RegisterMap(d.Path("fine.xml"))); }, AtlasState},
      {"atlas: select a map", NewAtlas, [](void* p, TTempDir&) { EXPECT_TRUE(Atlas(p).SelectMap(2)); },
       AtlasState},
      {"map calibration written", NewMap,
       [](void* p, TTempDir& d) { Map(p).SaveCalDataAsXML(d.Path("out.xml"), "id"); }, namesState, "out.xml"},
      {"landmarks written", NewMap, [](void* p, TTempDir& d) { Map(p).SaveLandmarks(d.Path("out.xml"), "id"); },
       mapState, "out.xml"},
      {"map and image written", NewMap, [](void* p, TTempDir& d) { Map(p).SaveMap(d.Path("saved.xml"), "id"); },
       namesState, "saved.jpg"},
      {"symbol repository written", NewRepository,
       [](void* p, TTempDir& d) { Repository(p).StoreOnFile(d.Path("out.xml"), "id"); }, repoState, "out.xml"},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before, after, output;
    {
      TTempDir d;
      auto obj = c.Make(d);
      before = InFolder(c.State(obj.get()), d);
      c.Call(obj.get(), d);
      after = InFolder(c.State(obj.get()), d);
      if (c.Output) output = InFolder(d.Read(c.Output), d);
    }
    if (!c.Output) {
      EXPECT_NE(before, after) << "the read changes nothing to look at";
    }
    int swept = 0;
    for (int k = 1;; ++k) {
      TTempDir d;
      const int fds = OpenDescriptors();
      auto obj = c.Make(d);
      int made = 0;
      const TThreadEnd end = RunCancelledAtFileCall(k, [&] { c.Call(obj.get(), d); }, made);
      if (made < k && end.Returned && !end.Cancelled) break;
      SCOPED_TRACE("cancelled at file call " + std::to_string(k));
      ++swept;
      EXPECT_TRUE(end.Cancelled);
      EXPECT_FALSE(end.Raised);
      const std::string now = InFolder(c.State(obj.get()), d);
      EXPECT_TRUE(now == before || now == after) << now;
      if (c.Output) {
        const std::string written = InFolder(d.Read(c.Output), d);
        EXPECT_TRUE(output.starts_with(written)) << "the file holds what was not written";
      }
      // the same call on this thread
      c.Call(obj.get(), d);
      EXPECT_EQ(InFolder(c.State(obj.get()), d), after);
      if (c.Output) {
        EXPECT_EQ(InFolder(d.Read(c.Output), d), output);
      }
      obj.reset();
      EXPECT_EQ(OpenDescriptors(), fds) << "a descriptor left open";
      if (HasFailure()) return;
    }
    EXPECT_GE(swept, 2);
  }
}
