// AbortMathProc set while routines run on other threads reaches every one
// of them, also when a routine that clears it at its entry starts meanwhile;
// an abort set at any moment of a call, up to its last test, is its failure.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/tests/DataTableTestUtil.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {
thread_local bool Worker = false;
}  // namespace

// A routine runs on another thread and is held in its progress callback
// while this thread sets AbortMathProc and calls a routine that clears it at
// its entry (which then computes as usual): the held routine, let go, stops
// as aborted (Invert keeps the matrix, SVDecompose gives false).
TEST(Math2Abort, AnAbortReachesRoutinesRunningWhenAClearingRoutineStarts) {
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  std::mt19937_64 rng(70);
  const auto a = FromRows(RandomRows(rng, 300, 300)), s = FromRows(RandomRows(rng, 200, 150));
  const auto data = FromRows(RandomRows(rng, 40, 5));
  const auto table = TableFromRows(ToRows(*data));
  TMatrix sym(nullptr);
  ASSERT_TRUE(data->Square(&sym, 1.0, 1));
  struct TClearing {
    std::string Name;
    std::function<bool()> Call;
  };
  TMatrix cov(nullptr), eig(nullptr);
  cov.Resize(5, 5);
  const TClearing clearing[] = {
      {"CalcCovar", [&] { return CalcCovar(data.get(), &cov, 1, 5, 1, 40, 1); }},
      {"CalcEigVec",
       [&] {
         eig.Assign(&sym);
         return CalcEigVec(&eig);
       }},
      {"TDataTable::CalcCovar", [&] { return table->CalcCovar(&cov, 1, 5, 1, 40, 1); }},
  };
  TMatrix m(nullptr), u(nullptr), v(nullptr);
  std::vector<double> w(150);
  struct TRunning {
    std::string Name;
    std::function<bool()> Call;
    std::function<bool()> Unchanged;
  };
  const TRunning running[] = {
      {"Invert 300",
       [&] {
         m.Assign(a.get());
         return m.Invert();
       },
       [&] { return Bits(m) == Bits(*a); }},
      {"SVDecompose 200 x 150",
       [&] {
         u.Assign(s.get());
         v.Resize(150, 150);
         return SVDecompose(&u, &v, w);
       },
       [] { return true; }},
  };
  for (const TRunning& r : running)
    for (const TClearing& c : clearing) {
      std::mutex lock;
      std::condition_variable changed;
      bool held = false, letGo = false;
      int calls = 0;
      MathFeedBackProc = [&](double) {
        if (!Worker || ++calls != 50) return;
        std::unique_lock hold(lock);
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return letGo; });
      };
      bool ok = true;
      std::thread t([&] {
        Worker = true;
        ok = r.Call();
      });
      {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return held; });
      }
      AbortMathProc = true;
      EXPECT_TRUE(c.Call()) << c.Name;
      EXPECT_FALSE(AbortMathProc.load()) << c.Name;
      {
        const std::lock_guard hold(lock);
        letGo = true;
      }
      changed.notify_all();
      t.join();
      EXPECT_FALSE(ok) << r.Name << " with " << c.Name;
      EXPECT_TRUE(r.Unchanged()) << r.Name << " with " << c.Name;
      // A routine started after the clearing computes on.
      MathFeedBackProc = nullptr;
      EXPECT_TRUE(r.Call()) << r.Name << " after " << c.Name;
    }
}

