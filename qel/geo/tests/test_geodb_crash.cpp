// A process that writes a database is killed (SIGKILL) after a change to its
// files (created, written, cut, renamed, removed) or runs out of file space;
// the database opened afterwards holds exactly the operations completed
// before, or those and the one cut short, and never hands out an identifier
// again.  For a system crash, what the renames publish and what the mark of
// a clean close vouches for is synced first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/geo/tests/GeoDBTestSupport.h"

using namespace qel;
using namespace geodbtest;

namespace {

// A reproducible sequence of operations, applied to a model and, when given,
// to a database.
struct TScript {
  explicit TScript(uint32_t seed, int bigPoints = 0) : rng(seed), BigPoints(bigPoints) {}
  std::mt19937 rng;
  int BigPoints;
  std::map<int32_t, TItem> model;
  int32_t nextId = 1;

  float R(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  TItem NewItem(int32_t id) {
    TItem it;
    it.Id = id;
    it.Name = "item " + std::to_string(id) + "/" + std::to_string(I(0, 999));
    const int kind = I(0, 9);
    if (kind < 4) {
      it.Kind = gitTown;
      const float lat = R(-90, 90), lon = R(-180, 180);
      it.Box[0] = it.Box[1] = lat;
      it.Box[2] = it.Box[3] = lon;
    } else if (kind < 8) {
      it.Kind = gitRiver;
      const int n = BigPoints ? BigPoints : I(0, 40);
      it.Box[0] = 90;
      it.Box[1] = -90;
      it.Box[2] = 180;
      it.Box[3] = -180;
      for (int j = 0; j < n; ++j) {
        const TSCoords c{R(-80, 80), R(-170, 170)};
        it.Points.push_back(c);
        it.Box[0] = std::min(it.Box[0], c.Latit);
        it.Box[1] = std::max(it.Box[1], c.Latit);
        it.Box[2] = std::min(it.Box[2], c.Longit);
        it.Box[3] = std::max(it.Box[3], c.Longit);
      }
    } else {
      it.Kind = gitBLOB;
      it.Blob.resize(static_cast<size_t>(I(0, 40000)));
      for (char& c : it.Blob) c = static_cast<char>(rng());
      for (float& b : it.Box) b = R(-50, 50);
    }
    return it;
  }

  void Apply(TGeoDB* db, const TItem& it, int32_t entry) {
    const TSCoords loc{it.Box[0], it.Box[2]};
    TMetaInfo m;
    if (entry == 0) {
      if (it.Kind == gitTown) db->AddTown(it.Name, 1, 0, loc, 0, 0, 0);
      if (it.Kind == gitRiver) db->AddRiver(it.Name, it.Points, 1, 0, 0, 0, 0, 0, 0, 0, 0);
      if (it.Kind == gitBLOB)
        db->AddBLOB(it.Name, 1, 0, it.Box[0], it.Box[1], it.Box[2], it.Box[3], 0, 0, 0, m, it.Blob.data(),
                    static_cast<int32_t>(it.Blob.size()));
    } else {
      if (it.Kind == gitTown) db->ReplaceTown(entry, it.Name, 1, 0, loc, 0, 0, 0);
      if (it.Kind == gitRiver) db->ReplaceRiver(entry, it.Name, it.Points, 1, 0, 0, 0, 0, 0, 0, 0, 0);
      if (it.Kind == gitBLOB)
        db->ReplaceBLOB(entry, it.Name, 1, 0, it.Box[0], it.Box[1], it.Box[2], it.Box[3], 0, 0, 0, m,
                        it.Blob.data(), static_cast<int32_t>(it.Blob.size()));
    }
  }

  // The next operation; returns the highest identifier handed out so far.
  void Step(TGeoDB* db) {
    const int op = I(0, 99);
    if (op < 60 || model.empty()) {
      const TItem it = NewItem(nextId++);
      model[it.Id] = it;
      if (db) Apply(db, it, 0);
    } else if (op < 75) {
      auto at = model.begin();
      std::advance(at, I(0, static_cast<int>(model.size()) - 1));
      const TItem it = NewItem(at->first);
      at->second = it;
      if (db) Apply(db, it, db->SearchForItemID(it.Id));
    } else if (op < 90) {
      auto at = model.begin();
      std::advance(at, I(0, static_cast<int>(model.size()) - 1));
      const int32_t id = at->first;
      model.erase(at);
      if (db) db->DeleteData(db->SearchForItemID(id));
    } else if (op < 98) {
      const bool lazy = I(0, 1) == 1;
      if (db) db->SetLazyWrite(lazy);
    } else if (db) {
      db->GarbageCollection();
    }
  }
};

int gKillAt = 0;
int gSteps = 0;
void KillHook() {
  if (++gSteps == gKillAt) ::raise(SIGKILL);
}

struct TRun {
  int Completed = 0;
  bool Failed = false;  // the child met an error (a full file)
};

// Runs Ops operations of the script in a child process that the hook or a
// file-size limit may stop; counts the operations it completed.
TRun RunChild(const std::string& base, uint32_t seed, int ops, int killAt, rlim_t sizeLimit, int bigPoints = 0) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (sizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{sizeLimit, sizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    gKillAt = killAt;
    gSteps = 0;
    detail::GeoDBWriteHook = killAt ? &KillHook : nullptr;
    try {
      TGeoDB db(nullptr);
      db.SetDBName(base);
      TScript script(seed, bigPoints);
      for (int i = 0; i < ops; ++i) {
        script.Step(&db);
        const char ack = 'a';
        if (::write(fds[1], &ack, 1) != 1) ::_exit(3);
      }
      db.SetDBName("");
    } catch (const std::exception&) {
      const char fail = 'e';
      if (::write(fds[1], &fail, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  TRun run;
  char c;
  while (::read(fds[0], &c, 1) == 1) {
    if (c == 'a') ++run.Completed;
    if (c == 'e') run.Failed = true;
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return run;
}

// The database holds the model after `done` operations or after one more,
// and a new item gets an identifier above every one handed out.
void CheckAfter(const std::string& base, uint32_t seed, int done, int ops, int bigPoints = 0) {
  TScript before(seed, bigPoints);
  for (int i = 0; i < done; ++i) before.Step(nullptr);
  TScript after(seed, bigPoints);
  for (int i = 0; i < done + 1 && i < ops; ++i) after.Step(nullptr);
  TGeoDB db(nullptr);
  db.SetDBName(base);
  const std::string got = Listing(db);
  const bool isBefore = got == Listing(before.model);
  const bool isAfter = got == Listing(after.model);
  EXPECT_TRUE(isBefore || isAfter) << "after " << done << " operations";
  const int32_t handedOut = (isBefore ? before.nextId : after.nextId) - 1;
  const int32_t e = db.AddTown("new", 0, 0, {0, 0}, 0, 0, 0);
  EXPECT_GT(db.Data(e).ItemId, handedOut);
}

}  // namespace

// What a process wrote outlives its kill in the page cache, so the tests of
// kills and full disks leave the disk out.
TEST(GeoDBCrash, KilledAfterEveryWrite) {
  const TNoSync noSync;
  constexpr uint32_t kSeed = 7;
  constexpr int kOps = 60;
  // count the writes of the whole script first
  int total;
  {
    TTempDir dir;
    gSteps = 0;
    gKillAt = -1;
    detail::GeoDBWriteHook = &KillHook;
    {
      TGeoDB db(nullptr);
      db.SetDBName(dir.Path("db"));
      TScript script(kSeed);
      for (int i = 0; i < kOps; ++i) script.Step(&db);
    }
    detail::GeoDBWriteHook = nullptr;
    total = gSteps;
  }
  ASSERT_GT(total, 100);
  for (int k = 1; k <= total; k += 1 + k / 12) {
    TTempDir dir;
    const TRun run = RunChild(dir.Path("db"), kSeed, kOps, k, 0);
    CheckAfter(dir.Path("db"), kSeed, run.Completed, kOps);
    if (HasFailure()) {
      ADD_FAILURE() << "killed at write " << k;
      return;
    }
  }
}

namespace {

// Everything the listing leaves out: the header's texts, each entry's own
// fields and a BLOB's meta record.
std::string FullListing(TGeoDB& db) {
  std::map<int32_t, std::string> extra;
  for (int32_t e = 1; e <= db.NumEntries(); ++e) {
    const TgdbData d = db.Data(e);
    std::string x = std::to_string(d.Tag) + "/" + std::to_string(d.ClassFlag) + "/" + std::to_string(d.StateFlag) +
                    "/" + std::to_string(d.Altitude) + "/" + std::to_string(d.Date);
    TMetaInfo m;
    if (db.GetMetaInfo(e, m)) x += "/" + m.Keywords + "/" + m.Caption + "/" + m.FilePath + "/" + m.Comment;
    extra[d.ItemId] = x;
  }
  std::string all = Listing(db) + "header " + db.Description() + "/" + std::to_string(db.Revision()) + "\n";
  for (const auto& [id, x] : extra) all += std::to_string(id) + ": " + x + "\n";
  return all;
}

// Each entry's name found by SearchData as a scan of the entries finds it.
void CheckNames(TGeoDB& db, const std::string& where) {
  for (int32_t e = 1; e <= db.NumEntries(); ++e) {
    const std::string name = db.Data(e).Name;
    int32_t first = 1;
    while (!SameText(db.Data(first).Name, name)) ++first;
    EXPECT_EQ(db.SearchData(name), first) << where << ": " << name;
  }
}

// One step of the deterministic script; the database is open after each.
struct TOp {
  const char* What;
  std::function<void(TGeoDB&, const std::string& base)> Run;
};

int32_t E(TGeoDB& db, int32_t id) { return db.SearchForItemID(id); }

std::string BlobBytes(size_t n, int salt) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 31 + static_cast<size_t>(salt));
  return b;
}

// Every kind of change: creation, adds, replaces and deletes of each kind of
// item (BLOBs from memory and from a file), the same with LazyWrite on and
// its end, the application's fields, the header, the indices recomputed,
// garbage collection, closing and reopening (the mark of a clean close) and
// the first change after that.
std::vector<TOp> Script(const std::string& source) {
  const TgdbPolygon river = {{48.2f, 16.4f}, {47.9f, 17.1f}, {47.5f, 19.0f}};
  const TgdbPolygon ring = {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}};
  TgdbPolygon longLine;
  for (int i = 0; i < 5000; ++i) longLine.push_back({static_cast<float>(i % 90), static_cast<float>(i % 170)});
  auto blob = [](TGeoDB& db, const std::string& name, size_t n, int salt) {
    TMetaInfo m;
    m.Caption = "caption " + name;
    const std::string b = BlobBytes(n, salt);
    return db.AddBLOB(name, 2, 0, 1, 2, 3, 4, 0, 5, 0, m, b.data(), static_cast<int32_t>(b.size()));
  };
  auto replaceBlob = [](TGeoDB& db, int32_t entry, size_t n, int salt) {
    TMetaInfo m;
    m.Keywords = "replaced";
    const std::string b = BlobBytes(n, salt);
    db.ReplaceBLOB(entry, "blob again", 3, 0, -1, 1, -2, 2, 0, 5, 0, m, b.data(), static_cast<int32_t>(b.size()));
  };
  return {
      {"create", [](TGeoDB& db, const std::string& base) { db.SetDBName(base); }},
      {"add town", [](TGeoDB& db, auto&) { db.AddTown("Graz", 1, 0, {47.07f, 15.44f}, 353, 1, 7); }},
      {"add river", [=](TGeoDB& db, auto&) { db.AddRiver("Mur", river, 1, 0, 0, 0, 0, 0, 0, 2, 0); }},
      {"add border", [=](TGeoDB& db, auto&) { db.AddBorder("B", ring, true, 1, 0, 0, 0, 0, 0, 0, 3, 0); }},
      {"add BLOB", [=](TGeoDB& db, auto&) { blob(db, "blob", 40000, 1); }},
      {"add BLOB from a file",
       [=](TGeoDB& db, auto&) { db.AddBLOB(source, "in db", "/original/path", 0, 0, 0, 1, 0, 1, 0, 4, 0, {}); }},
      {"add lake", [=](TGeoDB& db, auto&) { db.AddLake("Lake", longLine, 1, 0, 0, 0, 0, 0, 0, 2, 0); }},
      {"search by name", [](TGeoDB& db, auto&) { db.SearchData("graz"); }},
      {"replace town", [](TGeoDB& db, auto&) { db.ReplaceTown(E(db, 1), "Graz 2", 1, 0, {47, 15}, 1, 1, 8); }},
      {"replace river", [=](TGeoDB& db, auto&) { db.ReplaceRiver(E(db, 2), "Mur 2", ring, 1, 0, 0, 0, 0, 0, 0, 2, 0); }},
      {"replace BLOB", [=](TGeoDB& db, auto&) { replaceBlob(db, E(db, 4), 20000, 2); }},
      {"replace BLOB from a file",
       [=](TGeoDB& db, auto&) { db.ReplaceBLOB(E(db, 5), source, 0, 0, 0, 1, 0, 1, 0, 4, 0, {}); }},
      {"delete town (not last)", [](TGeoDB& db, auto&) { db.DeleteData(E(db, 1)); }},
      {"delete lake (last)", [](TGeoDB& db, auto&) { db.DeleteData(E(db, 6)); }},
      {"delete BLOB", [](TGeoDB& db, auto&) { db.DeleteData(E(db, 4)); }},
      {"LazyWrite on", [](TGeoDB& db, auto&) { db.SetLazyWrite(true); }},
      {"lazy add town", [](TGeoDB& db, auto&) { db.AddTown("Linz", 1, 0, {48.3f, 14.3f}, 0, 1, 0); }},
      {"lazy add river", [=](TGeoDB& db, auto&) { db.AddRiver("Traun", river, 1, 0, 0, 0, 0, 0, 0, 2, 0); }},
      {"lazy add BLOB", [=](TGeoDB& db, auto&) { blob(db, "lazy blob", 17000, 3); }},
      {"lazy replace town", [](TGeoDB& db, auto&) { db.ReplaceTown(E(db, 7), "Linz 2", 1, 0, {48, 14}, 0, 1, 0); }},
      {"lazy replace BLOB", [=](TGeoDB& db, auto&) { replaceBlob(db, E(db, 9), 100, 4); }},
      {"lazy delete river", [](TGeoDB& db, auto&) { db.DeleteData(E(db, 2)); }},
      {"LazyWrite off", [](TGeoDB& db, auto&) { db.SetLazyWrite(false); }},
      {"basic data",
       [](TGeoDB& db, auto&) {
         TgdbData d = db.Data(E(db, 7));
         d.Name = "Linz 3";
         d.Tag = 99;
         d.LatLow = 10;
         d.LongLow = 20;
         db.UpdateBasicData(E(db, 7), d);
       }},
      {"meta record",
       [](TGeoDB& db, auto&) {
         TMetaInfo m;
         m.Comment = "comment";
         db.UpdateMetaInfo(E(db, 9), m);
       }},
      {"description", [](TGeoDB& db, auto&) { db.SetDescription("crash test"); }},
      {"revision", [](TGeoDB& db, auto&) { db.SetRevision(3); }},
      {"indices recomputed", [](TGeoDB& db, auto&) { db.RecalcIndexes(); }},
      {"garbage collection", [](TGeoDB& db, auto&) { db.GarbageCollection(); }},
      {"close and reopen",
       [](TGeoDB& db, const std::string& base) {
         db.SetDBName("");
         db.SetDBName(base);
       }},
      {"first add after a clean close", [](TGeoDB& db, auto&) { db.AddTown("Wels", 1, 0, {48.2f, 14}, 0, 1, 0); }},
      {"close and reopen", [](TGeoDB& db, const std::string& base) {
         db.SetDBName("");
         db.SetDBName(base);
       }},
      {"first delete after a clean close", [](TGeoDB& db, auto&) { db.DeleteData(1); }},
      {"lazy close and reopen",
       [](TGeoDB& db, const std::string& base) {
         db.SetLazyWrite(true);
         db.AddTown("Steyr", 1, 0, {48, 14.4f}, 0, 1, 0);
         db.SetDBName("");
         db.SetDBName(base);
       }},
      {"close", [](TGeoDB& db, auto&) { db.SetDBName(""); }},
  };
}

// The script's states: listing and highest identifier handed out after each
// step (state 0: nothing yet).
struct TState {
  std::string Listing;
  int32_t HandedOut = 0;
};

}  // namespace

namespace {

// What a kill at change k leaves is what the files hold at that moment:
// the hook copies them into a folder of their own and opens that copy.
struct TSnapshotCheck {
  const std::vector<TState>* States = nullptr;
  const std::vector<TOp>* Ops = nullptr;
  std::string Dir;
  size_t Done = 0;  // steps completed
  int Change = 0;
  bool Stop = false;
};
TSnapshotCheck gCheck;

void CopyFolder(const std::string& from, const std::string& to) {
  for (const auto& f : std::filesystem::directory_iterator(from))
    if (f.is_regular_file()) std::filesystem::copy_file(f.path(), to + "/" + f.path().filename().string());
}

void CheckSnapshot() {
  TSnapshotCheck& c = gCheck;
  ++c.Change;
  if (c.Stop) return;
  detail::GeoDBWriteHook = nullptr;
  TTempDir copy;
  CopyFolder(c.Dir, copy.Dir());
  const std::string base = copy.Path("db");
  const std::string where =
      "killed at change " + std::to_string(c.Change) + " of " + (*c.Ops)[c.Done].What;
  const TState& before = (*c.States)[c.Done];
  const TState& after = (*c.States)[c.Done + 1];
  // a reader of the format that takes the header as it stands hands out no
  // identifier in use
  const std::string gds = copy.Read("db.qelgds");
  if (!gds.empty()) {
    const int32_t highest = ReadSystemInformation(base).HighestID;
    for (size_t at = 0; at + 120 <= gds.size(); at += 120)
      EXPECT_LE(detail::LoadI32(reinterpret_cast<const uint8_t*>(gds.data() + at)), highest) << where;
  }
  TGeoDB db(nullptr);
  try {
    db.SetDBName(base);
    const std::string got = FullListing(db);
    EXPECT_TRUE(got == before.Listing || got == after.Listing) << where << "\n" << got << "\nbefore:\n"
                                                              << before.Listing << "\nafter:\n" << after.Listing;
    const int32_t handedOut = got == after.Listing ? after.HandedOut : before.HandedOut;
    EXPECT_GT(db.Data(db.AddTown("new", 0, 0, {0, 0}, 0, 0, 0)).ItemId, handedOut) << where;
    EXPECT_EQ(ReadSystemInformation(base).HighestID, db.Data(db.NumEntries()).ItemId) << where;
    CheckNames(db, where);
    const std::string withNew = FullListing(db);
    db.SetDBName("");
    db.SetDBName(base);
    EXPECT_EQ(FullListing(db), withNew) << where;
  } catch (const std::exception& e) {
    ADD_FAILURE() << where << ": " << e.what();
  }
  c.Stop = ::testing::Test::HasFailure();
  detail::GeoDBWriteHook = &CheckSnapshot;
}

}  // namespace

namespace {

// The states after each step of a script run without interruption.
std::vector<TState> ReferenceStates(const std::vector<TOp>& ops) {
  std::vector<TState> states(1);
  TTempDir dir;
  TGeoDB db(nullptr);
  for (const TOp& op : ops) {
    op.Run(db, dir.Path("db"));
    TState s = states.back();
    if (!db.DBName().empty()) {
      s.Listing = FullListing(db);
      for (int32_t e = 1; e <= db.NumEntries(); ++e) s.HandedOut = std::max(s.HandedOut, db.Data(e).ItemId);
    }
    states.push_back(s);
  }
  return states;
}

}  // namespace

TEST(GeoDBCrash, KilledAtEveryChangeOfEveryKindOfOperation) {
  const TNoSync noSync;
  TTempDir src;
  const std::string source = src.Make("source.bin", BlobBytes(20000, 9));
  const std::vector<TOp> ops = Script(source);
  const std::vector<TState> states = ReferenceStates(ops);
  TTempDir dir;
  gCheck = TSnapshotCheck{&states, &ops, dir.Dir()};
  detail::GeoDBWriteHook = &CheckSnapshot;
  {
    TGeoDB db(nullptr);
    for (; gCheck.Done < ops.size() && !gCheck.Stop; ++gCheck.Done) ops[gCheck.Done].Run(db, dir.Path("db"));
  }
  detail::GeoDBWriteHook = nullptr;
  EXPECT_GT(gCheck.Change, 300);
}

namespace {

// What a system crash keeps of a file for sure is its bytes as they were at
// its last sync.  Following every change and every sync of the files, the
// names a rename gives (a new data file, a collected summary, the mark of a
// clean close) must only come to files whose bytes are on disk, the mark
// only when every file it vouches for is, and once the mark is removed no
// file may change until the removal is on disk (the folder synced).
struct TDiskOrder {
  using TFiles = std::map<std::string, std::pair<ino_t, std::string>>;  // name: inode, bytes
  std::string Dir;
  TFiles Seen;                           // after the last change
  std::map<ino_t, std::string> Synced;  // bytes at the last sync
  bool RemovalUnsynced = false;
  int Changes = 0, Published = 0, Marks = 0, Removals = 0;
  std::vector<std::string> Faults;
};
TDiskOrder gOrder;

TDiskOrder::TFiles Folder(const std::string& dir) {
  TDiskOrder::TFiles files;
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    struct stat st;
    if (::stat(f.path().c_str(), &st) != 0) continue;
    std::ifstream in(f.path(), std::ios::binary);
    files[f.path().filename().string()] = {st.st_ino, std::string(std::istreambuf_iterator<char>(in), {})};
  }
  return files;
}

int OrderSync(int fd, bool folder) {
  if (folder) {
    gOrder.RemovalUnsynced = false;
    return 0;
  }
  struct stat st;
  EXPECT_EQ(::fstat(fd, &st), 0);
  for (const auto& [name, file] : Folder(gOrder.Dir))
    if (file.first == st.st_ino) gOrder.Synced[st.st_ino] = file.second;
  return 0;
}

void OrderChange() {
  TDiskOrder& o = gOrder;
  ++o.Changes;
  TDiskOrder::TFiles now = Folder(o.Dir);
  auto fault = [&](const std::string& what) { o.Faults.push_back("change " + std::to_string(o.Changes) + ": " + what); };
  auto onDisk = [&](const std::string& name) {
    const auto s = o.Synced.find(now[name].first);
    return s != o.Synced.end() && s->second == now[name].second;
  };
  // a name that came to the file the scratch name had
  auto renamed = [&](const std::string& name) {
    const auto at = now.find(name), was = o.Seen.find(name), tmp = o.Seen.find(name + "~");
    return at != now.end() && (was == o.Seen.end() || was->second.first != at->second.first) && tmp != o.Seen.end() &&
           tmp->second.first == at->second.first;
  };
  for (const std::string name : {"db.qelgdd", "db.qelgds"}) {
    if (!renamed(name)) continue;
    ++o.Published;
    if (!onDisk(name)) fault(name + " took its name before its bytes were on disk");
  }
  if (renamed("db.qelgcl")) {
    ++o.Marks;
    const bool names = detail::LoadI32(reinterpret_cast<const uint8_t*>(now["db.qelgcl"].second.data()) + 20) == 1;
    for (const auto& [name, file] : now)
      if (name.back() != '~' && (names || name != "db.qelgnm") && !onDisk(name))
        fault(name + " was not on disk when the mark came");
  }
  if (o.Seen.count("db.qelgcl") && !now.count("db.qelgcl")) {
    ++o.Removals;
    o.RemovalUnsynced = true;
  } else if (o.RemovalUnsynced) {
    for (const auto& [name, file] : now)
      if (o.Seen[name] != file) fault(name + " changed before the removal of the mark was on disk");
  }
  o.Seen = std::move(now);
}

}  // namespace

TEST(GeoDBCrash, WhatARenameOrTheMarkPublishesIsOnDiskFirst) {
  TTempDir src;
  const std::string source = src.Make("source.bin", BlobBytes(20000, 9));
  const std::vector<TOp> ops = Script(source);
  TTempDir dir;
  gOrder = TDiskOrder{};
  gOrder.Dir = dir.Dir();
  const TNoSync restore;
  detail::GeoDBWriteHook = &OrderChange;
  detail::GeoDBSync = &OrderSync;
  {
    TGeoDB db(nullptr);
    for (const TOp& op : ops) op.Run(db, dir.Path("db"));
  }
  detail::GeoDBWriteHook = nullptr;
  for (const std::string& f : gOrder.Faults) ADD_FAILURE() << f;
  // a new database, garbage collection's two files, every clean close, the
  // first change after one
  EXPECT_GE(gOrder.Published, 3);
  EXPECT_GE(gOrder.Marks, 3);
  EXPECT_GE(gOrder.Removals, 2);
}

// Copies of the files never pass for cleanly closed ones (they are other
// files), so the mark of a clean close is tested in place: a process is
// killed at every change from its first clean close on, and the database is
// opened where it was left.
TEST(GeoDBCrash, KilledAroundACleanClose) {
  const TNoSync noSync;
  const TgdbPolygon river = {{48.2f, 16.4f}, {47.9f, 17.1f}, {47.5f, 19.0f}};
  auto closeAndReopen = [](TGeoDB& db, const std::string& base) {
    db.SetDBName("");
    db.SetDBName(base);
  };
  const std::vector<TOp> ops = {
      {"create", [](TGeoDB& db, const std::string& base) { db.SetDBName(base); }},
      {"add town", [](TGeoDB& db, auto&) { db.AddTown("Graz", 1, 0, {47.07f, 15.44f}, 353, 1, 7); }},
      {"add river", [=](TGeoDB& db, auto&) { db.AddRiver("Mur", river, 1, 0, 0, 0, 0, 0, 0, 2, 0); }},
      {"search by name", [](TGeoDB& db, auto&) { db.SearchData("graz"); }},
      {"close and reopen", closeAndReopen},
      {"first add after a clean close", [](TGeoDB& db, auto&) { db.AddTown("Linz", 1, 0, {48, 14}, 0, 1, 0); }},
      {"close and reopen", closeAndReopen},
      {"first delete after a clean close", [](TGeoDB& db, auto&) { db.DeleteData(1); }},
      {"close and reopen", closeAndReopen},
      {"first header change after a clean close", [](TGeoDB& db, auto&) { db.SetRevision(5); }},
      {"lazy add, close and reopen",
       [=](TGeoDB& db, const std::string& base) {
         db.SetLazyWrite(true);
         db.AddTown("Wels", 1, 0, {48.2f, 14}, 0, 1, 0);
         closeAndReopen(db, base);
       }},
      {"garbage collection after a clean close", [](TGeoDB& db, auto&) { db.GarbageCollection(); }},
      {"close", [](TGeoDB& db, auto&) { db.SetDBName(""); }},
  };
  constexpr size_t kFirstHooked = 4;
  const std::vector<TState> states = ReferenceStates(ops);
  auto run = [&](const std::string& base, int killAt, int ackFd) {
    TGeoDB db(nullptr);
    for (size_t i = 0; i < ops.size(); ++i) {
      if (i == kFirstHooked) {
        gSteps = 0;
        gKillAt = killAt;
        detail::GeoDBWriteHook = &KillHook;
      }
      ops[i].Run(db, base);
      const char ack = 'a';
      if (ackFd >= 0 && ::write(ackFd, &ack, 1) != 1) ::_exit(3);
    }
  };
  int total;
  {
    TTempDir dir;
    run(dir.Path("db"), -1, -1);
    detail::GeoDBWriteHook = nullptr;
    total = gSteps;
  }
  ASSERT_GT(total, 40);
  int cleanOpens = 0, namesKept = 0;
  for (int k = 1; k <= total; ++k) {
    TTempDir dir;
    const std::string base = dir.Path("db");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      try {
        run(base, k, fds[1]);
      } catch (const std::exception&) {
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    size_t done = 0;
    char c;
    while (::read(fds[0], &c, 1) == 1) ++done;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "change " << k << " was never reached";
    ASSERT_LT(done, ops.size());
    const std::string where = "killed at change " + std::to_string(k) + " of " + ops[done].What;
    TGeoDB db(nullptr);
    ASSERT_NO_THROW(db.SetDBName(base)) << where;
    cleanOpens += detail::TGeoDBState::Of(db).MarkValid;
    namesKept += detail::TGeoDBState::Of(db).NamesFromFile;
    CheckNames(db, where);
    const std::string got = FullListing(db);
    const TState& before = states[done];
    const TState& after = states[done + 1];
    EXPECT_TRUE(got == before.Listing || got == after.Listing) << where << "\n" << got << "\nbefore:\n"
                                                              << before.Listing << "\nafter:\n" << after.Listing;
    const int32_t handedOut = got == after.Listing ? after.HandedOut : before.HandedOut;
    EXPECT_GT(db.Data(db.AddTown("new", 0, 0, {0, 0}, 0, 0, 0)).ItemId, handedOut) << where;
    const std::string withNew = FullListing(db);
    db.SetDBName("");
    db.SetDBName(base);
    EXPECT_TRUE(detail::TGeoDBState::Of(db).MarkValid) << where;
    EXPECT_EQ(FullListing(db), withNew) << where;
    if (::testing::Test::HasFailure()) return;
  }
  // kills after a mark was put in place and before the next change leave a
  // set that opens without being read, the index of names with it
  EXPECT_GT(cleanOpens, 0);
  EXPECT_GT(namesKept, 0);
}

TEST(GeoDBCrash, FileSpaceRunsOut) {
  const TNoSync noSync;
  for (rlim_t limit : {2000, 30000, 60000, 100000, 150000, 250000}) {
    TTempDir dir;
    const TRun run = RunChild(dir.Path("db"), 5, 200, 0, limit);
    EXPECT_TRUE(run.Failed) << limit;
    CheckAfter(dir.Path("db"), 5, run.Completed, 200);
  }
}
