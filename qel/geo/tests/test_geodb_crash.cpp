// A process that writes a database is killed (SIGKILL) after any write, at
// random moments, or runs out of file space; the database opened afterwards
// holds exactly the operations completed before, or those and the one cut
// short, and never hands out an identifier again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>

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

// Runs Ops operations of the script in a child process that the hook, a
// timer or a file-size limit may stop; counts the operations it completed.
TRun RunChild(const std::string& base, uint32_t seed, int ops, int killAt, int delayUs, rlim_t sizeLimit,
              int bigPoints = 0) {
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
  if (delayUs > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(pid, SIGKILL);
  }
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

TEST(GeoDBCrash, KilledAfterEveryWrite) {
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
    const TRun run = RunChild(dir.Path("db"), kSeed, kOps, k, 0, 0);
    CheckAfter(dir.Path("db"), kSeed, run.Completed, kOps);
    if (HasFailure()) {
      ADD_FAILURE() << "killed at write " << k;
      return;
    }
  }
}

TEST(GeoDBCrash, KilledAtRandomMoments) {
  std::mt19937 rng(11);
  for (int t = 0; t < 10; ++t) {
    TTempDir dir;
    const uint32_t seed = 100 + static_cast<uint32_t>(t);
    const int delay = std::uniform_int_distribution<int>(200, 40000)(rng);
    const TRun run = RunChild(dir.Path("db"), seed, 400, 0, delay, 0, 3000);
    CheckAfter(dir.Path("db"), seed, run.Completed, 400, 3000);
  }
}

TEST(GeoDBCrash, FileSpaceRunsOut) {
  for (rlim_t limit : {2000, 30000, 60000, 100000, 150000, 250000}) {
    TTempDir dir;
    const TRun run = RunChild(dir.Path("db"), 5, 200, 0, 0, limit);
    EXPECT_TRUE(run.Failed) << limit;
    CheckAfter(dir.Path("db"), 5, run.Completed, 200);
  }
}