namespace {

// Every routine that honours AbortMathProc, each on a small problem: Run
// gives whether it succeeded (a raised EQELMath2Error is a failure), Kept
// whether the outputs it promises to keep on a failure are kept.
struct TAbortable {
  std::string Name;
  std::function<bool()> Run;
  std::function<bool()> Kept = [] { return true; };
};

// The step hook's count and where it sets AbortMathProc.
std::atomic<int> HookCalls{0}, HookAbortAt{0};
void CountingHook() {
  if (++HookCalls == HookAbortAt.load()) AbortMathProc = true;
}

// A routine that clears AbortMathProc at its entry, as the application
// would call it on another thread.
void ClearTheAbortElsewhere() {
  static const auto data = FromRows({{1, 2}, {2, 1}, {4, 5}});
  TMatrix cov(nullptr);
  cov.Resize(2, 2);
  EXPECT_TRUE(CalcCovar(data.get(), &cov, 1, 2, 1, 3, 1));
}

struct TRoutines {
  std::mt19937_64 rng{71};
  std::unique_ptr<TMatrix> sq = FromRows(RandomRows(rng, 40, 40)), tall = FromRows(RandomRows(rng, 300, 6)),
                           mid = FromRows(RandomRows(rng, 60, 20)), ys = FromRows(RandomRows(rng, 300, 3));
  std::unique_ptr<TDataTable> table = TableFromRows(ToRows(*mid));
  TMatrix m{nullptr}, u{nullptr}, v{nullptr}, r1{nullptr}, r2{nullptr}, r3{nullptr}, sym{nullptr};
  TVector b{nullptr}, x{nullptr}, se{nullptr};
  TIntVector ix{nullptr}, sizes{nullptr};
  TIntMatrix link{nullptr};
  TMat4D m4{nullptr}, t4{nullptr};
  TDouble2DArray arr, arrIn, hat;
  std::vector<double> w = std::vector<double>(20);
  TCurveFit fit{nullptr};
  TMemBasedLearner learner{nullptr};
  TDoubleArray sensor, k, alpha;
  bool ns = false;
  double fq = 0, shift = 0;
  std::vector<TAbortable> all;

  static bool Raises(const std::function<void()>& Call) {
    try {
      Call();
    } catch (const EQELMath2Error&) {
      return false;
    }
    return true;
  }

  TRoutines() {
    b.Resize(300);
    for (int32_t i = 1; i <= 300; ++i) b.SetVal(i, ys->GetVal(1, i));
    x.Resize(6);
    se.Resize(6);
    sym.Resize(20, 20);
    EXPECT_TRUE(mid->Square(&sym, 1.0, 1));
    m4.Resize(6, 5, 3, 2);
    for (int32_t i = 1; i <= 6; ++i)
      for (int32_t j = 1; j <= 5; ++j) m4.SetVal(i, j, 2, 1, i * 10 + j);
    for (int32_t c = 0; c < 12; ++c) arrIn.push_back(TDoubleArray(12));
    for (int32_t c = 0; c < 12; ++c)
      for (int32_t r = 0; r < 12; ++r) arrIn[c][r] = sq->GetVal(c + 1, r + 1);
    for (int32_t i = 1; i <= 40; ++i) fit.EnterStatValue(i, std::sin(i) + 0.1 * i);
    std::vector<std::vector<double>> rows;
    for (int32_t i = 1; i <= 60; ++i) rows.push_back({mid->GetVal(1, i), mid->GetVal(2, i), mid->GetVal(3, i)});
    TDataTable& t = *learner.ModelData();
    t.Resize(3, 60);
    for (int32_t r = 1; r <= 60; ++r)
      for (int32_t c = 1; c <= 3; ++c) t.SetElem(c, r, rows[r - 1][c - 1]);
    for (int32_t c = 1; c <= 3; ++c) learner.SetVarType(c, static_cast<TMBLVarType>(c < 3 ? 1 : 2));
    learner.SetLocalModel(mblLMRegress);
    learner.SetNumNearestNb(8);
    all = {
        {"TMatrix::Invert",
         [&] {
           m.Assign(sq.get());
           return m.Invert();
         },
         [&] { return Bits(m) == Bits(*sq); }},
        {"SVDecompose",
         [&] {
           u.Assign(mid.get());
           v.Resize(20, 20);
           return SVDecompose(&u, &v, w);
         }},
        {"TMatrix::Norm(ntSpectral)",
         [&] {
           m.Assign(mid.get());
           try {
             m.Norm(ntSpectral);
           } catch (const EQELMatrixError&) {
             return false;
           }
           return true;
         }},
        {"TMatrix::CalcHatMatrix",
         [&] {
           r1.Resize(1, 1);
           return tall->CalcHatMatrix(&r1);
         },
         [&] { return r1.NrOfColumns() == 1 && r1.NrOfRows() == 1; }},
        {"TMatrix::Square 1", [&] { return mid->Square(&r1, 1.0, 1); }},
        {"TMatrix::Square 3", [&] { return sq->Square(&r1, 1.0, 3); }},
        {"TMat4D::Transpose",
         [&] {
           t4.Assign(&m4);
           return t4.Transpose();
         },
         [&] { return t4.NrOfColumns() == 6 && t4.Elem(6, 5, 2, 1) == 65; }},
        {"InvertArray",
         [&] {
           arr = arrIn;
           return InvertArray(arr) == 0;
         },
         [&] { return arr == arrIn; }},
        {"openarrays::CalcHatMatrix",
         [&] {
           hat = {{7}};
           return openarrays::CalcHatMatrix(arrIn, hat) == 0;
         },
         [&] { return hat == TDouble2DArray{{7}}; }},
        {"CalcCovar",
         [&] {
           r2.Resize(20, 20);
           r2.Fill(7);
           return CalcCovar(mid.get(), &r2, 0, 0, 0, 0, 2);
         },
         [&] { return r2.GetVal(3, 4) == 7; }},
        {"CalcEigVec",
         [&] {
           m.Assign(&sym);
           return CalcEigVec(&m);
         }},
        {"CalcPrincComp", [&] { return CalcPrincComp(mid.get(), 1, 20, 0, 0, 1, false); }},
        {"TDataTable::CalcCovar",
         [&] {
           r2.Resize(20, 20);
           return table->CalcCovar(&r2, 1, 20, 1, 60, 1);
         }},
        {"kMeansClustering", [&] { return kMeansClustering(mid.get(), 0, 0, 4, 0, &r3, &ix, &sizes) >= 0; }},
        {"AgglomClustering",
         [&] { return AgglomClustering(nullptr, mid.get(), dmEuclid, cmWard, 0.5, &link, &x, &se, {}, {}) == 0; }},
        {"SVDSolve",
         [&] {
           m.Assign(tall.get());
           x.Fill(7);
           return SVDSolve(&m, &b, &x, &se, ns);
         },
         [&] { return Bits(m) == Bits(*tall) && x.GetVal(1) == 7; }},
        {"MultiLinReg",
         [&] {
           x.Resize(6);
           x.Fill(7);
           return MultiLinReg(tall.get(), &b, &x, &se, ns);
         },
         [&] { return x.NrOfElem() == 6 && x.GetVal(1) == 7; }},
        {"RidgeReg", [&] { return RidgeReg(tall.get(), &b, 0.5, &x, nullptr, ns); }},
        {"RidgeRegStd", [&] { return RidgeRegStd(tall.get(), &b, 0.5, &x, nullptr, nullptr, nullptr, ns); }},
        {"SingValDecomp",
         [&] {
           m.Assign(mid.get());
           return Raises([&] { SingValDecomp(&m, &v, &se); });
         }},
        {"SimPLS",
         [&] {
           return Raises([&] {
             SimPLS(tall.get(), ys.get(), 3, true, &r1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    &r2);
           });
         }},
        {"VertexCompAnalysis",
         [&] {
           RandSeed = 5;
           return Raises([&] { VertexCompAnalysis(mid.get(), 4, false, &r1, &ix, &r2); });
         }},
        {"PseudoInverse",
         [&] {
           r3.Resize(1, 1);
           return PseudoInverse(mid.get(), &r3, 0);
         },
         [&] { return r3.NrOfColumns() == 1 && r3.NrOfRows() == 1; }},
        {"TCurveFit::CalcPolyFit", [&] { return fit.CalcPolyFit(3, k, alpha, fq, ns); }},
        {"TCurveFit::CalcCenteredPolyFit",
         [&] {
           shift = 0;
           return fit.CalcCenteredPolyFit(3, k, shift, fq, ns);
         }},
        {"EstimateByKNN",
         [&] {
           double est = 7, md;
           x.Resize(2);
           x.SetVal(1, 0.1);
           x.SetVal(2, -0.2);
           EstimateByKNN(mid.get(), &b, 20, kwmBiQuad, 1, &x, est, md);
           return est != 0;
         }},
        {"TMemBasedLearner::ApplyModel",
         [&] {
           sensor = {0.1, 0.2, 0};
           return learner.ApplyModel(sensor, 0, 0) == 0;
         }},
    };
  }
};

}  // namespace

// An abort set at any progress report of a call is its failure, with the
// outputs the routine promises to keep kept, also when a routine that
// clears AbortMathProc at its entry runs (as on another thread) right after
// it was set.  (TDataTable::CalcCovar, kMeansClustering and AgglomClustering
// tested before their steps only: an abort set during the last one was
// lost, and so was one the pool's last report of Square on threads saw.)
TEST(Math2Abort, AnAbortAtAnyProgressReportIsTheCallsFailure) {
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  TRoutines routines;
  for (const TAbortable& a : routines.all) {
    int reports = 0, abortAt = 0;
    bool clearToo = false, set = false;
    MathFeedBackProc = [&](double) {
      if (++reports != abortAt) return;
      AbortMathProc = true;
      set = true;
      if (clearToo) ClearTheAbortElsewhere();
    };
    ASSERT_TRUE(a.Run()) << a.Name;
    const int total = reports;
    for (int k = 1; k <= total; k += k < 8 || k + 8 > total ? 1 : 7)
      for (const bool clear : {false, true}) {
        reports = 0;
        abortAt = k;
        clearToo = clear;
        set = false;
        AbortMathProc = false;
        const bool ok = a.Run();
        // The pool's reports come with time: a later one may not come.
        if (!set) continue;
        EXPECT_FALSE(ok) << a.Name << " at report " << k << " of " << total << (clear ? ", cleared" : "");
        EXPECT_TRUE(a.Kept()) << a.Name << " at report " << k;
        // Set during the call, the abort is not the call's to clear.
        EXPECT_EQ(AbortMathProc.load(), !clear) << a.Name << " at report " << k;
      }
    abortAt = 0;
    AbortMathProc = false;
  }
}

// The same at the seams between a call's steps, where no report comes: an
// abort set just before or just after every test of a step's end (in the
// step that ends or in the next one) is the call's failure, but for one set
// after its last test.  (SVDSolve, MultiLinReg, PseudoInverse and the other
// routines built on a decomposition tested only inside it, so an abort set
// during their last steps was lost; CalcPrincComp's eigenpairs cleared an
// abort set after its covariances as one set before they started.)  The
// abort stays set: the call started before it.
TEST(Math2Abort, AnAbortAtAnySeamUpToTheLastTestIsTheCallsFailure) {
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc, nullptr);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc, false);
  TRoutines routines;
  detail::SetStepHook(CountingHook);
  for (const TAbortable& a : routines.all) {
    HookCalls = 0;
    HookAbortAt = 0;
    ASSERT_TRUE(a.Run()) << a.Name;
    const int calls = HookCalls;
    for (int k = 1; k <= calls; ++k) {
      HookCalls = 0;
      HookAbortAt = k;
      AbortMathProc = false;
      if (k < calls) {
        EXPECT_FALSE(a.Run()) << a.Name << " at seam " << k << " of " << calls;
        EXPECT_TRUE(a.Kept()) << a.Name << " at seam " << k;
        EXPECT_TRUE(AbortMathProc.load()) << a.Name << " at seam " << k;
      } else {
        EXPECT_TRUE(a.Run()) << a.Name << " aborted after its last test";
        EXPECT_TRUE(AbortMathProc.load()) << a.Name;
      }
    }
    HookAbortAt = 0;
    AbortMathProc = false;
  }
  detail::SetStepHook(nullptr);
}
